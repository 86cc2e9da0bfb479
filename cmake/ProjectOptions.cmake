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

# The start-up layout of the desktop program (binary/vela-desktop/CMakeLists.txt): every function in a section of
# its own, so that the linker can place the ones the start runs side by side. Needs a linker that takes an ordering
# of symbols and packs relative relocations (LLD 15 or later); sanitized builds and other compilers than GCC keep
# the default layout.
find_program(VELA_ORDERING_LINKER NAMES ld.lld-16 ld.lld-17 ld.lld-18 ld.lld-15)
if(VELA_ORDERING_LINKER AND NOT VELA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(VELA_STARTUP_LAYOUT ON)
    add_compile_options(-ffunction-sections)
else()
    set(VELA_STARTUP_LAYOUT OFF)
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
