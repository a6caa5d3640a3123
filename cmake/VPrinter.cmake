# Virtual printer helpers for tests: CTest fixtures that run a vprinter (native, also for the
# Windows trees, whose tests reach it through a COM port of the Wine prefix), and the test
# port I/O library "inpout32.dll" for the Windows trees. Included by sim/CMakeLists.txt, so
# the functions are there for every directory added after sim/.
include_guard(GLOBAL)

if(CMAKE_CROSSCOMPILING)
  # The Windows trees build no Linux program: their fixtures run the native tree's vprinter,
  # which scripts/test builds (linux preset) before the Windows presets.
  set(QORVA_NATIVE_VPRINTER "${PROJECT_SOURCE_DIR}/build/linux/sim/vprinter" CACHE FILEPATH
      "The native vprinter that the Windows trees' fixtures start")
endif()
# Where the Windows trees put the test inpout32.dll (for tests that need it elsewhere, e.g. on
# PATH for a program started by another).
set(QORVA_TEST_INPOUT32_DIR "${CMAKE_BINARY_DIR}/sim-dll" CACHE INTERNAL "")

# qorva_vprinter_fixture(<name> [COM <n> | TCP] [OPTIONS <vprinter option>...])
#
# Adds the tests <name>.start (FIXTURES_SETUP) and <name>.stop (FIXTURES_CLEANUP): a vprinter
# with the given options on a pseudo-terminal, recording to a file, logging, and reading a
# control file. With COM <n> (the Windows trees) $WINEPREFIX/dosdevices/com<n> is linked to
# the pseudo-terminal, so that a Windows program under Wine opens it as COM<n>; each fixture
# needs its own COM number. Without COM the link is <dir>/tty. With TCP the printer is a
# network printer on 127.0.0.1 at a free port instead (its "ADDRESS:PORT" in <dir>/device).
#
# Sets <name>_PROPERTIES in the caller's scope: the test properties that make a test use the
# fixture (FIXTURES_REQUIRED, and QORVA_VPRINTER_DIR in its environment). Pass them on, and
# lock the COM port: the test cases of a program are separate CTest tests, and they share the
# one printer (its control lines, its recording) and the port:
#   qorva_vprinter_fixture(spine_com COM 11 OPTIONS --status 16)
#   qorva_add_gtest(spine_test SOURCES ... LIBS qorva_sim LOCK com11
#                   PROPERTIES ${spine_com_PROPERTIES})
# and read the fixture from the test with sim::FixtureClient::from_environment()
# (sim/fixture_client.h): device(), recorded(), wait_for_recorded(), log(), control().
function(qorva_vprinter_fixture name)
  cmake_parse_arguments(F "TCP" "COM" "OPTIONS" ${ARGN})
  if(F_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qorva_vprinter_fixture(${name}): unknown arguments ${F_UNPARSED_ARGUMENTS}")
  endif()
  set(dir "${CMAKE_BINARY_DIR}/vprinter/${name}")
  if(CMAKE_CROSSCOMPILING)
    set(exe "${QORVA_NATIVE_VPRINTER}")
  else()
    set(exe "$<TARGET_FILE:vprinter>")
  endif()
  set(com_args "")
  if(F_COM)
    get_property(used GLOBAL PROPERTY QORVA_VPRINTER_COM_PORTS)
    if("${F_COM}" IN_LIST used)
      message(FATAL_ERROR "qorva_vprinter_fixture(${name}): COM${F_COM} is used by another fixture")
    endif()
    set_property(GLOBAL APPEND PROPERTY QORVA_VPRINTER_COM_PORTS "${F_COM}")
    set(com_args --com ${F_COM})
  endif()
  if(F_TCP)
    set(com_args --tcp)
  endif()
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../sim/vprinter-fixture")
  add_test(NAME ${name}.start
           COMMAND "${script}" start "${dir}" "${exe}" ${com_args}
                   -- ${F_OPTIONS})
  add_test(NAME ${name}.stop
           COMMAND "${script}" stop "${dir}" "${exe}")
  set_tests_properties(${name}.start PROPERTIES FIXTURES_SETUP ${name} TIMEOUT 60)
  set_tests_properties(${name}.stop PROPERTIES FIXTURES_CLEANUP ${name} TIMEOUT 60)
  set(${name}_PROPERTIES FIXTURES_REQUIRED ${name}
      ENVIRONMENT_MODIFICATION "QORVA_VPRINTER_DIR=set:${dir}" PARENT_SCOPE)
endfunction()

# qorva_use_test_inpout32(<target>)
# Windows trees: copies the test inpout32.dll next to <target> after each build of it.
function(qorva_use_test_inpout32 target)
  if(NOT TARGET qorva_test_inpout32)
    message(FATAL_ERROR "qorva_use_test_inpout32: the test inpout32.dll exists in the Windows trees only")
  endif()
  add_dependencies(${target} qorva_test_inpout32)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:qorva_test_inpout32>
            $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
