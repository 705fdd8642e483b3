# Cross build of dienste.exe for 64-bit Windows: Debian's clang against Debian's mingw-w64
# headers and a runtime of the project's own build, linked by lld, which writes the load
# configuration (control-flow guard, DependentLoadFlags) and the CET mark that GNU ld cannot.
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-target.cmake")
set(llvm ${toolchain_llvm_major})
set(CMAKE_C_COMPILER clang-${llvm})
set(CMAKE_CXX_COMPILER clang++-${llvm})
set(CMAKE_ASM_COMPILER clang-${llvm})
foreach(language C CXX ASM)
    set(CMAKE_${language}_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
endforeach()
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
# lld's own import libraries (comctl32's delay load) and archiver.
set(CMAKE_DLLTOOL llvm-dlltool-${llvm})
set(CMAKE_AR llvm-ar-${llvm})
set(CMAKE_RANLIB llvm-ranlib-${llvm})

# The runtime: mingw-w64's C runtime, compiler-rt's builtins, libunwind and libc++, compiled
# with the control-flow guard by runtime/build.sh, in place of Debian's, which GCC built
# without the guard. Its folder is a sysroot (the C runtime, libc++'s headers and libraries)
# and a clang resource directory (builtins). runtime/build.sh builds what its cache lacks and
# prints the folder: once a configure (CMake reads this file more than once), and handed to
# CMake's checks, which read it again. DIENSTE_RUNTIME tells the project's CMake files that the
# runtime is the project's own (its load configuration in libmingw32.a).
get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
get_property(runtime GLOBAL PROPERTY DIENSTE_RUNTIME)
if(in_try_compile)
    set(runtime "${DIENSTE_RUNTIME}")
elseif(NOT runtime)
    execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../runtime/build.sh"
                    OUTPUT_VARIABLE runtime RESULT_VARIABLE status
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "runtime/build.sh failed: the Windows build's runtime is not built")
    endif()
    set_property(GLOBAL PROPERTY DIENSTE_RUNTIME "${runtime}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DIENSTE_RUNTIME)
# The runtime's headers under a fixed name in what the objects keep of their paths: the cache
# lies in the user's home.
set(runtime_compile "--sysroot=${runtime} -resource-dir=${runtime}/clang")
set(runtime_prefix_map "-ffile-prefix-map=${runtime}=/dienste-runtime")
foreach(language C CXX ASM)
    set(CMAKE_${language}_FLAGS_INIT "${runtime_compile} ${runtime_prefix_map}")
endforeach()
string(APPEND CMAKE_CXX_FLAGS_INIT " -stdlib=libc++")
set(runtime_link "${runtime_compile} -stdlib=libc++ -rtlib=compiler-rt -unwindlib=libunwind")
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld --ld-path=/usr/bin/ld.lld-${llvm} ${runtime_link}")
endforeach()
# A build folder keeps the flags it was first configured with: where the runtime's key has
# changed since (another version, a changed build file), its flags name the new folder; a
# folder configured before the runtime was the project's own (against libstdc++) takes the
# flags above.
foreach(flags C_FLAGS CXX_FLAGS ASM_FLAGS EXE_LINKER_FLAGS SHARED_LINKER_FLAGS MODULE_LINKER_FLAGS)
    if(NOT DEFINED CACHE{CMAKE_${flags}})
        continue()
    endif()
    if(NOT DEFINED CACHE{DIENSTE_RUNTIME})
        set_property(CACHE CMAKE_${flags} PROPERTY VALUE "${CMAKE_${flags}_INIT}")
    elseif(NOT "$CACHE{DIENSTE_RUNTIME}" STREQUAL "${runtime}")
        string(REPLACE "$CACHE{DIENSTE_RUNTIME}" "${runtime}" value "$CACHE{CMAKE_${flags}}")
        set_property(CACHE CMAKE_${flags} PROPERTY VALUE "${value}")
    endif()
endforeach()
set(DIENSTE_RUNTIME "${runtime}" CACHE INTERNAL "The runtime's folder (runtime/build.sh)")
