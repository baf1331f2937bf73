# Installs the build tree into a scratch prefix and checks what a user of the
# SDK relies on: the versioned shared library with its SONAME, the public C
# headers (which must compile as C99) with the dongle host library's, the
# pkg-config file, the udev rules, and that the library exports nothing but the
# C API.
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

file(GLOB_RECURSE libraries "${prefix}/*/libKalvoSDK.so.${VERSION}")
list(LENGTH libraries count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one libKalvoSDK.so.${VERSION}, found: ${libraries}")
endif()
list(GET libraries 0 library)
get_filename_component(libdir "${library}" DIRECTORY)
foreach(link libKalvoSDK.so libKalvoSDK.so.${SOVERSION})
  if(NOT IS_SYMLINK "${libdir}/${link}")
    message(FATAL_ERROR "missing symlink ${libdir}/${link}")
  endif()
endforeach()

execute_process(COMMAND readelf -d "${library}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT dynamic MATCHES "Library soname: \\[libKalvoSDK\\.so\\.${SOVERSION}\\]")
  message(FATAL_ERROR "wrong or missing SONAME:\n${dynamic}")
endif()

if(NOT EXISTS "${libdir}/pkgconfig/kalvosdk.pc")
  message(FATAL_ERROR "missing ${libdir}/pkgconfig/kalvosdk.pc")
endif()
file(READ "${libdir}/pkgconfig/kalvosdk.pc" pc)
if(NOT pc MATCHES "Libs: -L\\$\\{libdir\\} -lKalvoSDK")
  message(FATAL_ERROR "unexpected pkg-config file:\n${pc}")
endif()

# The pkg-config file points at the installed tree wherever it was installed.
set(ENV{PKG_CONFIG_PATH} "${libdir}/pkgconfig")
execute_process(COMMAND pkg-config --cflags kalvosdk OUTPUT_VARIABLE cflags RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config --cflags kalvosdk failed")
endif()
execute_process(COMMAND pkg-config --libs kalvosdk OUTPUT_VARIABLE libs RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config --libs kalvosdk failed")
endif()
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")

# Every public header compiles on its own as C99 and as C++.
file(GLOB headers "${prefix}/include/KalvoSDK/*.h")
if(NOT headers)
  message(FATAL_ERROR "no public headers installed")
endif()
foreach(header ${headers})
  get_filename_component(name "${header}" NAME)
  file(WRITE "${WORK_DIR}/check_${name}.c" "#include <${name}>\nint main(void) { return 0; }\n")
  execute_process(COMMAND cc -std=c99 -Wall -Wextra -Werror -pedantic ${cflags}
      -c "${WORK_DIR}/check_${name}.c" -o "${WORK_DIR}/check_${name}.o"
    RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} does not compile as C99:\n${errors}")
  endif()
  file(WRITE "${WORK_DIR}/check_${name}.cpp" "#include <${name}>\nint main() { return 0; }\n")
  execute_process(COMMAND c++ -std=c++17 -Wall -Wextra -Werror ${cflags}
      -c "${WORK_DIR}/check_${name}.cpp" -o "${WORK_DIR}/check_${name}.cpp.o"
    RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} does not compile as C++:\n${errors}")
  endif()
endforeach()

# The dongle host library's header is among them.
if(NOT EXISTS "${prefix}/include/KalvoSDK/KalvoApi.h")
  message(FATAL_ERROR "the Kalvo header KalvoApi.h is not installed")
endif()

# A C program links against the installed library with the pkg-config flags,
# through the SDK's header and the dongle host library's.
file(WRITE "${WORK_DIR}/app.c" "#include <HubraSdkResult.h>\n#include <KalvoApi.h>\n"
  "int main(void) { return KalvoApiVersion() != 0 && KalvoGetErrorStr(KALVO_OK) != 0 ? SdkResult_Success : 1; }\n")
execute_process(COMMAND cc -std=c99 ${cflags} "${WORK_DIR}/app.c" -o "${WORK_DIR}/app" ${libs}
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "linking against the installed library failed:\n${errors}")
endif()

# The udev rules for the maker's devices and the older dongle revision.
set(rules "${prefix}/lib/udev/rules.d/70-kalvo.rules")
if(NOT EXISTS "${rules}")
  message(FATAL_ERROR "missing ${rules}")
endif()
file(READ "${rules}" text)
foreach(vendor ${VENDOR_IDS})
  foreach(subsystem "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"${vendor}\""
      "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"${vendor}\"")
    string(FIND "${text}" "${subsystem}, MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${rules} has no rule ${subsystem} giving access:\n${text}")
    endif()
  endforeach()
endforeach()

# Only the C API is exported.
execute_process(COMMAND nm -D --defined-only "${library}" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${library}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
foreach(line ${lines})
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" symbol "${line}")
  if(symbol MATCHES "^(HubraSdk_|Devices_|Calibration_|InterHubra_|Kalvo)" OR symbol MATCHES "_Init$")
    continue()
  endif()
  # Symbols that the toolchain itself puts into every shared object.
  if(symbol MATCHES "^(_init|_fini|_edata|_end|__bss_start)$")
    continue()
  endif()
  message(FATAL_ERROR "symbol outside the C API is exported: ${symbol}")
endforeach()
message(STATUS "install layout ok: ${library}")
