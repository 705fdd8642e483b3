# Cross build of dienste.exe for 64-bit Windows with the mingw-w64 compilers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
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
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages (a GoogleTest config, say) only from the mingw root: the machine's own are Linux
# libraries.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the Windows test programs under Wine where it is installed.
find_program(WINE_PROGRAM NAMES wine)
if(WINE_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${WINE_PROGRAM}")
endif()
