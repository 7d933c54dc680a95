# The 32-bit Windows build (cmake/mingw-w64-i686.cmake): every library is static and comes from
# the prefix that scripts/windows-deps builds, so the program needs no DLL beyond Windows' own.
# TLS and cryptography are the system's (Schannel in libcurl, CryptoAPI): no OpenSSL.
if(NOT LANTERNFLY_WINDOWS_DEPS_PREFIX OR NOT EXISTS "${LANTERNFLY_WINDOWS_DEPS_PREFIX}/.complete")
  message(FATAL_ERROR "Pass -DLANTERNFLY_WINDOWS_DEPS_PREFIX=<the prefix that scripts/windows-deps prints>")
endif()
add_link_options(-static)
# mingw-w64's time.h declares the POSIX localtime_r only when asked for it.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(CURL CONFIG REQUIRED)
find_package(EXPAT REQUIRED)
find_package(jsoncpp CONFIG REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)

# Cryptography is CryptoAPI (advapi32, with crypt32's base64); the platform services call the
# shell, COM, the IP helper, the trust provider, WinHTTP and the native file calls (opening a
# name relative to its folder's handle, as openat does on Linux).
add_library(lf_crypto INTERFACE)
target_link_libraries(lf_crypto INTERFACE advapi32 crypt32)
add_library(lf_system INTERFACE)
target_link_libraries(lf_system INTERFACE advapi32 crypt32 shell32 shlwapi ole32 uuid iphlpapi
                      wintrust winhttp ntdll)

# wx-config of the prefix answers for the MSW port; the search would find the build machine's.
set(wxWidgets_CONFIG_EXECUTABLE "${LANTERNFLY_WINDOWS_DEPS_PREFIX}/bin/wx-config" CACHE FILEPATH "" FORCE)
set(wxWidgets_CONFIG_OPTIONS --static=yes --unicode=yes)
include(${CMAKE_CURRENT_LIST_DIR}/WxTargets.cmake)
lf_wx_target(lf_wx_base xml net base)

lf_wx_target(lf_wx_gui webview core xml net base)

if(LANTERNFLY_TESTS)
  find_package(GTest CONFIG REQUIRED)
  include(GoogleTest)
endif()
