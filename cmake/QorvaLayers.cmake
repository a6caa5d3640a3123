# Layers the build enforces: each folder of the service object is one target, with the layers
# it depends on declared once, in its qorva_layer() call, as its link dependencies; a build step
# checks that no source or header of the folder includes a folder of the tree that the target
# does not depend on (directly or through its dependencies), and fails the build naming the
# file, the line and the include.
#
# qorva_layer(<layer> TARGET <target> PATH <folder or file>
#             [DEPENDS <layer>...] [SCOPE PUBLIC|PRIVATE|INTERFACE] [ALSO <target>...]
#             [ALLOW <file>=<include>...])
#   <layer>   the layer's name, as other layers' DEPENDS name it.
#   TARGET    the layer's target; it links the targets of the layers in DEPENDS (with SCOPE,
#             PUBLIC by default, INTERFACE for an INTERFACE library).
#   PATH      what the layer holds, relative to the source tree: a folder (with its subfolders)
#             or one header file.
#   ALSO      further targets built from the same folder: the check runs before them too.
#   ALLOW     an include that is let through although it breaks the layering: the including file
#             and the include as written, both relative to the source tree.
# A layer's dependencies must be declared before it.

function(qorva_layer layer)
  cmake_parse_arguments(L "" "TARGET;PATH;SCOPE" "DEPENDS;ALSO;ALLOW" ${ARGN})
  if(NOT L_TARGET OR NOT L_PATH)
    message(FATAL_ERROR "qorva_layer(${layer}): TARGET and PATH are required")
  endif()
  get_property(known GLOBAL PROPERTY QORVA_LAYERS)
  if(layer IN_LIST known)
    message(FATAL_ERROR "qorva_layer(${layer}): declared twice")
  endif()

  # The layer and everything it depends on, through its dependencies' own.
  set(closure ${layer})
  set(dep_targets)
  foreach(dep IN LISTS L_DEPENDS)
    if(NOT dep IN_LIST known)
      message(FATAL_ERROR "qorva_layer(${layer}): depends on ${dep}, which is not declared (yet)")
    endif()
    get_property(dep_closure GLOBAL PROPERTY QORVA_LAYER_${dep}_CLOSURE)
    get_property(dep_target GLOBAL PROPERTY QORVA_LAYER_${dep}_TARGET)
    list(APPEND closure ${dep_closure})
    list(APPEND dep_targets ${dep_target})
  endforeach()
  list(REMOVE_DUPLICATES closure)
  set_property(GLOBAL APPEND PROPERTY QORVA_LAYERS ${layer})
  set_property(GLOBAL PROPERTY QORVA_LAYER_${layer}_CLOSURE ${closure})
  set_property(GLOBAL PROPERTY QORVA_LAYER_${layer}_TARGET ${L_TARGET})
  set_property(GLOBAL PROPERTY QORVA_LAYER_${layer}_PATH ${L_PATH})

  get_target_property(type ${L_TARGET} TYPE)
  set(scope PUBLIC)
  if(L_SCOPE)
    set(scope ${L_SCOPE})
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  # Every layer includes by the path from the top of the tree ("so/link/printer_link.h").
  target_include_directories(${L_TARGET} ${scope} ${PROJECT_SOURCE_DIR})
  if(dep_targets)
    target_link_libraries(${L_TARGET} ${scope} ${dep_targets})
  endif()

  # What the layer may include: the paths of the layers of its closure.
  set(allowed_paths)
  foreach(member IN LISTS closure)
    get_property(member_path GLOBAL PROPERTY QORVA_LAYER_${member}_PATH)
    list(APPEND allowed_paths ${member_path})
  endforeach()

  set(root ${PROJECT_SOURCE_DIR})
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_includes.cmake)
  if(IS_DIRECTORY ${root}/${L_PATH})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false
         ${root}/${L_PATH}/*.h ${root}/${L_PATH}/*.hpp ${root}/${L_PATH}/*.inc
         ${root}/${L_PATH}/*.c ${root}/${L_PATH}/*.cc ${root}/${L_PATH}/*.cpp ${root}/${L_PATH}/*.rc)
  else()
    set(files ${root}/${L_PATH})
  endif()
  list(SORT files)

  # The check's input, written at configure time (lists do not survive a command line).
  set(dir ${CMAKE_BINARY_DIR}/layers)
  set(config ${dir}/${layer}.cmake)
  set(stamp ${dir}/${layer}.checked)
  file(CONFIGURE OUTPUT ${config} CONTENT [[
# Made by qorva_layer(): what the include check of the layer "@layer@" reads.
set(LAYER "@layer@")
set(TARGET "@L_TARGET@")
set(ROOT "@root@")
set(FILES "@files@")
set(ALLOWED_PATHS "@allowed_paths@")
set(ALLOW "@L_ALLOW@")
]] @ONLY)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DCONFIG=${config} -DSTAMP=${stamp} -P ${script}
    DEPENDS ${files} ${config} ${script}
    COMMENT "Checking the includes of ${L_PATH} against the layers ${L_TARGET} depends on"
    VERBATIM)
  add_custom_target(${L_TARGET}_includes DEPENDS ${stamp})
  foreach(target IN ITEMS ${L_TARGET} ${L_ALSO})
    add_dependencies(${target} ${L_TARGET}_includes)
  endforeach()
endfunction()
