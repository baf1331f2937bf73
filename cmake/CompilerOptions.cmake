# Warnings and sanitizers for every target of the project. No -ffast-math and no
# -march=native: floating-point results must be reproducible across machines,
# and no multiply-add is ever fused behind the code's back.
add_compile_options(-Wall -Wextra -ffp-contract=off)

# A release build is optimised across files at link time: the small rotation,
# projection and node-transform functions the per-frame loops call in other
# files are inlined there. Only calls go; the arithmetic stays as written.
if(KALVO_LINK_TIME_OPTIMIZATION AND CMAKE_BUILD_TYPE STREQUAL "Release"
   AND NOT KALVO_SANITIZE AND NOT KALVO_THREAD_SANITIZER AND NOT KALVO_BUILD_FUZZERS)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT kalvo_ipo OUTPUT kalvo_ipo_error LANGUAGES C CXX)
  if(kalvo_ipo)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  else()
    message(STATUS "Link-time optimisation is not available: ${kalvo_ipo_error}")
  endif()
endif()

if(KALVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(KALVO_THREAD_SANITIZER)
  # Not with KALVO_SANITIZE: ThreadSanitizer cannot be combined with
  # AddressSanitizer.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(KALVO_BUILD_FUZZERS)
  # Coverage instrumentation for every library the fuzz targets link.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KALVO_QUICK_CHECK_BUILD)
  # Line tables are all a sanitizer report needs to name file, line and
  # function; full debug information roughly doubles the compile time. The
  # engine is optimised at -O1, the level the sanitizers are made for, which
  # compiles about a third faster than -O2.
  foreach(language C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" " -g1 " flags "${CMAKE_${language}_FLAGS_RELWITHDEBINFO}")
    string(REGEX REPLACE "(^| )-O2( |$)" " -O1 " flags "${flags}")
    set(CMAKE_${language}_FLAGS_RELWITHDEBINFO "${flags}")
  endforeach()
  # lld links the sanitizer-instrumented test executables about three times
  # faster than the default linker. Not for release builds: it cannot read
  # gcc's link-time optimisation objects.
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld KALVO_LINKER_LLD)
  if(KALVO_LINKER_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# kalvo_check_code(<target>): code that checks the engine rather than being it
# (tests, and benchmarks in a sanitizer build, where they are only compiled).
# In a quick check build it is compiled without optimisation: the engine it
# calls keeps the build's optimisation level, and the sanitizers see more.
function(kalvo_check_code target)
  if(KALVO_QUICK_CHECK_BUILD)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# kalvo_unity_build(<target> [<alone>...]): with KALVO_UNITY_BUILD, the
# target's C++ files are compiled a batch at a time, each batch one compiler
# run over a generated file that includes them. The inline and template code
# they share (the standard library, GoogleTest, the engine's headers) is then
# compiled, instrumented and written once per batch instead of once per file.
# A batch holds up to KALVO_UNITY_BATCH_SIZE files of one folder. Debug
# information and sanitizer reports still name the original file and line.
# Files of one batch share one translation unit: what one declares in its
# anonymous namespace or brings in with a using line at file level, the next
# one sees, and so do the headers the next one includes. A file that would
# clash keeps everything after its includes in a namespace named after the
# file; a file listed in <alone> (paths relative to the project's folder) is
# compiled on its own.
function(kalvo_unity_build target)
  if(NOT KALVO_UNITY_BUILD)
    return()
  endif()
  set(alone ${ARGN})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A test fixture in a file's anonymous namespace is the base of the test
  # classes; gcc warns about that in an included file, which every file of a
  # batch is.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder_of_target ${target} SOURCE_DIR)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${folder_of_target}/${source}")
    endif()
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    if(relative IN_LIST alone)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    get_filename_component(folder ${relative} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR batch "${count_${key}} / ${KALVO_UNITY_BATCH_SIZE}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${key}_${batch}")
  endforeach()
endfunction()

# kalvo_unity_libraries(<directory> [<alone>...]): kalvo_unity_build for every
# library defined in the directory and below it. Only in a quick check build:
# a release build compiles every engine file on its own, as shipped.
function(kalvo_unity_libraries directory)
  if(NOT KALVO_QUICK_CHECK_BUILD)
    return()
  endif()
  kalvo_libraries_below(${directory} targets STATIC_LIBRARY SHARED_LIBRARY)
  foreach(target ${targets})
    kalvo_unity_build(${target} ${ARGN})
  endforeach()
endfunction()

# kalvo_initial_exec_tls(<directory>): every library defined in the directory
# and below it (the product: the static libraries and the shared library made
# of them) reaches its thread-locals in the initial-exec model. The default
# model of a shared library calls __tls_get_addr on every access; initial-exec
# reads the variable straight through the thread pointer, which matters for
# the marks read on every call of an exported function (linux/CallPlace.cpp)
# and costs nothing elsewhere. Tests and benchmarks are executables, where
# the linker turns every access into a direct read anyway.
#
# The whole thread-local block of libKalvoSDK.so then lives in the static TLS
# area. A library loaded with dlopen gets that place from the surplus the C
# library keeps (glibc 2.36: about 1.5 KB by default), so the library keeps
# its thread-local block small: pointers and counters, no buffers. The CTest
# test LibraryLoadsThroughDlopen loads it so.
function(kalvo_initial_exec_tls directory)
  kalvo_libraries_below(${directory} targets STATIC_LIBRARY SHARED_LIBRARY)
  foreach(target ${targets})
    target_compile_options(${target} PRIVATE -ftls-model=initial-exec)
  endforeach()
endfunction()

# kalvo_libraries_below(<directory> <out> <types...>): the targets of the given
# types defined in the directory and below it, each folder's before its
# sub-folders'.
function(kalvo_libraries_below directory out)
  set(found)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type IN_LIST ARGN)
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    kalvo_libraries_below(${subdirectory} below ${ARGN})
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# kalvo_precompile(<target> <headers...>): third-party and standard headers
# parsed once per target instead of once per file. Only headers that do not
# change with the project belong here, so an engine edit never rebuilds them.
function(kalvo_precompile target)
  if(KALVO_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
    target_include_directories(${target} SYSTEM PRIVATE ${JSONCPP_INCLUDE_DIRS})
  endif()
endfunction()

# The standard and third-party headers most engine files include. Every target
# can include them.
set(KALVO_ENGINE_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstring>
  <functional> <limits> <map> <memory> <mutex> <string> <string_view>
  <utility> <vector>
  <fmt/format.h> <glm/glm.hpp> <glm/gtc/quaternion.hpp> <json/value.h>)

# kalvo_reuse_precompiled(<target> <donor>): the target takes the donor's
# precompiled headers instead of building its own. Only for targets compiled
# with the same options and definitions as the donor (otherwise the compiler
# ignores the header with an invalid-pch warning and parses the headers
# itself).
function(kalvo_reuse_precompiled target donor)
  if(KALVO_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${donor})
    target_include_directories(${target} SYSTEM PRIVATE ${JSONCPP_INCLUDE_DIRS})
  endif()
endfunction()

# kalvo_precompile_libraries(<directory> <donor>): the engine headers
# precompiled once, in the donor, for every static library defined in the
# directory and below it that is compiled like the donor; the libraries of the
# exported C API (hidden visibility, their own definition) get their own.
function(kalvo_precompile_libraries directory donor)
  kalvo_libraries_below(${directory} targets STATIC_LIBRARY)
  foreach(target ${targets})
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    if(target STREQUAL donor OR visibility STREQUAL "hidden")
      kalvo_precompile(${target} ${KALVO_ENGINE_HEADERS})
    else()
      kalvo_reuse_precompiled(${target} ${donor})
    endif()
  endforeach()
endfunction()
