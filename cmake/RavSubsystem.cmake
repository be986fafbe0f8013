# Helpers that make one library target per subsystem.
#
# rav_add_subsystem(NAME DIRS dir... DEPS target... [LIBS extlib...])
#   Builds NAME from every .cpp/.c below the listed folders (relative to the
#   source root).  DEPS are the project targets NAME may use; LIBS are outside
#   libraries.  The folders and dependencies are recorded so that the include
#   check and the test discovery can find them.
#
# Includes are always written from a root: "platform/...", "RavZ/foundation/...",
# "RavY/...", "RavBH/...".  Both the source root and RavBasicLibs/ are on the
# include path.

set_property(GLOBAL PROPERTY RAV_SUBSYSTEMS "")

# Stack frames of library code above this many bytes fail the build
# (-Werror).  The largest today are about 74 KiB (development parameter
# records held by value); tests, fuzz targets and benchmarks are exempt, and
# so are the sanitizer builds, whose instrumentation grows every frame.
set(RAV_FRAME_LIMIT 131072 CACHE STRING "Largest stack frame of library code, in bytes")

# Unity build: RAV_UNITY_BATCH sources of TARGET compile as one unit, so
# file-local names (anonymous namespace, `static`, macros, `using namespace`)
# must differ between the sources of one target.  Libraries, test programs
# and the test fixture library all build this way; RAV_UNITY=OFF turns it off.
function(rav_unity_build TARGET)
  set_target_properties(${TARGET} PROPERTIES UNITY_BUILD ${RAV_UNITY} UNITY_BUILD_BATCH_SIZE ${RAV_UNITY_BATCH})
endfunction()

function(rav_add_subsystem NAME)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;LIBS" ${ARGN})
  set(sources "")
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${NAME} STATIC ${sources})
    rav_unity_build(${NAME})
    if(NOT RAV_SANITIZE AND NOT RAV_TSAN)
      target_compile_options(${NAME} PRIVATE -Wframe-larger-than=${RAV_FRAME_LIMIT})
    endif()
    target_include_directories(${NAME} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/RavBasicLibs)
    target_link_libraries(${NAME} PUBLIC ${ARG_DEPS} ${ARG_LIBS} Threads::Threads)
  else()
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/RavBasicLibs)
    target_link_libraries(${NAME} INTERFACE ${ARG_DEPS} ${ARG_LIBS} Threads::Threads)
  endif()
  set_property(GLOBAL APPEND PROPERTY RAV_SUBSYSTEMS ${NAME})
  set_property(GLOBAL PROPERTY RAV_DIRS_${NAME} "${ARG_DIRS}")
  set_property(GLOBAL PROPERTY RAV_DEPS_${NAME} "${ARG_DEPS}")
endfunction()

# Writes build/rav_targets.txt: one line per target, "name|dir;dir|dep;dep".
function(rav_write_target_manifest)
  get_property(targets GLOBAL PROPERTY RAV_SUBSYSTEMS)
  set(text "")
  foreach(t ${targets})
    get_property(dirs GLOBAL PROPERTY RAV_DIRS_${t})
    get_property(deps GLOBAL PROPERTY RAV_DEPS_${t})
    string(APPEND text "${t}|${dirs}|${deps}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/rav_targets.txt "${text}")
endfunction()
