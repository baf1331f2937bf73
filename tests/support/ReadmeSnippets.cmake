# Compiles every ```c block of the README and of the pages in docs/ against the
# public headers, as C99 with each C compiler given and as C++17 with each C++
# compiler given, with -Wall -Wextra -pedantic -Werror at -O2: a warning in any
# of them fails the test, naming the page, the block and the compiler.
#
# A block is a whole file as it stands, unless the comment "<!-- C fragment"
# stands right before it: then its lines are the statements of a function
# body, and the test puts them into one, after the public headers; its
# #include lines go to the top of the file.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DC_COMPILERS=<list> -DCXX_COMPILERS=<list> -P ReadmeSnippets.cmake
cmake_minimum_required(VERSION 3.22)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

if(NOT C_COMPILERS OR NOT CXX_COMPILERS)
  message(FATAL_ERROR "no C or no C++ compiler given: '${C_COMPILERS}', '${CXX_COMPILERS}'")
endif()

set(fragment_prelude "#include <HubraSdk.h>\n#include <HubraSdkCalibration.h>\n#include <HubraSdkDevices.h>\n#include <HubraSdkInterHubra.h>\n")
set(flags -O2 -Wall -Wextra -pedantic -Werror "-I${SOURCE_DIR}/SDKBase/include" -c)

# Writes the blocks of one page as files into WORK_DIR and appends their paths
# to the list named by out.
function(write_c_blocks page out)
  file(READ "${SOURCE_DIR}/${page}" text)
  string(REPLACE "/" "-" stem "${page}")
  set(files ${${out}})
  set(opening "\n```c\n")
  string(LENGTH "${opening}" opening_length)
  set(number 0)
  while(TRUE)
    string(FIND "${text}" "${opening}" at)
    if(at EQUAL -1)
      break()
    endif()
    # What stands before the fence decides whether the block is a fragment.
    string(SUBSTRING "${text}" 0 ${at} before)
    string(STRIP "${before}" before)
    string(FIND "${before}" "<!--" comment REVERSE)
    set(fragment FALSE)
    if(NOT comment EQUAL -1)
      string(SUBSTRING "${before}" ${comment} -1 last_comment)
      if(last_comment MATCHES "^<!-- C fragment" AND last_comment MATCHES "-->$")
        set(fragment TRUE)
      endif()
    endif()

    math(EXPR start "${at} + ${opening_length}")
    string(SUBSTRING "${text}" ${start} -1 text)
    string(FIND "${text}" "\n```" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "${page}: a ```c block is not closed")
    endif()
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${text}" 0 ${end} block)
    string(SUBSTRING "${text}" ${end} -1 text)

    math(EXPR number "${number} + 1")
    set(file "${WORK_DIR}/${stem}-${number}.c")
    if(fragment)
      # The #include lines to the top, the rest into a function.
      string(REGEX MATCHALL "(^|\n)#include[^\n]*" includes "${block}")
      string(REGEX REPLACE "(^|\n)#include[^\n]*" "" body "${block}")
      string(REPLACE ";" "" includes "${includes}")
      file(WRITE "${file}" "${fragment_prelude}${includes}\n\nvoid Fragment(void);\nvoid Fragment(void)\n{\n${body}}\n")
    else()
      file(WRITE "${file}" "${block}")
    endif()
    list(APPEND files "${file}")
  endwhile()
  message(STATUS "${page}: ${number} C block(s)")
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

set(blocks "")
write_c_blocks("README.md" blocks)
list(LENGTH blocks readme_blocks)
if(readme_blocks EQUAL 0)
  message(FATAL_ERROR "README.md has no ```c block")
endif()
file(GLOB pages RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/docs/*.md")
list(SORT pages)
foreach(page IN LISTS pages)
  write_c_blocks("${page}" blocks)
endforeach()

set(failures "")
foreach(file IN LISTS blocks)
  get_filename_component(name "${file}" NAME)
  foreach(compiler IN LISTS C_COMPILERS)
    execute_process(COMMAND "${compiler}" -std=c99 ${flags} -x c "${file}" -o "${file}.o"
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      string(APPEND failures "${name} as C99 with ${compiler}:\n${output}\n")
    endif()
  endforeach()
  foreach(compiler IN LISTS CXX_COMPILERS)
    execute_process(COMMAND "${compiler}" -std=c++17 ${flags} -x c++ "${file}" -o "${file}.o"
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      string(APPEND failures "${name} as C++17 with ${compiler}:\n${output}\n")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "C blocks that do not compile clean (the files are in ${WORK_DIR}):\n${failures}")
endif()
list(LENGTH blocks count)
message(STATUS "${count} C block(s) compiled clean with ${C_COMPILERS} (C99) and ${CXX_COMPILERS} (C++17)")
