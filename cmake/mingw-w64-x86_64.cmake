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
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld --ld-path=/usr/bin/ld.lld-19 ${runtime_link}")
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
