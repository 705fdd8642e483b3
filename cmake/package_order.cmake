# Run by cpack (CPACK_POST_BUILD_SCRIPTS) after it has packed, before it copies the zip out and
# writes its SHA-256. cpack adds the files in the order the file system lists them, which is
# not the same on another machine; the zip is made anew from the same staged files in sorted
# order (file(GLOB) sorts), by CMake's own archive writer with the times package_times.cmake
# set in the environment.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "[.]zip$")
        file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE "${CPACK_TOPLEVEL_DIRECTORY}"
             "${CPACK_TEMPORARY_DIRECTORY}/*")
        execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${package}" --format=zip
                                -- ${entries}
                        WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}" RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${package} could not be made anew in sorted order: ${result}")
        endif()
    endif()
endforeach()
