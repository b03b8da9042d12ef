# Read by cpack once for each generator it runs.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_ADDCURSOR_STATIC)
  message(FATAL_ERROR "The Debian package needs the program linked against the shared C library"
    " (Debian policy 10.1); this build links it statically. Make the packages with"
    " tools/packages.sh, or configure with -DADDCURSOR_STATIC=OFF.")
endif()
