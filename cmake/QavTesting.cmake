# GoogleTest for both targets. Natively it comes from Debian's package; for the
# Windows build it is compiled from the sources Debian installs.
if(CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  # Not our code: its warnings under this compiler are not ours to fix, so a
  # build with warnings as errors (as CI builds) leaves it alone.
  foreach(target IN ITEMS gtest gtest_main gmock gmock_main)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Registers a test binary. Natively every test case is its own CTest entry;
# under Wine each start of a process costs about a second, so the binary runs
# as one entry there. Further arguments give its entries properties
# (PROPERTIES RUN_SERIAL TRUE).
function(qav_add_gtest target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    if(ARGN)
      set_tests_properties(${target} ${ARGN})
    endif()
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 ${ARGN})
  endif()
endfunction()

# Wine shows the host's root folder as drive Z:, so a Windows test finds a
# host path (a build output, the test vectors) under that drive. Written
# before the path: "${QAV_WINE_HOST_DRIVE}$<TARGET_FILE:target>".
set(QAV_WINE_HOST_DRIVE "Z:")

if(CMAKE_CROSSCOMPILING)
  set(QAV_TEST_CORPORA_DIR "${QAV_WINE_HOST_DRIVE}${QAV_CORPORA_DIR}")
else()
  set(QAV_TEST_CORPORA_DIR "${QAV_CORPORA_DIR}")
endif()
