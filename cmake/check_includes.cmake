# The include check of one layer (see QorvaLayers.cmake), run as
#   cmake -DCONFIG=<layer's config> [-DSTAMP=<file touched when the check passes>] -P check_includes.cmake
# Each quoted include of each of the layer's files is resolved as the compiler resolves it (the
# including file's own folder first, then the source tree) and must lie inside the layer itself
# or a layer it depends on; an include that reaches any other folder of the source tree fails
# the check, which names the file, the line and the include. Includes of system and generated
# headers (outside the source tree) are not the layering's business.
cmake_minimum_required(VERSION 3.25)

if(NOT CONFIG)
  message(FATAL_ERROR "check_includes: CONFIG=<file> is required")
endif()
include(${CONFIG})

# Whether a path relative to the source tree lies inside one of the allowed paths (a folder and
# everything below it, or one file).
function(inside path out)
  foreach(allowed IN LISTS ALLOWED_PATHS)
    string(LENGTH "${allowed}" n)
    string(SUBSTRING "${path}" 0 ${n} head)
    if(head STREQUAL allowed)
      string(LENGTH "${path}" total)
      if(total EQUAL n)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
      string(SUBSTRING "${path}" ${n} 1 next)
      if(next STREQUAL "/")
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# The line of a file where a text first stands, counting from 1.
function(line_of file text out)
  file(READ ${file} content)
  string(FIND "${content}" "${text}" at)
  if(at LESS 0)
    set(${out} 0 PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX REPLACE "[^\n]" "" breaks "${before}")
  string(LENGTH "${breaks}" n)
  math(EXPR n "${n} + 1")
  set(${out} ${n} PARENT_SCOPE)
endfunction()

set(problems)
foreach(file IN LISTS FILES)
  file(RELATIVE_PATH rel_file ${ROOT} ${file})
  get_filename_component(file_dir ${file} DIRECTORY)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" include "${line}")
    # Where the compiler finds it: beside the including file, else from the source tree.
    if(EXISTS ${file_dir}/${include})
      get_filename_component(found ${file_dir}/${include} ABSOLUTE)
    else()
      get_filename_component(found ${ROOT}/${include} ABSOLUTE)
    endif()
    file(RELATIVE_PATH path ${ROOT} ${found})
    if(path MATCHES "^\\.\\./")
      continue()  # outside the source tree
    endif()
    string(REGEX MATCH "^[^/]+" top "${path}")
    if(NOT path MATCHES "/" OR NOT IS_DIRECTORY ${ROOT}/${top})
      if(NOT EXISTS ${ROOT}/${path})
        continue()  # not a file of the tree (a generated or system header)
      endif()
    endif()
    inside("${path}" ok)
    if(ok OR "${rel_file}=${include}" IN_LIST ALLOW)
      continue()
    endif()
    # Name what the include reaches: the folder of so/ or the top folder of the tree.
    if(path MATCHES "^so/[^/]+/")
      string(REGEX MATCH "^so/[^/]+" reached "${path}")
    elseif(path MATCHES "/")
      set(reached ${top})
    else()
      set(reached ${path})
    endif()
    line_of(${file} "${line}" number)
    list(APPEND problems
         "${rel_file}:${number}: error: #include \"${include}\" reaches ${reached}, which ${TARGET} (layer ${LAYER}) does not depend on")
  endforeach()
endforeach()

if(problems)
  # The lines as compilers write theirs (file:line: error: ...), unwrapped, then the failure.
  list(JOIN problems "\n" problems_text)
  list(JOIN ALLOWED_PATHS ", " allowed_text)
  message(NOTICE "${problems_text}\n${TARGET} may include only from: ${allowed_text} "
          "(a dependency the layering allows is declared in its qorva_layer() call)")
  list(LENGTH problems count)
  message(FATAL_ERROR "${count} include(s) of ${LAYER} reach past its dependencies")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
