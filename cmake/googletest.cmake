# Finds GoogleTest for the test binary. An installed package comes first;
# cross builds find none, so GoogleTest is then built from its source
# (Debian ships it in /usr/src/googletest). -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
# hides both, as on a machine that has only a compiler and CMake.
set(ADDCURSOR_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest source tree to build when no installed GoogleTest is found")

find_package(GTest QUIET)
if(NOT GTest_FOUND AND NOT CMAKE_DISABLE_FIND_PACKAGE_GTest
   AND EXISTS "${ADDCURSOR_GTEST_SOURCE_DIR}/CMakeLists.txt")
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ADDCURSOR_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

if(TARGET GTest::gtest_main)
  enable_testing()
  add_subdirectory(tests)
elseif(ADDCURSOR_TESTS STREQUAL "ON")
  message(FATAL_ERROR "ADDCURSOR_TESTS=ON but GoogleTest was not found: install libgtest-dev "
    "(or googletest, for its source) or set ADDCURSOR_GTEST_SOURCE_DIR")
else()
  message(STATUS "Tests: not built, GoogleTest not found (install libgtest-dev to build them)")
endif()
