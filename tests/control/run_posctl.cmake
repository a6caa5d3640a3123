# Runs posctl (under the cross-compiling emulator for the Windows trees) on a script and checks
# its exit status and, when EXPECTED is given, its standard output line by line.
#   cmake -DPOSCTL=<exe> [-DEMULATOR=<runner>] -DSCRIPT=<file> [-DOPTIONS=<a|b>] -DSTATUS=<n>
#         [-DEXPECTED=<file>] [-DERROR=<text in standard error>] -P run_posctl.cmake
string(REPLACE "|" ";" OPTIONS "${OPTIONS}")
execute_process(COMMAND ${EMULATOR} ${POSCTL} ${OPTIONS} ${SCRIPT}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REPLACE "\r" "" out "${out}")
string(REPLACE "\r" "" err "${err}")
if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "posctl exited with ${status}, expected ${STATUS}\nout:\n${out}\nerr:\n${err}")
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
