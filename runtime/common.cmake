# Settings of every part of the LLVM runtime built by runtime/build.sh (its -C cache file, with
# the part's own one): clang compiling for 64-bit Windows against Debian's mingw-w64 headers,
# with the control-flow guard, static libraries only. RUNTIME_LLVM_MAJOR and RUNTIME_TRIPLE
# (from build.sh): runtime/toolchain.env's.
set(CMAKE_SYSTEM_NAME Windows CACHE STRING "")
set(CMAKE_C_COMPILER clang-${RUNTIME_LLVM_MAJOR} CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++-${RUNTIME_LLVM_MAJOR} CACHE STRING "")
set(CMAKE_ASM_COMPILER clang-${RUNTIME_LLVM_MAJOR} CACHE STRING "")
foreach(language C CXX ASM)
    set(CMAKE_${language}_COMPILER_TARGET ${RUNTIME_TRIPLE} CACHE STRING "")
endforeach()
set(CMAKE_AR llvm-ar-${RUNTIME_LLVM_MAJOR} CACHE STRING "")
set(CMAKE_RANLIB llvm-ranlib-${RUNTIME_LLVM_MAJOR} CACHE STRING "")
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
# Nothing here can link a program before the runtime exists: CMake's checks compile only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY CACHE STRING "")
set(CMAKE_C_COMPILER_WORKS ON CACHE BOOL "")
set(CMAKE_CXX_COMPILER_WORKS ON CACHE BOOL "")
# Windows 7 is the oldest system the program runs on: what later versions added is looked up
# at run time (libc++'s clock, GetSystemTimePreciseAsFileTime), not imported.
# RUNTIME_PREFIX_MAP (from build.sh): the names of the build folder, a temporary one, and of
# the unpacked sources in the cache, mapped to fixed ones in what the objects keep of their
# sources' paths (the file names of libc++abi's checks), so that the program comes out the
# same bytes wherever the runtime was built.
set(runtime_flags "-mguard=cf -D_WIN32_WINNT=0x0601 -DWINVER=0x0601 ${RUNTIME_PREFIX_MAP}")
set(CMAKE_C_FLAGS "${runtime_flags}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${runtime_flags}" CACHE STRING "")
set(CMAKE_ASM_FLAGS "${runtime_flags}" CACHE STRING "")
