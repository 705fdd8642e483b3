# The program over the headless peer and the simulated service manager, and the unit tests
# over it. Tied to no platform: the Windows build makes unit_tests.exe beside dienste.exe.
# No unit of this library includes <windows.h>; services/native/windows_api.h refuses to
# meet it.

set(EMBEDDED "${CMAKE_BINARY_DIR}/embedded_form.cpp")
add_custom_command(OUTPUT "${EMBEDDED}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/res/dienste.form
            -DNAME=TFRMDIENSTE -DOUTPUT=${EMBEDDED}
            -P ${CMAKE_SOURCE_DIR}/forms/headless/embed_resource.cmake
    DEPENDS res/dienste.form forms/headless/embed_resource.cmake)

add_library(dienste_native STATIC ${PROGRAM_SOURCES} ${FORMS_SOURCES}
    forms/headless/peer_headless.cpp
    "${EMBEDDED}"
    tests/sim/sim_scm.cpp
    tests/sim/sim_files.cpp)
target_include_directories(dienste_native PUBLIC
    forms forms/headless services/native tests/sim ui services)

if(NOT GTest_FOUND)
    message(STATUS "GoogleTest not found and GOOGLETEST_SOURCE_DIR names no source tree: "
                   "no unit_tests")
    return()
endif()

enable_testing()
file(GLOB UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
# The smoke test's judgement (tests/smoke/service_rows.*) is tied to no platform: tested here.
add_executable(unit_tests ${UNIT_TEST_SOURCES} tests/smoke/service_rows.cpp)
target_include_directories(unit_tests PRIVATE tests/smoke)
target_link_libraries(unit_tests PRIVATE dienste_native GTest::gtest GTest::gtest_main)
# Every test unit includes GoogleTest's header, which takes about half of its compile time.
target_precompile_headers(unit_tests PRIVATE <gtest/gtest.h>)
if(WIN32 AND NOT MSVC)
    # The Windows build is made for a release dienste.exe (-O3); its unit tests need no
    # more than -O1, which compiles GoogleTest in 60 % of the time of -O3 and links the
    # tests in a tenth of the time of -O0. The library is compiled as one unit, in a third
    # of the time; the program's sources are still compiled one by one for dienste.exe.
    # (gtest and gtest_main are targets only where GoogleTest is built from its sources.)
    foreach(target dienste_native unit_tests gtest gtest_main)
        if(TARGET ${target})
            target_compile_options(${target} PRIVATE -O1)
        endif()
    endforeach()
    set_target_properties(dienste_native PROPERTIES UNITY_BUILD ON)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O2 reports a false overlap inside std::string's operator+, which the
    # tests use to build expected lines.
    target_compile_options(unit_tests PRIVATE -Wno-restrict)
endif()

if(CMAKE_CROSSCOMPILING)
    # One test: every start of a program under the emulator (Wine) costs a second or more.
    # The emulator comes from CMAKE_CROSSCOMPILING_EMULATOR (the mingw-w64 toolchain file
    # sets Wine where it is installed).
    add_test(NAME unit_tests COMMAND unit_tests)
else()
    include(GoogleTest)
    set(test_properties "")
    if(WIN32)
        # On Windows "c:\dienste.txt" is one file for every test process, not one in each
        # test's own folder, and every test with a TempDir (test_support.h) moves it aside
        # and back, not only those that save. Rather than a list of them that could miss
        # one, every test takes turns.
        set(test_properties PROPERTIES RESOURCE_LOCK listing_file)
    endif()
    gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60 ${test_properties})
endif()
