# Test helpers: GoogleTest for the native build (Debian's libgtest-dev) and, for the Windows
# builds, GoogleTest built from /usr/src/googletest with the cross compiler; tests of the Windows
# builds run under Wine through CMAKE_CROSSCOMPILING_EMULATOR.
include(GoogleTest)

if(CMAKE_CROSSCOMPILING)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(QORVA_GTEST_LIBS gtest gmock)
  set(QORVA_GTEST_MAIN gtest_main)
else()
  find_package(GTest REQUIRED)
  set(QORVA_GTEST_LIBS GTest::gtest GTest::gmock)
  set(QORVA_GTEST_MAIN GTest::gtest_main)
endif()

# qorva_add_gtest(NAME SOURCES src... [LIBS lib...] [LOCK resource...] [NO_MAIN] [DESKTOP]
#                 [PROPERTIES prop value ...])
# One test program; each of its test cases becomes a CTest test. LOCK names resources (the Wine
# prefix's registry, a COM port, a pipe name) that the tests must not share with others running
# at the same time. DESKTOP: the tests show real windows (Windows trees): they run one at a time
# on the display, on Wine's desktop held open by the wine_desktop fixture (tests/support).
function(qorva_add_gtest name)
  cmake_parse_arguments(T "NO_MAIN;DESKTOP" "" "SOURCES;LIBS;LOCK;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${QORVA_GTEST_LIBS})
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${QORVA_GTEST_MAIN})
  endif()
  set(props ${T_PROPERTIES})
  if(CMAKE_CROSSCOMPILING)
    list(APPEND props ENVIRONMENT "WINEDEBUG=-all")
  endif()
  if(T_DESKTOP)
    if("FIXTURES_REQUIRED" IN_LIST props)
      message(FATAL_ERROR "qorva_add_gtest(${name}): DESKTOP sets FIXTURES_REQUIRED itself")
    endif()
    list(APPEND T_LOCK display)
    if(WIN32)
      list(APPEND props FIXTURES_REQUIRED wine_desktop)
    endif()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    TEST_PREFIX "${name}."
    PROPERTIES ${props} TIMEOUT 300)
  if(T_LOCK)
    # A list-valued property does not survive gtest_discover_tests' PROPERTIES (it is
    # flattened into separate words), so the locks are set by a second CTest include file that
    # runs after discovery, over the list of discovered tests.
    list(JOIN T_LOCK ";" locks)
    set(lock_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake)
    file(WRITE ${lock_file}
      "foreach(t IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${t}\" PROPERTIES RESOURCE_LOCK \"${locks}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${lock_file})
  endif()
endfunction()
