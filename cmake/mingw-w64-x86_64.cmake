# Cross build of dienste.exe for 64-bit Windows: Debian's clang 19 against Debian's mingw-w64
# headers and a runtime of the project's own build, linked by lld 19, which writes the load
# configuration (control-flow guard, DependentLoadFlags) and the CET mark that GNU ld cannot.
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

# The runtime: mingw-w64's C runtime, compiler-rt's builtins, libunwind and libc++, compiled
# with the control-flow guard by runtime/build.sh into its cache (scripts/build.sh builds it
# first), in place of Debian's, which GCC built without the guard. Its folder is a sysroot
# (the C runtime, libc++'s headers and libraries) and a clang resource directory (builtins).
execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../runtime/build.sh" --path
                OUTPUT_VARIABLE runtime ERROR_VARIABLE runtime_error RESULT_VARIABLE status
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${runtime_error}")
endif()
set(runtime_compile "--sysroot=${runtime} -resource-dir=${runtime}/clang")
foreach(language C CXX ASM)
    set(CMAKE_${language}_FLAGS_INIT "${runtime_compile}")
endforeach()
string(APPEND CMAKE_CXX_FLAGS_INIT " -stdlib=libc++")
set(runtime_link "${runtime_compile} -stdlib=libc++ -rtlib=compiler-rt -unwindlib=libunwind")
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld --ld-path=/usr/bin/ld.lld-19 ${runtime_link}")
endforeach()
