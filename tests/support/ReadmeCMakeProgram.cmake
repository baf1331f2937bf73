# Builds and runs the README's C program with the README's CMake project and
# commands, against the library of this build tree installed into a scratch
# prefix and then moved: the program is the ```c block after the comment
# "ReadmeProgram: program", the project the ```cmake block and the commands the
# ```sh block after "ReadmeCMakeProgram: project" and "ReadmeCMakeProgram:
# commands". The commands run as written, in a checkout's root where ./install
# is the moved prefix, with HOME and XDG_CONFIG_HOME beside it and DO_NOT_TRACK
# set; the program is app.c and the project CMakeLists.txt in the
# application's folder the commands change into (~/<folder>). The compiler
# must give no warning, the program must exit 0, and the checkout's root must
# hold nothing new.
#
# Before and after the move, a project without languages finds the package in
# the tree and checks what find_package answers: requests of the installed
# major up to the installed version are accepted, other majors and a newer
# minor refused; the imported target names the library and the include folder
# inside the tree it was found in, and no link interface.
#
#   cmake -DBUILD_DIR=... -DREADME=... -DWORK_DIR=... -DVERSION=<x.y.z> [-DAPP_FLAGS=...] -P ReadmeCMakeProgram.cmake
#
# APP_FLAGS: what a program linked against this tree's library needs besides
# the project's flags (the sanitizer runtime of a sanitizer build).
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/home/.config")

include("${CMAKE_CURRENT_LIST_DIR}/ReadmeBlocks.cmake")

file(READ "${README}" readme)
readme_block("${readme}" "ReadmeProgram: program" "c" program)
readme_block("${readme}" "ReadmeCMakeProgram: project" "cmake" project)
readme_block("${readme}" "ReadmeCMakeProgram: commands" "sh" commands)
readme_app_folder("${commands}" folder)
file(WRITE "${WORK_DIR}/home/${folder}/app.c" "${program}")
file(WRITE "${WORK_DIR}/home/${folder}/CMakeLists.txt" "${project}")
set(root "${WORK_DIR}/checkout")
make_checkout_root("${root}")

# What find_package must accept and refuse, from the installed version.
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
math(EXPR next_major "${major} + 1")
math(EXPR previous_major "${major} - 1")
math(EXPR next_minor "${minor} + 1")
set(accepted "${major}" "${major}.0" "${VERSION}")
set(refused "${next_major}" "${previous_major}" "${major}.${next_minor}")

file(WRITE "${WORK_DIR}/package-check/CMakeLists.txt" [=[
cmake_minimum_required(VERSION 3.22)
project(PackageCheck NONE)
file(REAL_PATH "${PREFIX}" prefix)
foreach(request IN LISTS REFUSED)
  find_package(KalvoSDK ${request} QUIET NO_DEFAULT_PATH PATHS "${PREFIX}")
  if(KalvoSDK_FOUND)
    message(FATAL_ERROR "find_package(KalvoSDK ${request}) accepted the installed ${KalvoSDK_VERSION}")
  endif()
  if(NOT KalvoSDK_CONSIDERED_VERSIONS STREQUAL VERSION)
    message(FATAL_ERROR "find_package(KalvoSDK ${request}) did not consider the installed package: '${KalvoSDK_CONSIDERED_VERSIONS}'")
  endif()
  unset(KalvoSDK_DIR CACHE)
endforeach()
foreach(request IN LISTS ACCEPTED)
  find_package(KalvoSDK ${request} QUIET NO_DEFAULT_PATH PATHS "${PREFIX}")
  if(NOT KalvoSDK_FOUND OR NOT KalvoSDK_VERSION STREQUAL VERSION)
    message(FATAL_ERROR "find_package(KalvoSDK ${request}) refused the installed ${VERSION}: '${KalvoSDK_CONSIDERED_VERSIONS}'")
  endif()
  unset(KalvoSDK_DIR CACHE)
endforeach()

set(target KalvoSDK::KalvoSDK)
get_target_property(type ${target} TYPE)
if(NOT type STREQUAL "SHARED_LIBRARY")
  message(FATAL_ERROR "${target} is a ${type}")
endif()
get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
if(NOT includes STREQUAL "${prefix}/include/KalvoSDK" OR NOT EXISTS "${includes}/HubraSdk.h")
  message(FATAL_ERROR "${target} has the include folders '${includes}', not ${prefix}/include/KalvoSDK")
endif()
get_target_property(configurations ${target} IMPORTED_CONFIGURATIONS)
if(NOT configurations)
  message(FATAL_ERROR "${target} has no imported configuration")
endif()
# The shared library names its own dependencies; none reach the application.
foreach(property INTERFACE_LINK_LIBRARIES INTERFACE_LINK_OPTIONS INTERFACE_COMPILE_DEFINITIONS
    INTERFACE_COMPILE_OPTIONS IMPORTED_LINK_INTERFACE_LIBRARIES)
  get_target_property(value ${target} ${property})
  if(value)
    message(FATAL_ERROR "${target} has ${property} '${value}'")
  endif()
endforeach()
foreach(configuration IN LISTS configurations)
  foreach(property IMPORTED_LINK_DEPENDENT_LIBRARIES IMPORTED_LINK_INTERFACE_LIBRARIES)
    get_target_property(value ${target} ${property}_${configuration})
    if(value)
      message(FATAL_ERROR "${target} has ${property}_${configuration} '${value}'")
    endif()
  endforeach()
  get_target_property(location ${target} IMPORTED_LOCATION_${configuration})
  string(FIND "${location}" "${prefix}/" at)
  if(NOT at EQUAL 0 OR NOT EXISTS "${location}")
    message(FATAL_ERROR "${target} (${configuration}) is '${location}', not a file in ${prefix}")
  endif()
endforeach()
]=])

# Configures the check project against the tree at the given prefix.
function(check_package prefix build)
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${WORK_DIR}/package-check" -B "${build}"
      "-DPREFIX=${prefix}" "-DVERSION=${VERSION}" "-DACCEPTED=${accepted}" "-DREFUSED=${refused}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the CMake package in ${prefix} is wrong:\n${output}\n${errors}")
  endif()
endfunction()

set(first_prefix "${WORK_DIR}/first/install")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${first_prefix}"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
check_package("${first_prefix}" "${WORK_DIR}/package-check/first")

# The tree moves; nothing of it may point at the folder it was installed in.
file(RENAME "${first_prefix}" "${root}/install")
file(REMOVE_RECURSE "${WORK_DIR}/first")
check_package("${root}/install" "${WORK_DIR}/package-check/moved")

# cmake is this CMake; the compiler gets the build tree's extra flags and turns
# every warning into an error.
set(ENV{CFLAGS} "${APP_FLAGS} -Wall -Wextra -Werror")
run_readme_commands("${WORK_DIR}" "${root}" "cmake() { command \"${CMAKE_COMMAND}\" \"$@\"; }\n"
  "${commands}" "CMake commands")
check_checkout_root("${root}")
