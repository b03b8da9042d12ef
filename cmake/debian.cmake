# What Debian's policy asks of a package's files beyond the install rules:
# the man page gzipped with -9n (no name or time in the header, so that two
# builds give the same bytes), the copyright file in the machine-readable
# format, the changelog made from CHANGELOG.md, and a stripped program
# without the .comment and .note sections, as dh_strip leaves it. Included
# by install.cmake on every system but Windows; the .tar.gz and a
# `cmake --install` get the same files.
find_program(ADDCURSOR_GZIP gzip REQUIRED)

set(addcursor_package_maintainer "The addcursor project <dev@addcursor.invalid>")
set(debian_dir ${CMAKE_CURRENT_BINARY_DIR}/debian)
add_custom_command(OUTPUT ${debian_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
    -DOUTPUT=${debian_dir}/changelog -DPACKAGE=${PROJECT_NAME} -DVERSION=${PROJECT_VERSION}
    -DMAINTAINER=${addcursor_package_maintainer} -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
  COMMAND ${ADDCURSOR_GZIP} -9nf ${debian_dir}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
  VERBATIM)
add_custom_command(OUTPUT ${debian_dir}/copyright
  COMMAND ${CMAKE_COMMAND} -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DOUTPUT=${debian_dir}/copyright
    -DPACKAGE=${PROJECT_NAME} -P ${PROJECT_SOURCE_DIR}/cmake/debian_copyright.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/debian_copyright.cmake
  VERBATIM)
add_custom_target(debian_files ALL
  DEPENDS ${debian_dir}/changelog.gz ${debian_dir}/copyright)

install(FILES ${debian_dir}/changelog.gz ${debian_dir}/copyright DESTINATION ${addcursor_doc_dir})
# These run after install.cmake's rules have installed the man page and
# installed and stripped the program.
install(CODE "
  set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  execute_process(COMMAND \"${ADDCURSOR_GZIP}\" -9nf \"\${installed}/${CMAKE_INSTALL_MANDIR}/man1/addcursor.1\"
    COMMAND_ERROR_IS_FATAL ANY)
  if(CMAKE_INSTALL_DO_STRIP AND NOT \"${CMAKE_OBJCOPY}\" STREQUAL \"\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
      \"\${installed}/${addcursor_bin_dir}/addcursor\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

# CPack: the Debian package.
set(CPACK_PACKAGE_CONTACT "${addcursor_package_maintainer}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${addcursor_package_maintainer}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Adds one cursor entry at every <!--new--> marker of the gallery page cursor.hta\n\
in the current folder, escaping every field for the page, and replaces the\n\
page in one atomic rename so that it is never lost or half-written.")
# Debian's policy (10.1) wants the shared C library, and lintian refuses a
# static program: the package is made from a -DADDCURSOR_STATIC=OFF build,
# which depends on the shared libraries it links. tools/packages.sh makes it.
set(CPACK_ADDCURSOR_STATIC ${ADDCURSOR_STATIC})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_generator_checks.cmake)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
