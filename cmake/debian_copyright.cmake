# Writes the package's copyright file in Debian's machine-readable format
# (copyright-format 1.0) from LICENSE, so the licence is stated once.
#   cmake -DLICENSE=LICENSE -DOUTPUT=copyright -DPACKAGE=addcursor -P debian_copyright.cmake
# LICENSE is the MIT licence, which Debian names Expat: its title line, its
# "Copyright (c) YEARS HOLDER" line, then the licence text.

foreach(variable LICENSE OUTPUT PACKAGE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "debian_copyright.cmake: -D${variable}=... is missing")
  endif()
endforeach()

file(READ "${LICENSE}" content)
if(NOT content MATCHES "^MIT License\n+Copyright \\(c\\) ([^\n]+)\n+(.*[^\n])\n*$")
  message(FATAL_ERROR "${LICENSE} is not the MIT licence with one copyright line:"
    " say in ${CMAKE_CURRENT_LIST_FILE} how to state its licence")
endif()
set(holder "${CMAKE_MATCH_1}")
# In a paragraph's text an empty line is " ." and every other line is
# indented by one space.
string(REPLACE "\n" "\n " text " ${CMAKE_MATCH_2}")
string(REPLACE "\n \n" "\n .\n" text "${text}")
file(WRITE "${OUTPUT}" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PACKAGE}

Files: *
Copyright: ${holder}
License: Expat
${text}
")
