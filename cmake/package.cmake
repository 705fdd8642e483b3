# The package for a Windows user without a compiler: `cpack -G ZIP` in the build folder makes
# dienste-<version>-win64.zip with dienste.exe, LIESMICH.txt and LICENSE.txt, and its SHA-256
# beside it (dienste-<version>-win64.zip.sha256, in the format `sha256sum -c` reads). The
# README is the developers' and stays out.
install(TARGETS dienste RUNTIME DESTINATION .)
# LIESMICH.txt is stored as Notepad reads it (Windows-1252, CR LF; .gitattributes keeps git from
# converting it). LICENSE gets CR LF line ends, whatever the checkout gave it.
configure_file("${PROJECT_SOURCE_DIR}/LICENSE" LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES "${PROJECT_SOURCE_DIR}/LIESMICH.txt" "${PROJECT_BINARY_DIR}/LICENSE.txt"
        DESTINATION .)
# Nothing else is installed: GoogleTest is built with INSTALL_GTEST off, the test helpers
# have no install rule.

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME dienste)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "dienste-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Two builds of one commit give the same zip: fixed entry times (set when cpack runs, so that
# they follow a new commit without a new configure), entries in sorted order, owner root where
# CMake allows it (4.3 on; before, the entries carry the uid and gid of whoever runs cpack).
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/package_times.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/package_order.cmake")
# The program that scripts/sign.sh has signed, where it names one, in place of the built one.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/package_program.cmake")
set(CPACK_DIENSTE_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_ARCHIVE_UID 0)
set(CPACK_ARCHIVE_GID 0)
include(CPack)
