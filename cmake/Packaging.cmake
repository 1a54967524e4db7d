# The Debian package: `scripts/make_deb.sh [--test-build] [BUILD_DIR]` (or `cmake --build BUILD_DIR --target
# package`, which builds the tests too) writes BUILD_DIR/varnolex_VERSION_ARCH.deb. Only what
# vam_stage() and the rules below install goes in: the product's programs and libraries, the
# shipped data files, the service files, the desktop entries, icons and manual pages.
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

# The data root's files as shipped; postinst copies each where the data root has none.
install(DIRECTORY ${VAM_SHIPPED_DIR}/ DESTINATION ${VAM_INSTALL_PROGRAM_DIR}/shipped)
# The start-at-logon entry; postinst places it, owned by the group, when there is none.
install(FILES ${packaging_dir}/autostart/VarnolexAV.desktop DESTINATION ${VAM_INSTALL_PROGRAM_DIR}/autostart)

install(PROGRAMS ${packaging_dir}/init.d/vams DESTINATION etc/init.d)
install(FILES ${packaging_dir}/systemd/vams.service DESTINATION lib/systemd/system)
install(FILES ${packaging_dir}/sudoers/varnolex DESTINATION etc/sudoers.d
        PERMISSIONS OWNER_READ GROUP_READ)
# The scheduled scan: a systemd timer, and a cron entry that stands in where systemd does not run.
install(FILES ${packaging_dir}/systemd/varnolex-scheduled-scan.service
              ${packaging_dir}/systemd/varnolex-scheduled-scan.timer DESTINATION lib/systemd/system)
install(FILES ${packaging_dir}/cron.d/varnolex-scheduled-scan DESTINATION etc/cron.d)
install(FILES ${packaging_dir}/applications/vamgui.desktop DESTINATION usr/share/applications)
install(DIRECTORY ${packaging_dir}/icons/hicolor DESTINATION usr/share/icons)

# Manual pages, compressed as Debian keeps them; the command-line tools on the PATH.
set(man_dir ${CMAKE_BINARY_DIR}/packaging/man)
set(link_dir ${CMAKE_BINARY_DIR}/packaging/bin)
file(MAKE_DIRECTORY ${man_dir} ${link_dir})
set(compressed_pages)
foreach(page vamscan.1 vamsig.1 vamsctl.1 vams.8)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  add_custom_command(
    OUTPUT ${man_dir}/${page}.gz
    COMMAND gzip -9n -c ${packaging_dir}/man/${page} > ${man_dir}/${page}.gz
    DEPENDS ${packaging_dir}/man/${page}
    COMMENT "Compressing the manual page ${page}")
  list(APPEND compressed_pages ${man_dir}/${page}.gz)
  install(FILES ${man_dir}/${page}.gz DESTINATION usr/share/man/man${section})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${compressed_pages})

foreach(tool vamscan vamsig vamsctl)
  file(CREATE_LINK /${VAM_INSTALL_PROGRAM_DIR}/${tool} ${link_dir}/${tool} SYMBOLIC)
  install(FILES ${link_dir}/${tool} DESTINATION usr/bin)
endforeach()

# What the package needs built: the staged product, its shipped data files and the manual pages.
get_property(shipped_parts GLOBAL PROPERTY VAM_SHIPPED_PARTS)
add_custom_target(package_parts)
add_dependencies(package_parts app manual_pages ${shipped_parts})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnolex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Varnolex")
set(CPACK_PACKAGE_CONTACT "Varnolex <packages@varnolex.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Varnolex Antimalware: scan server, windowed program and command-line scanner")
set(CPACK_PACKAGE_DESCRIPTION "Scans files and folders for known threats by content and file name, \
quarantines and restores detected files, and keeps its databases current with signed updates. \
The scan server vams runs as a system service; members of the group varnolex administer the product.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binaries (dpkg-shlibdeps); the product's own libraries sit
# beside the programs. What the scripts and the rights model use is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VAM_APP_DIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, sudo")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, fonts-dejavu-extra")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${packaging_dir}/debian/conffiles
  ${packaging_dir}/debian/postinst
  ${packaging_dir}/debian/prerm
  ${packaging_dir}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# A package must not trust the demonstration key, whose secret half is in the repository: CPack
# refuses such a build unless it is declared a test build (`scripts/make_deb.sh --test-build`).
option(VAM_TEST_PACKAGE "The package is for tests only and may trust the demonstration update key" OFF)
get_property(CPACK_VAM_DEMO_KEY GLOBAL PROPERTY VAM_UPDATE_KEY_IS_DEMO)
set(CPACK_VAM_TEST_PACKAGE ${VAM_TEST_PACKAGE})
set(CPACK_VAM_PUBLIC_KEY ${VAM_UPDATE_PUBLIC_KEY})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageKeyCheck.cmake)
include(CPack)

if(VAM_TESTS)
  add_test(NAME package_key_check
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/tests/package_key_test.sh ${CMAKE_BINARY_DIR}
      ${VAM_UPDATE_PUBLIC_KEY} ${PROJECT_SOURCE_DIR}/companions/update/signature/demo_keys/demo_public.key)
endif()
