# Reads the README's code blocks for the tests that run them, and runs them.

# The fenced block of the given language that follows the README's comment
# starting with the marker ("<!-- <marker>").
function(readme_block text marker language out)
  string(FIND "${text}" "<!-- ${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md has no comment \"${marker}\"")
  endif()
  string(SUBSTRING "${text}" ${at} -1 rest)
  string(FIND "${rest}" "\n```${language}\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "no ```${language} block after \"${marker}\" in README.md")
  endif()
  string(LENGTH "\n```${language}\n" fence)
  math(EXPR start "${start} + ${fence}")
  string(SUBSTRING "${rest}" ${start} -1 rest)
  string(FIND "${rest}" "\n```" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "the ```${language} block after \"${marker}\" in README.md is not closed")
  endif()
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${rest}" 0 ${end} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()

# Runs the README's commands with bash in dir, after the prelude's lines (the
# build tree's own tools and flags), with a HOME of their own; fails naming
# what did not run.
function(run_readme_commands dir prelude commands what)
  file(WRITE "${dir}/commands.sh" "set -euo pipefail\n${prelude}${commands}")
  set(ENV{HOME} "${dir}/home")
  set(ENV{XDG_CONFIG_HOME} "${dir}/home/.config")
  set(ENV{DO_NOT_TRACK} "1")
  execute_process(COMMAND bash "${dir}/commands.sh"
    WORKING_DIRECTORY "${dir}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the README's ${what} failed (${result}):\n${commands}\n${output}\n${errors}")
  endif()
  message(STATUS "the README's ${what} ran:\n${output}")
endfunction()
