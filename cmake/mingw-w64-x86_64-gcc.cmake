# Cross build of dienste.exe for 64-bit Windows with mingw-w64's GCC: the second compiler's
# warnings on the sources that only the Windows builds compile (scripts/test.sh).
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-target.cmake")
# The posix thread model where the compilers come in both (Debian): before GCC 13 the win32
# model has no std::mutex, which GoogleTest needs. The runtime is linked in statically either
# way, so dienste.exe still needs no DLL of the compiler's.
set(thread_model "")
if(EXISTS "/usr/bin/${TOOLCHAIN_PREFIX}-g++-posix" AND EXISTS "/usr/bin/${TOOLCHAIN_PREFIX}-gcc-posix")
    set(thread_model "-posix")
endif()
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc${thread_model})
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++${thread_model})
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
