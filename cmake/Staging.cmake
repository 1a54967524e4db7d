# Programs, libraries and data files of the product land together in build/app/, the staged
# application folder; programs find the libraries beside them through an $ORIGIN rpath.
set(VAM_APP_DIR ${CMAKE_BINARY_DIR}/app)
file(MAKE_DIRECTORY ${VAM_APP_DIR})
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

function(vam_stage target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${VAM_APP_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${VAM_APP_DIR}
    BUILD_RPATH "\$ORIGIN"
    INSTALL_RPATH "\$ORIGIN")
endfunction()
