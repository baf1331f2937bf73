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

# The application's own folder the README's commands change into
# ("cd ~/<folder>"), below HOME; fails when they change into none, as the
# commands would then build in the checkout's root.
function(readme_app_folder commands out)
  if(NOT commands MATCHES "(^|\n)cd ~/([A-Za-z0-9._-]+)[ \t]*(\n|$)")
    message(FATAL_ERROR "the README's commands do not change into a folder of the application's own (cd ~/<folder>):\n${commands}")
  endif()
  set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

# A checkout's root as the README's commands start in: the project's own
# CMakeLists.txt (a stand-in) beside ./install.
function(make_checkout_root root)
  file(WRITE "${root}/CMakeLists.txt" "# the project's own\n")
endfunction()

# Fails when the commands left anything in the checkout's root but ./install,
# or changed its CMakeLists.txt.
function(check_checkout_root root)
  file(READ "${root}/CMakeLists.txt" project)
  file(GLOB entries RELATIVE "${root}" "${root}/*" "${root}/.*")
  list(REMOVE_ITEM entries CMakeLists.txt install)
  if(NOT project STREQUAL "# the project's own\n" OR entries)
    message(FATAL_ERROR "the README's commands wrote into the checkout's root: '${entries}', CMakeLists.txt now '${project}'")
  endif()
endfunction()

# Runs the README's commands with bash in the checkout's root, after the
# prelude's lines (the build tree's own tools and flags), with HOME and
# XDG_CONFIG_HOME below work_dir; fails naming what did not run.
function(run_readme_commands work_dir root prelude commands what)
  file(WRITE "${work_dir}/commands.sh" "set -euo pipefail\n${prelude}${commands}")
  set(ENV{HOME} "${work_dir}/home")
  set(ENV{XDG_CONFIG_HOME} "${work_dir}/home/.config")
  set(ENV{DO_NOT_TRACK} "1")
  execute_process(COMMAND bash "${work_dir}/commands.sh"
    WORKING_DIRECTORY "${root}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the README's ${what} failed (${result}):\n${commands}\n${output}\n${errors}")
  endif()
  message(STATUS "the README's ${what} ran:\n${output}")
endfunction()
