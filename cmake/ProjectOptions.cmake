# Compiler settings shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# Warnings every project target compiles with.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(VELA_WERROR)
    target_compile_options(project_warnings INTERFACE -Werror)
endif()
# GCC 12's optimiser reports overlapping copies inside the standard library's string code where none can happen (a
# false positive fixed in GCC 13); for that compiler only, -Wrestrict stays quiet.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
    AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(project_warnings INTERFACE -Wno-restrict)
endif()

# Sanitizers, linked by every project target unless it opts out (a test around a runtime that cannot run under
# them). Kept as a target rather than global flags so that such an opt-out builds cleanly.
add_library(project_sanitizers INTERFACE)
if(VELA_SANITIZE)
    target_compile_options(project_sanitizers INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(project_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

# Where the pinned npm packages are installed (scripts/setup).
set(PROJECT_NPM_MODULES_DIR "${CMAKE_SOURCE_DIR}/third_party/npm/node_modules")
