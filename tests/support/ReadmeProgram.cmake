# Builds and runs the README's C program as the README says, against the
# library of this build tree installed into a scratch prefix: the program is
# the ```c block and the commands the ```sh block that follow the README's
# comments naming this test ("ReadmeProgram: program", "ReadmeProgram:
# commands"). The commands run as written, in a folder where ./install is the
# prefix and app.c the program, with HOME and XDG_CONFIG_HOME inside it and
# DO_NOT_TRACK set. The compiler must give no warning, and the program must
# exit 0.
#
#   cmake -DBUILD_DIR=... -DREADME=... -DWORK_DIR=... [-DAPP_FLAGS=...] -P ReadmeProgram.cmake
#
# APP_FLAGS: what a program linked against this tree's library needs besides
# the README's flags (the sanitizer runtime of a sanitizer build).
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/home/.config")

# The fenced block of the given language that follows the marker comment.
function(readme_block text marker language out)
  string(FIND "${text}" "<!-- ReadmeProgram: ${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md has no comment \"ReadmeProgram: ${marker}\"")
  endif()
  string(SUBSTRING "${text}" ${at} -1 rest)
  string(FIND "${rest}" "\n```${language}\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "no ```${language} block after \"ReadmeProgram: ${marker}\" in README.md")
  endif()
  string(LENGTH "\n```${language}\n" fence)
  math(EXPR start "${start} + ${fence}")
  string(SUBSTRING "${rest}" ${start} -1 rest)
  string(FIND "${rest}" "\n```" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "the ```${language} block after \"ReadmeProgram: ${marker}\" in README.md is not closed")
  endif()
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${rest}" 0 ${end} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()

file(READ "${README}" readme)
readme_block("${readme}" "program" "c" program)
readme_block("${readme}" "commands" "sh" commands)
file(WRITE "${WORK_DIR}/app.c" "${program}")

execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/install"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

# cc gets the build tree's extra flags and turns every warning into an error.
file(WRITE "${WORK_DIR}/commands.sh"
  "set -euo pipefail\n"
  "cc() { command cc ${APP_FLAGS} -Werror \"$@\"; }\n"
  "${commands}")
set(ENV{HOME} "${WORK_DIR}/home")
set(ENV{XDG_CONFIG_HOME} "${WORK_DIR}/home/.config")
set(ENV{DO_NOT_TRACK} "1")
execute_process(COMMAND bash "${WORK_DIR}/commands.sh"
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the README's commands failed (${result}):\n${commands}\n${output}\n${errors}")
endif()
message(STATUS "the README's program built and ran:\n${output}")
