# Read by cpack (CPACK_PROJECT_CONFIG_FILE) before it packs. The zip's entries would carry the
# files' own times (build time, checkout time) and so differ between two builds of one commit;
# cpack gives every entry the time in SOURCE_DATE_EPOCH instead. Unless the caller set it, that
# is the time of the checked-out commit, or where there is no git checkout a fixed date.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    execute_process(COMMAND git log -1 --format=%ct
                    WORKING_DIRECTORY "${CPACK_DIENSTE_SOURCE_DIR}"
                    RESULT_VARIABLE git_result OUTPUT_VARIABLE commit_time ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT git_result EQUAL 0 OR NOT commit_time MATCHES "^[0-9]+$")
        set(commit_time 1767225600) # 2026-01-01 00:00 UTC
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
endif()
# A zip keeps local time beside the UTC one: the same local time wherever it is packed.
set(ENV{TZ} UTC0)
message(STATUS "Times of the package's entries: SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH}")
