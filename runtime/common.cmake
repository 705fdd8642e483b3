# Settings of every part of the LLVM runtime built by runtime/build.sh (its -C cache file, with
# the part's own one): clang 19 compiling for 64-bit Windows against Debian's mingw-w64 headers,
# with the control-flow guard, static libraries only.
set(CMAKE_SYSTEM_NAME Windows CACHE STRING "")
set(CMAKE_C_COMPILER clang-19 CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++-19 CACHE STRING "")
set(CMAKE_ASM_COMPILER clang-19 CACHE STRING "")
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32 CACHE STRING "")
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32 CACHE STRING "")
set(CMAKE_ASM_COMPILER_TARGET x86_64-w64-mingw32 CACHE STRING "")
set(CMAKE_AR llvm-ar-19 CACHE STRING "")
set(CMAKE_RANLIB llvm-ranlib-19 CACHE STRING "")
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
# Nothing here can link a program before the runtime exists: CMake's checks compile only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY CACHE STRING "")
set(CMAKE_C_COMPILER_WORKS ON CACHE BOOL "")
set(CMAKE_CXX_COMPILER_WORKS ON CACHE BOOL "")
# Windows 7 is the oldest system the program runs on: what later versions added is looked up
# at run time (libc++'s clock, GetSystemTimePreciseAsFileTime), not imported.
# RUNTIME_PREFIX_MAP (from build.sh): the build folder's name, a temporary one, mapped to a
# fixed one in what the objects keep of their sources' paths (assertions' file names), so
# that the program comes out the same bytes wherever the runtime was built.
set(runtime_flags "-mguard=cf -D_WIN32_WINNT=0x0601 -DWINVER=0x0601 ${RUNTIME_PREFIX_MAP}")
set(CMAKE_C_FLAGS "${runtime_flags}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${runtime_flags}" CACHE STRING "")
set(CMAKE_ASM_FLAGS "${runtime_flags}" CACHE STRING "")
