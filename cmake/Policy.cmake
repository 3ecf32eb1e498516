# Compiler and linker policy, set once for the whole tree.
#
# - C++20, warnings on (-Wall -Wextra), hidden visibility everywhere.
# - Never -ffast-math: it would change the host's floating-point mode at load
#   and break the NaN and infinity handling the processing relies on.
# - -ffp-contract=off: no fused multiply-adds, so single and double precision
#   rounding is exactly what the arithmetic in the sources states.
# - Product code is built without exceptions; nothing may throw across an
#   entry point a host calls.
# - Everything is position independent: the static libraries end up inside
#   the shared plug-in libraries.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_compile_options(-ffp-contract=off -fno-fast-math)

option(VELTO_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VELTO_TSAN "Build everything with ThreadSanitizer" OFF)
option(VELTO_FUZZ "Build the fuzz targets with libFuzzer (clang only)" OFF)

if(VELTO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VELTO_FUZZ)
  # Coverage instrumentation for the libraries too, so that libFuzzer is
  # guided by the code under test and not only by the fuzz entry point.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VELTO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Flags for product libraries (not for tests, which use GoogleTest).
set(VELTO_PRODUCT_FLAGS -Wall -Wextra -fno-exceptions -fno-threadsafe-statics -fno-math-errno)
# -fno-math-errno keeps sqrt and friends inline; it changes no result.

# velto_add_library(name SOURCES ... [DEPS ...] [SYSTEM_INCLUDES ...])
# One static library per source folder, built with the product policy.
function(velto_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;SYSTEM_INCLUDES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_SYSTEM_INCLUDES)
    target_include_directories(${name} SYSTEM PRIVATE ${ARG_SYSTEM_INCLUDES})
  endif()
  target_compile_options(${name} PRIVATE ${VELTO_PRODUCT_FLAGS})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  if(VELTO_TSAN)
    # The ThreadSanitizer build only makes what its tests need.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# velto_add_plugin(name OUTPUT_NAME out SUFFIX .so EXPORTS sym... [VERSION_NODE node] DEPS ...)
# A shared library a host loads: only the named entry points are exported
# (through a version script), libstdc++ and libgcc are linked statically, and
# nothing may be left undefined. tests/link checks the result. With
# VERSION_NODE the entry points carry that symbol version as their default
# one: dlvsym finds them under it, and a plain dlsym still finds them.
function(velto_add_plugin name)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;SUFFIX;VERSION_NODE" "SOURCES;EXPORTS;DEPS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}.map")
  list(JOIN ARG_EXPORTS "; " exported)
  file(WRITE "${script}" "${ARG_VERSION_NODE} {\n  global: ${exported};\n  local: *;\n};\n")
  target_compile_options(${name} PRIVATE ${VELTO_PRODUCT_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE
    -static-libstdc++ -static-libgcc
    -Wl,--version-script=${script} -Wl,--exclude-libs,ALL
    -Wl,--as-needed -Wl,-z,defs -Wl,-z,relro -Wl,-z,now)
  set_target_properties(${name} PROPERTIES PREFIX "" LINK_DEPENDS "${script}")
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  if(ARG_SUFFIX)
    set_target_properties(${name} PROPERTIES SUFFIX ${ARG_SUFFIX})
  endif()
  if(VELTO_TSAN OR VELTO_FUZZ)
    # Built only when a test needs them. Clang does not link sanitizer
    # runtimes into shared libraries (and -z defs refuses that), so the fuzz
    # build never makes them; GCC does, and the ThreadSanitizer build makes
    # both for its editor host tests, which load them into a process that
    # runs the same runtime (no other host can load them).
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# Code both deliverables carry although no entry point reaches it (the FL
# Studio binding, the macOS window and loaders, the scripting support...):
# velto_carry_in_deliverables(lib) marks a library whose every object goes
# into the plug-ins; velto_link_carried(plugin) links them all whole (and
# normally too, for their own dependencies). Carried code must have no
# global constructor, like everything else in a plug-in (tests/link checks).
function(velto_carry_in_deliverables lib)
  set_property(GLOBAL APPEND PROPERTY VELTO_CARRIED_LIBS ${lib})
endfunction()

function(velto_link_carried plugin)
  get_property(libs GLOBAL PROPERTY VELTO_CARRIED_LIBS)
  foreach(lib IN LISTS libs)
    if(TARGET ${lib})
      target_link_options(${plugin} PRIVATE "-Wl,--whole-archive,$<TARGET_FILE:${lib}>,--no-whole-archive")
      target_link_libraries(${plugin} PRIVATE ${lib})
    endif()
  endforeach()
endfunction()
