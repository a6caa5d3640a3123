# Runs posctl (under the cross-compiling emulator for the Windows trees) on a script and checks
# its exit status and, when EXPECTED is given, its standard output line by line.
#   cmake -DPOSCTL=<exe> [-DEMULATOR=<runner>] -DSCRIPT=<file> [-DOPTIONS=<a|b>] -DSTATUS=<n>
#         [-DEXPECTED=<file>] [-DERROR=<text in standard error>] [-DWHERE=<regex>] -P run_posctl.cmake
# WHERE: the second reason line of a failed Open (where the device entries were read, which
# differs from build to build) must match it; it is left out of the comparison with EXPECTED.
string(REPLACE "|" ";" OPTIONS "${OPTIONS}")
execute_process(COMMAND ${EMULATOR} ${POSCTL} ${OPTIONS} ${SCRIPT}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REPLACE "\r" "" out "${out}")
string(REPLACE "\r" "" err "${err}")
if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "posctl exited with ${status}, expected ${STATUS}\nout:\n${out}\nerr:\n${err}")
endif()
if(WHERE)
  string(REGEX MATCH "\n  reason = \"the (registry file|system registry)[^\n]*\n" where "${out}")
  if(NOT where MATCHES "${WHERE}")
    message(FATAL_ERROR "the reason's second line does not match \"${WHERE}\":\n${out}")
  endif()
  string(REPLACE "${where}" "\n" out "${out}")
endif()
if(EXPECTED)
  file(READ ${EXPECTED} want)
  if(NOT out STREQUAL want)
    message(FATAL_ERROR "posctl printed:\n${out}\nexpected:\n${want}")
  endif()
endif()
if(ERROR AND NOT err MATCHES "${ERROR}")
  message(FATAL_ERROR "standard error lacks \"${ERROR}\":\n${err}")
endif()
