# 64-bit Windows: the same sources, so that the tests run under 64-bit wine on a machine whose
# kernel cannot run 32-bit code.
set(_lf_arch x86_64)
set(_lf_wine wine64)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
