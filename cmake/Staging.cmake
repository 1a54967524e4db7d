# Programs, libraries and data files of the product land together in build/app/, the staged
# application folder; programs find the libraries beside them through an $ORIGIN rpath.
set(VAM_APP_DIR ${CMAKE_BINARY_DIR}/app)
file(MAKE_DIRECTORY ${VAM_APP_DIR})
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# Installed (the Debian package, cmake/Packaging.cmake), programs and libraries live in
# /opt/varnolex/ with the staged folder's relative names. The data files go to
# /opt/varnolex/shipped/, made apart from the staged folder because runs change that one (an
# update merges into its databases, run.sh adds UpdateServer to its vam.ini): a package never
# carries what a run on the build machine left. The package's scripts copy them into the data
# root /var/opt/varnolex/ where it has none of that name.
set(VAM_INSTALL_PROGRAM_DIR opt/varnolex)
set(VAM_SHIPPED_DIR ${CMAKE_BINARY_DIR}/shipped)
file(MAKE_DIRECTORY ${VAM_SHIPPED_DIR})

# Every part of the staged folder (program, library, database, demonstration file) is recorded
# with vam_app_part; the top level then makes the target `app` of them all, which is what
# run.sh builds: the product without its tests and benchmarks.
function(vam_app_part target)
  set_property(GLOBAL APPEND PROPERTY VAM_APP_PARTS ${target})
endfunction()

function(vam_stage target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${VAM_APP_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${VAM_APP_DIR}
    BUILD_RPATH "\$ORIGIN"
    INSTALL_RPATH "\$ORIGIN")
  vam_app_part(${target})
  install(TARGETS ${target}
    RUNTIME DESTINATION ${VAM_INSTALL_PROGRAM_DIR}
    LIBRARY DESTINATION ${VAM_INSTALL_PROGRAM_DIR})
endfunction()

# A data file of the package, made in VAM_SHIPPED_DIR by `target`.
function(vam_shipped_part target)
  set_property(GLOBAL APPEND PROPERTY VAM_SHIPPED_PARTS ${target})
endfunction()

function(vam_add_app_target)
  get_property(parts GLOBAL PROPERTY VAM_APP_PARTS)
  add_custom_target(app)
  add_dependencies(app ${parts})
  if(VAM_TESTS AND CMAKE_GENERATOR MATCHES "Ninja")
    add_test(NAME app_target_builds_the_staged_folder
             COMMAND ${PROJECT_SOURCE_DIR}/cmake/tests/check_app_target.sh ${CMAKE_BINARY_DIR} ${CMAKE_MAKE_PROGRAM})
  endif()
endfunction()
