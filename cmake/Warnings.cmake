# Every target of ours gets the same warning set; call vam_warnings(target).
# VAM_WERROR turns warnings into errors (CI builds with it; a local build need not stop on a new
# compiler's new warning).
option(VAM_WERROR "Treat compiler warnings as errors" OFF)

function(vam_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(VAM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
