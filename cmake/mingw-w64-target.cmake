# What both cross toolchain files for 64-bit Windows share: the target, where its libraries
# and packages are found, and Wine to run its programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The target and the LLVM major version of the clang build, written in runtime/toolchain.env.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../runtime/toolchain.env" toolchain_settings
     REGEX "^[a-z_]+=")
foreach(setting IN LISTS toolchain_settings)
    string(REGEX MATCH "^([a-z_]+)=(.*)$" setting "${setting}")
    set(toolchain_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
set(TOOLCHAIN_PREFIX ${toolchain_triple})
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages (a GoogleTest config, say) only from the mingw root: the machine's own are Linux
# libraries.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the Windows test programs under Wine where it is installed.
find_program(WINE_PROGRAM NAMES wine)
if(WINE_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${WINE_PROGRAM}")
endif()
