# Cross build of dienste.exe for 64-bit Windows: Debian's clang 19 against the mingw-w64
# headers, runtime and GCC's libstdc++, linked by lld 19, which writes the load configuration
# (control-flow guard, DependentLoadFlags) and the CET mark that GNU ld cannot.
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-target.cmake")
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_ASM_COMPILER clang-19)
foreach(language C CXX ASM)
    set(CMAKE_${language}_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
endforeach()
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
# lld's own import libraries (comctl32's delay load) and archiver.
set(CMAKE_DLLTOOL llvm-dlltool-19)
set(CMAKE_AR llvm-ar-19)
set(CMAKE_RANLIB llvm-ranlib-19)

# clang takes the GCC installation with the highest name, Debian's win32 thread model
# (12-win32), whose libstdc++ has no std::mutex, which GoogleTest needs: the posix model's
# headers and libraries instead, with its threads (winpthreads) linked in statically like
# the rest of the runtime.
file(GLOB gcc_posix LIST_DIRECTORIES true "/usr/lib/gcc/${TOOLCHAIN_PREFIX}/*-posix")
if(gcc_posix)
    list(GET gcc_posix -1 gcc_posix)
    set(libstdcxx "${gcc_posix}/include/c++")
    string(JOIN " " posix_compile -nostdinc++ "-isystem ${libstdcxx}"
           "-isystem ${libstdcxx}/${TOOLCHAIN_PREFIX}" "-isystem ${libstdcxx}/backward")
    set(CMAKE_CXX_FLAGS_INIT "${posix_compile}")
    set(posix_link "-L${gcc_posix} -pthread")
endif()
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld --ld-path=/usr/bin/ld.lld-19 ${posix_link}")
endforeach()
