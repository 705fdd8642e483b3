# dienste.exe runs elevated from wherever it was unpacked, a Downloads folder say: it takes no
# DLL from its own folder, and it is hardened as far as each toolchain allows. Included for
# the Windows builds, after the target dienste is defined.

if(MSVC)
    # Written to Microsoft's documentation and not yet run: no MSVC build has been made here.
    # Control-flow guard; the CET shadow-stack flag; the loader takes the static imports
    # from System32 alone (LOAD_LIBRARY_SEARCH_SYSTEM32); comctl32 is loaded at its first
    # call, after WinMain has restricted the search. /GS is the compiler's default.
    target_compile_options(dienste PRIVATE /guard:cf /GS)
    target_link_options(dienste PRIVATE /guard:cf /CETCOMPAT /DEPENDENTLOADFLAG:0x800
                        /DELAYLOAD:comctl32.dll)
    target_link_libraries(dienste PRIVATE comctl32 delayimp)
    return()
endif()

# comctl32 through a delay-import library: loaded at the first call of InitCommonControlsEx,
# from the manifest's version 6, once the search is restricted. A static import would load it,
# and what it loads in turn, before the program's first instruction.
if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "dlltool (binutils of the MinGW toolchain) is needed for the "
                        "delay-import library of comctl32.dll")
endif()
set(comctl32_delay "${PROJECT_BINARY_DIR}/libcomctl32_delay.a")
add_custom_command(OUTPUT "${comctl32_delay}"
    COMMAND "${CMAKE_DLLTOOL}" --input-def "${CMAKE_SOURCE_DIR}/app/comctl32.def"
            --dllname comctl32.dll --output-delaylib "${comctl32_delay}"
    DEPENDS "${CMAKE_SOURCE_DIR}/app/comctl32.def"
    COMMENT "Delay-import library of comctl32.dll")
add_custom_target(comctl32_delay DEPENDS "${comctl32_delay}")
add_dependencies(dienste comctl32_delay)
target_link_libraries(dienste PRIVATE "${comctl32_delay}")

# The program's own entry point restricts the DLL search and seeds the stack protector's
# guard before the C runtime and the constructors of the linked libraries run
# (app/entry.cpp, which is itself not protected: the guard changes in there).
target_sources(dienste PRIVATE app/entry.cpp)
set_source_files_properties(app/entry.cpp PROPERTIES COMPILE_OPTIONS -fno-stack-protector)
target_link_options(dienste PRIVATE -Wl,-e,DiensteEntry)

# The stack protector (libssp, linked in statically) and the C library's checked string
# functions where the size of the destination is known (with optimisation only).
target_compile_options(dienste PRIVATE -fstack-protector-strong)
target_compile_definitions(dienste PRIVATE _FORTIFY_SOURCE=2)
target_link_options(dienste PRIVATE -fstack-protector-strong)
