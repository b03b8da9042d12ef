# Install rules, and the packages CPack makes from them.
#
# On Windows the install tree is itself a working gallery folder:
# addcursor.exe beside cursor.hta, setcursor.cmd and img/, since the tool
# works on the cursor.hta of its current folder and the page's entries run
# setcursor.cmd from there. Elsewhere it follows the usual Unix layout.
include(GNUInstallDirs)

# addcursor(1) names the folders of the example gallery and the documents,
# so each copy is written for the prefix it is read under: the build
# tree's for the configured prefix, the installed one at install time for
# the prefix the install really uses (cmake --install --prefix DIR, /usr
# in the .deb). CPack stages the .tar.gz in a folder named as the archive's
# top folder, which is unpacked anywhere: its page names the folders from
# that top folder.
set(ADDCURSOR_EXAMPLES_DIR ${CMAKE_INSTALL_FULL_DATADIR}/addcursor/examples)
set(ADDCURSOR_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
configure_file(docs/addcursor.1.in ${CMAKE_CURRENT_BINARY_DIR}/addcursor.1 @ONLY)

if(WIN32)
  set(addcursor_bin_dir .)
  set(addcursor_examples_dir .)
  set(addcursor_doc_dir .)
else()
  set(addcursor_bin_dir ${CMAKE_INSTALL_BINDIR})
  set(addcursor_examples_dir ${CMAKE_INSTALL_DATADIR}/addcursor/examples)
  set(addcursor_doc_dir ${CMAKE_INSTALL_DOCDIR})
  set(addcursor_installed_man ${CMAKE_CURRENT_BINARY_DIR}/installed/addcursor.1)
  install(CODE "
    set(PROJECT_VERSION [[${PROJECT_VERSION}]])
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    if(prefix MATCHES \"/_CPack_Packages/\")
      get_filename_component(prefix \"\${prefix}\" NAME)
    endif()
    string(REGEX REPLACE \"/$\" \"\" prefix \"\${prefix}\")
    set(ADDCURSOR_EXAMPLES_DIR \"\${prefix}/${addcursor_examples_dir}\")
    set(ADDCURSOR_DOC_DIR \"\${prefix}/${addcursor_doc_dir}\")
    configure_file([[${PROJECT_SOURCE_DIR}/docs/addcursor.1.in]] [[${addcursor_installed_man}]] @ONLY)
  ")
  install(FILES ${addcursor_installed_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Where bash-completion loads a command's completion the first time it is
  # completed; from the .tar.gz, source it from the unpacked folder.
  install(FILES completions/addcursor
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

install(TARGETS addcursor RUNTIME DESTINATION ${addcursor_bin_dir})
if(WIN32)
  # setcursor.cmd runs it from its own folder.
  install(TARGETS reloadcursors RUNTIME DESTINATION ${addcursor_examples_dir})
endif()
install(FILES examples/cursor.hta examples/setcursor.cmd DESTINATION ${addcursor_examples_dir})
install(DIRECTORY examples/img examples/cursors DESTINATION ${addcursor_examples_dir})
install(FILES README.md LICENSE DESTINATION ${addcursor_doc_dir})
# The README shows it by this relative path.
install(FILES docs/gallery.png DESTINATION ${addcursor_doc_dir}/docs)
if(NOT WIN32)
  include(cmake/debian.cmake)
endif()

set(CPACK_PACKAGE_NAME addcursor)
set(CPACK_PACKAGE_VENDOR "The addcursor project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
elseif(ADDCURSOR_STATIC)
  # The static program serves the .tar.gz; see debian.cmake for the .deb.
  set(CPACK_GENERATOR TGZ)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()

include(CPack)
