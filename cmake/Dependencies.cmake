if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/DependenciesWindows.cmake)
  return()
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(EXPAT REQUIRED)
find_package(jsoncpp CONFIG REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)

# What the layers take from the system by name: cryptography (OpenSSL here, CryptoAPI on
# Windows) and the platform services' libraries.
add_library(lf_crypto INTERFACE)
target_link_libraries(lf_crypto INTERFACE OpenSSL::Crypto)
add_library(lf_system INTERFACE)
target_link_libraries(lf_system INTERFACE PkgConfig::GIO OpenSSL::Crypto)

include(${CMAKE_CURRENT_LIST_DIR}/WxTargets.cmake)
lf_wx_target(lf_wx_base xml net base)
lf_wx_target(lf_wx_gui webview core xml net base)

if(LANTERNFLY_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
