# Run by CPack before it writes a package (CPACK_PRE_BUILD_SCRIPTS): refuses a build that trusts
# the demonstration update key, whose secret half anyone can read in the repository, unless the
# build was declared a test build (-DVAM_TEST_PACKAGE=ON, `scripts/make_deb.sh --test-build`).
if(CPACK_VAM_DEMO_KEY AND NOT CPACK_VAM_TEST_PACKAGE)
  message(FATAL_ERROR
    "This build trusts the demonstration update key (${CPACK_VAM_PUBLIC_KEY}), whose secret half is "
    "public: a package of it would install anything signed with it. Configure the release key with "
    "-DVAM_UPDATE_PUBLIC_KEY=FILE, or declare a package for tests only with -DVAM_TEST_PACKAGE=ON "
    "(scripts/make_deb.sh --test-build).")
endif()
