# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) after the install rules have staged the package's
# files, before it packs them. Where DIENSTE_PACKAGE_PROGRAM names a dienste.exe (scripts/sign.sh
# names the one it has signed), that one takes the built one's place: the package is made the
# same way, entries, order and times alike, around another program. Unset, nothing changes.
if(NOT "$ENV{DIENSTE_PACKAGE_PROGRAM}" STREQUAL "")
    set(staged "${CPACK_TEMPORARY_DIRECTORY}/dienste.exe")
    if(NOT EXISTS "${staged}")
        message(FATAL_ERROR "No dienste.exe staged at ${staged} to put "
                            "$ENV{DIENSTE_PACKAGE_PROGRAM} in its place")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E copy "$ENV{DIENSTE_PACKAGE_PROGRAM}" "${staged}"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "$ENV{DIENSTE_PACKAGE_PROGRAM} could not take the built "
                            "dienste.exe's place: ${result}")
    endif()
    message(STATUS "Packed in place of the built dienste.exe: $ENV{DIENSTE_PACKAGE_PROGRAM}")
endif()
