# dienste.exe runs elevated from wherever it was unpacked, a Downloads folder say: it takes no
# DLL from its own folder, and it is hardened as far as each toolchain allows. Included for
# the Windows builds, after the targets dienste_objects (the program's code) and dienste are
# defined. dienste_link_program(TARGET GUARD_ROUTINES) links another program of the same
# objects the same way (the control-flow guard's test build); DIENSTE_PROGRAM_START is what of
# runtime/ a program links itself beside the runtime.

if(MSVC)
    # Written to Microsoft's documentation and not yet run: no MSVC build has been made here.
    # Control-flow guard; the CET shadow-stack flag; the loader takes the static imports
    # from System32 alone (LOAD_LIBRARY_SEARCH_SYSTEM32); comctl32 is loaded at its first
    # call, after WinMain has restricted the search. /GS is the compiler's default.
    target_compile_options(dienste_objects PRIVATE /guard:cf /GS)
    target_link_options(dienste PRIVATE /guard:cf /CETCOMPAT /DEPENDENTLOADFLAG:0x800
                        /DELAYLOAD:comctl32.dll)
    target_link_libraries(dienste PRIVATE comctl32 delayimp)
    return()
endif()

# The program's own entry point restricts the DLL search and seeds the stack protector's
# guard before the C runtime and the constructors of the linked libraries run
# (app/entry.cpp, which is itself not protected: the guard changes in there). The guard and
# its failure are the program's own (app/stack_protector.cpp): no libssp.
target_sources(dienste_objects PRIVATE app/entry.cpp app/stack_protector.cpp)
set_source_files_properties(app/entry.cpp app/stack_protector.cpp PROPERTIES
                            COMPILE_OPTIONS -fno-stack-protector)
# The stack protector and the C library's checked string functions where the size of the
# destination is known (with optimisation only).
target_compile_options(dienste_objects PRIVATE -fstack-protector-strong)
target_compile_definitions(dienste_objects PRIVATE _FORTIFY_SOURCE=2)

# comctl32 is delay-loaded: loaded at the first call of InitCommonControlsEx, from the
# manifest's version 6, once the search is restricted. A static import would load it, and
# what it loads in turn, before the program's first instruction.
if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "dlltool (binutils of the MinGW toolchain, or LLVM's llvm-dlltool) is "
                        "needed for the import library of comctl32.dll")
endif()
set(comctl32_library "${PROJECT_BINARY_DIR}/libcomctl32_delay.a")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # lld writes the load configuration: the control-flow guard (every indirect call checked
    # against the image's table of functions, longjmp targets too), the static imports from
    # System32 alone (DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32), and the CET
    # shadow-stack compatible mark. The delay load is lld's own, from an import library:
    # the one of dlltool --output-delaylib leaves its delay IAT in read-only .rdata under lld.
    target_compile_options(dienste_objects PRIVATE -mguard=cf)
    set(dlltool_arguments -m i386:x86-64 -d "${CMAKE_SOURCE_DIR}/app/comctl32.def"
                          -l "${comctl32_library}")
    # What every program starts with: the load configuration, the guard routines and the
    # stack protector's guard that the load configuration's SecurityCookie names
    # (runtime/load_config.S, guard_routines.S, stack_guard.S). In libmingw32.a of the
    # project's own runtime (DIENSTE_RUNTIME, set by the toolchain file), where an object of
    # the link that defines the routines replaces them; brought by the program where another
    # runtime has no load configuration (mingw-w64 built without --enable-cfguard, Debian's).
    # Where one has, its own is kept, with its own routines and cookie (MSYS2's CLANG64): the
    # program brings only the guard, which its entry point seeds.
    if(DIENSTE_RUNTIME)
        set(DIENSTE_OWN_LOAD_CONFIG ON)
        set(DIENSTE_PROGRAM_START "")
    else()
        include(CheckCXXSourceCompiles)
        set(CMAKE_REQUIRED_LINK_OPTIONS -static)
        check_cxx_source_compiles(
            "extern \"C\" const char _load_config_used[];\nint main() { return _load_config_used[0]; }"
            DIENSTE_RUNTIME_HAS_LOAD_CONFIG)
        unset(CMAKE_REQUIRED_LINK_OPTIONS)
        set(DIENSTE_PROGRAM_START "${CMAKE_SOURCE_DIR}/runtime/stack_guard.S")
        if(DIENSTE_RUNTIME_HAS_LOAD_CONFIG)
            set(DIENSTE_OWN_LOAD_CONFIG OFF)
        else()
            set(DIENSTE_OWN_LOAD_CONFIG ON)
            list(APPEND DIENSTE_PROGRAM_START "${CMAKE_SOURCE_DIR}/runtime/load_config.S")
        endif()
    endif()
    enable_language(ASM)
else()
    # GCC and GNU ld: no control-flow guard, no load configuration, no CET mark; the stack
    # protector's guard, which the entry point seeds. The delay load from dlltool's
    # delay-import library.
    set(DIENSTE_PROGRAM_START "${CMAKE_SOURCE_DIR}/runtime/stack_guard.S")
    enable_language(ASM)
    set(dlltool_arguments --input-def "${CMAKE_SOURCE_DIR}/app/comctl32.def"
                          --dllname comctl32.dll --output-delaylib "${comctl32_library}")
endif()
add_custom_command(OUTPUT "${comctl32_library}"
    COMMAND "${CMAKE_DLLTOOL}" ${dlltool_arguments}
    DEPENDS "${CMAKE_SOURCE_DIR}/app/comctl32.def"
    COMMENT "Import library of comctl32.dll for its delay load")
add_custom_target(comctl32_library DEPENDS "${comctl32_library}")

function(dienste_link_program target guard_routines)
    add_dependencies(${target} comctl32_library)
    target_link_libraries(${target} PRIVATE "${comctl32_library}")
    # No -fstack-protector here: clang's driver would link libssp for it.
    target_link_options(${target} PRIVATE -Wl,-e,DiensteEntry)
    target_sources(${target} PRIVATE ${DIENSTE_PROGRAM_START})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # A linker warning (a guard table that cannot be written, say) fails the link. The
        # header's checksum too (-release), as GNU ld writes it: osslsigncode writes one when
        # it takes a signature off, which must give back the program byte for byte.
        # Sections that nothing references are left out (lld's COFF rule: only COMDAT
        # sections can go, so the C runtime's .CRT$X* tables, TLS callbacks and resources
        # stay); the guard table lists what stays.
        target_link_options(${target} PRIVATE -mguard=cf -Wl,--fatal-warnings
            -Wl,--delayload=comctl32.dll -Wl,-Xlink=-cetcompat
            -Wl,-Xlink=-dependentloadflag:0x800 -Wl,-Xlink=-release -Wl,--gc-sections)
        target_link_libraries(${target} PRIVATE delayimp)
        if(DIENSTE_OWN_LOAD_CONFIG)
            target_sources(${target} PRIVATE ${guard_routines})
        endif()
    endif()
endfunction()
dienste_link_program(dienste "${CMAKE_SOURCE_DIR}/runtime/guard_routines.S")
