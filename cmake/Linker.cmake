# lld links the many test programs several times faster than the default bfd linker, most of all
# the sanitizer build's, whose every program carries the sanitizer runtimes. Where the compiler
# cannot use it (no lld installed, a compiler without -fuse-ld=lld), the default linker stays.
option(VAM_LLD "Link with lld where the compiler can" ON)
if(VAM_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VAM_HAVE_LLD)
  if(VAM_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
