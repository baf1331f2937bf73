# Every dependency is a Debian package (see scripts/setup.sh).
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(glm REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(LIBENET REQUIRED IMPORTED_TARGET libenet)

# One place that fixes how glm is used by the whole engine: quaternions are
# stored w, x, y, z in memory, and default-constructed values are zero vectors
# and identity quaternions rather than garbage.
add_library(KalvoGlm INTERFACE)
target_link_libraries(KalvoGlm INTERFACE glm::glm)
target_compile_definitions(KalvoGlm INTERFACE
  GLM_FORCE_QUAT_DATA_WXYZ
  GLM_FORCE_CTOR_INIT
  GLM_ENABLE_EXPERIMENTAL)
