# Builds and runs the README's C program as the README says, against the
# library of this build tree installed into a scratch prefix: the program is
# the ```c block and the commands the ```sh block that follow the README's
# comments naming this test ("ReadmeProgram: program", "ReadmeProgram:
# commands"). The commands run as written, in a checkout's root where
# ./install is the prefix, with HOME and XDG_CONFIG_HOME beside it and
# DO_NOT_TRACK set; the program is app.c in the application's folder the
# commands change into (~/<folder>). The compiler must give no warning, the
# program must exit 0, and the checkout's root must hold nothing new.
#
#   cmake -DBUILD_DIR=... -DREADME=... -DWORK_DIR=... [-DAPP_FLAGS=...] -P ReadmeProgram.cmake
#
# APP_FLAGS: what a program linked against this tree's library needs besides
# the README's flags (the sanitizer runtime of a sanitizer build).
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/home/.config")

include("${CMAKE_CURRENT_LIST_DIR}/ReadmeBlocks.cmake")

file(READ "${README}" readme)
readme_block("${readme}" "ReadmeProgram: program" "c" program)
readme_block("${readme}" "ReadmeProgram: commands" "sh" commands)
readme_app_folder("${commands}" folder)
file(WRITE "${WORK_DIR}/home/${folder}/app.c" "${program}")

set(root "${WORK_DIR}/checkout")
make_checkout_root("${root}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${root}/install"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

# cc gets the build tree's extra flags and turns every warning into an error.
run_readme_commands("${WORK_DIR}" "${root}" "cc() { command cc ${APP_FLAGS} -Werror \"$@\"; }\n"
  "${commands}" "commands")
check_checkout_root("${root}")
