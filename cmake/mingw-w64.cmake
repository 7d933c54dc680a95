# Cross-build for Windows with Debian's mingw-w64 (the posix thread variant, which has
# std::thread and std::mutex), included by mingw-w64-i686.cmake (the program: 32-bit) and
# mingw-w64-x86_64.cmake. The static libraries come from scripts/windows-deps; pass its prefix
# as -DLANTERNFLY_WINDOWS_DEPS_PREFIX=<prefix>. Test programs run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(_lf_host ${_lf_arch}-w64-mingw32)
set(CMAKE_C_COMPILER ${_lf_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_lf_host}-g++-posix)
set(CMAKE_RC_COMPILER ${_lf_host}-windres)

set(LANTERNFLY_WINDOWS_DEPS_PREFIX "$ENV{LANTERNFLY_WINDOWS_DEPS_PREFIX}" CACHE PATH
    "Prefix of the static Windows libraries that scripts/windows-deps built")
# try_compile projects read this file again and see only the variables listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LANTERNFLY_WINDOWS_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_lf_host} ${LANTERNFLY_WINDOWS_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the Windows libraries only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR}
    "${LANTERNFLY_WINDOWS_DEPS_PREFIX}/lib/pkgconfig:/usr/${_lf_host}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# ctest and the discovery of gtest cases run the test programs through wine. Debian's wine32
# and wine64 packages put their launchers in /usr/lib/wine, not on the PATH.
find_program(LANTERNFLY_WINE NAMES ${_lf_wine} PATHS /usr/lib/wine NO_DEFAULT_PATH
             NO_CMAKE_FIND_ROOT_PATH)
if(LANTERNFLY_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${LANTERNFLY_WINE})
endif()
