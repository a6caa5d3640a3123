# The include check's test: builds the fixture tree (fixture/) in a scratch copy and asserts that
# the build passes while every include stays inside the layers its target depends on, and fails,
# naming the file, the line and the include, when a header changes to reach further, when a new
# file does, and for a layer that includes what it does not depend on.
#   cmake -DFIXTURE=<fixture> -DWORK=<scratch folder> -DMODULES=<cmake folder>
#         -DGENERATOR=<generator> -P run_test.cmake
cmake_minimum_required(VERSION 3.25)

set(src ${WORK}/src)
set(bin ${WORK}/build)
file(REMOVE_RECURSE ${WORK})
file(COPY ${FIXTURE}/ DESTINATION ${src})

# Configures (with the extra arguments) and builds the copy; sets ok and output in the caller.
macro(build)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${bin} -G ${GENERATOR}
                          -DCMAKE_MODULE_PATH=${MODULES} ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the fixture does not configure:\n${out}\n${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${bin}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(output "${out}${err}")
  if(rc EQUAL 0)
    set(ok TRUE)
  else()
    set(ok FALSE)
  endif()
endmacro()

function(expect_pass what)
  if(NOT ok)
    message(FATAL_ERROR "${what}: the build failed:\n${output}")
  endif()
  if(output MATCHES "error:")
    message(FATAL_ERROR "${what}: the build reported an error:\n${output}")
  endif()
endfunction()

# The build fails and says each expected line; says none of the refused ones.
function(expect_refusal what)
  cmake_parse_arguments(E "" "" "SAYS;NOT_SAYS" ${ARGN})
  if(ok)
    message(FATAL_ERROR "${what}: the build passed:\n${output}")
  endif()
  foreach(line IN LISTS E_SAYS)
    string(FIND "${output}" "${line}" at)
    if(at LESS 0)
      message(FATAL_ERROR "${what}: the build does not say\n  ${line}\nIt said:\n${output}")
    endif()
  endforeach()
  foreach(line IN LISTS E_NOT_SAYS)
    string(FIND "${output}" "${line}" at)
    if(NOT at LESS 0)
      message(FATAL_ERROR "${what}: the build says\n  ${line}\nwhich it should not:\n${output}")
    endif()
  endforeach()
endfunction()

# Layers that keep to what they depend on, a dependency's dependency, a commented-out include
# and a header from outside the tree included.
build(-DQORVA_FIXTURE_BAD=OFF)
expect_pass("the fixture as it stands")

# A header changed to include a layer above its own: the check runs again and refuses it.
file(READ ${src}/so/mid/mid.h mid_h)
file(APPEND ${src}/so/mid/mid.h "#include \"so/top/top.h\"\n")
build()
expect_refusal("a header of mid including top"
  SAYS "so/mid/mid.h:4: error: #include \"so/top/top.h\" reaches so/top, which fixture_mid (layer mid) does not depend on")
file(WRITE ${src}/so/mid/mid.h "${mid_h}")
build()
expect_pass("mid.h put back")

# A new file of the lowest layer, reaching up: found without any edit of the build files.
file(WRITE ${src}/so/low/new.h "#pragma once\n\n#include \"so/mid/mid.h\"\n")
build()
expect_refusal("a new header of low including mid"
  SAYS "so/low/new.h:3: error: #include \"so/mid/mid.h\" reaches so/mid, which fixture_low (layer low) does not depend on")
file(REMOVE ${src}/so/low/new.h)

# A layer that reaches past its dependencies by the tree's path, by a relative path and into a
# folder that is no layer; the one include it is allowed is let through.
build(-DQORVA_FIXTURE_BAD=ON)
expect_refusal("the bad layer"
  SAYS "so/bad/bad.c:3: error: #include \"so/top/top.h\" reaches so/top, which fixture_bad (layer bad) does not depend on"
       "so/bad/bad.c:4: error: #include \"../top/top.h\" reaches so/top, which fixture_bad (layer bad) does not depend on"
       "so/bad/bad.c:5: error: #include \"sim/printer.h\" reaches sim, which fixture_bad (layer bad) does not depend on"
  NOT_SAYS "bad.c:1:" "bad.c:2:" "so/mid/mid.c" "so/top/top.c")
