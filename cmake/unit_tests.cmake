# The program over the headless peer and the simulated service manager, and the unit tests
# over it. Tied to no platform: the Windows build makes unit_tests.exe beside dienste.exe.
# No unit of this library includes <windows.h>; services/headless/windows_api.h refuses to
# meet it.

set(EMBEDDED "${CMAKE_BINARY_DIR}/embedded_form.cpp")
add_custom_command(OUTPUT "${EMBEDDED}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/res/dienste.form
            -DNAME=TFRMDIENSTE -DOUTPUT=${EMBEDDED}
            -P ${CMAKE_SOURCE_DIR}/forms/headless/embed_resource.cmake
    DEPENDS res/dienste.form forms/headless/embed_resource.cmake)

add_library(dienste_headless STATIC ${PROGRAM_SOURCES} ${FORMS_SOURCES}
    forms/headless/peer_headless.cpp
    "${EMBEDDED}"
    tests/sim/sim_scm.cpp
    tests/sim/sim_files.cpp)
target_include_directories(dienste_headless PUBLIC
    forms forms/headless services/headless tests/sim ui)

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
target_link_libraries(unit_tests PRIVATE dienste_headless GTest::gtest GTest::gtest_main)
# Every test unit includes GoogleTest's header, which takes about half of its compile time.
target_precompile_headers(unit_tests PRIVATE <gtest/gtest.h>)
if(WIN32 AND NOT MSVC)
    # The Windows build is made for a release dienste.exe (-O3); its unit tests need no
    # more than -O1, which compiles GoogleTest in 60 % of the time of -O3 and links the
    # tests in a tenth of the time of -O0. The library is compiled as one unit, in a third
    # of the time; the program's sources are still compiled one by one for dienste.exe.
    # (gtest and gtest_main are targets only where GoogleTest is built from its sources.)
    foreach(target dienste_headless unit_tests gtest gtest_main)
        if(TARGET ${target})
            target_compile_options(${target} PRIVATE -O1)
        endif()
    endforeach()
    set_target_properties(dienste_headless PROPERTIES UNITY_BUILD ON)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O2 reports a false overlap inside std::string's operator+, which the
    # tests use to build expected lines.
    target_compile_options(unit_tests PRIVATE -Wno-restrict)
endif()

if(CMAKE_CROSSCOMPILING)
    # One test per GoogleTest suite, so that a failure shows its own suite's lines: one per test
    # would start the emulator (Wine, CMAKE_CROSSCOMPILING_EMULATOR) hundreds of times, and
    # gtest_discover_tests would run unit_tests.exe at build time, which the build machine
    # cannot. The suites are read from the test sources: TEST, TEST_F and TEST_P at a line's
    # start (a parameterised suite's tests are PREFIX/Suite.Name/N).
    set(suites "")
    foreach(source ${UNIT_TEST_SOURCES})
        file(STRINGS "${source}" declarations REGEX "^TEST(_F|_P)?\\(")
        foreach(declaration ${declarations})
            string(REGEX REPLACE "^TEST(_F|_P)?\\(([A-Za-z0-9_]+),.*" "\\2" suite "${declaration}")
            list(APPEND suites "${suite}")
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES suites)
    set(every_suite "")
    foreach(suite ${suites})
        add_test(NAME unit_tests.${suite} COMMAND unit_tests "--gtest_filter=${suite}.*:*/${suite}.*")
        list(APPEND every_suite "${suite}.*" "*/${suite}.*")
    endforeach()
    # No test outside those suites: a declaration the reading above missed fails here.
    list(JOIN every_suite ":" every_suite)
    add_test(NAME unit_tests.none_outside_the_suites COMMAND unit_tests "--gtest_filter=-${every_suite}")
    set_tests_properties(unit_tests.none_outside_the_suites PROPERTIES
                         PASS_REGULAR_EXPRESSION "Running 0 tests from 0 test suites")
    list(TRANSFORM suites PREPEND unit_tests.)
    # A suite that ran no test was not found by its filter; every test's TempDir moves
    # c:\dienste.txt of the one Wine prefix aside and back (test_support.h): one at a time.
    set_tests_properties(${suites} PROPERTIES FAIL_REGULAR_EXPRESSION "Running 0 tests"
                         RESOURCE_LOCK listing_file)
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
