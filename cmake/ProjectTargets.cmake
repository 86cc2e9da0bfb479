# project_library(<target> LABEL <label> [PUBLIC deps...] [PRIVATE deps...] [TEST_DEPS deps...] [TEST_LOCK <name>]
#                 [NO_SANITIZE])
#
# Declares the library of the current folder: sources are src/**/*.cpp, public headers live in include/, tests are
# tests/**/*_test.cpp built into one GoogleTest executable `<target>_tests` whose cases CTest runs under <label>.
# A folder without sources yet is an interface library, so its headers are usable before its first source file.
# NO_SANITIZE builds the library and its tests without sanitizers: for code around a runtime that cannot run under
# them (a sanitized program may still link such a library). TEST_LOCK names a resource the tests hold while they run
# (CTest runs no two tests holding the same resource at once).
function(project_library target)
    cmake_parse_arguments(ARG "NO_SANITIZE" "LABEL;TEST_LOCK" "PUBLIC;PRIVATE;TEST_DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/src/*.c")
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC include PRIVATE src)
        target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE project_warnings ${ARG_PRIVATE})
        if(NOT ARG_NO_SANITIZE)
            target_link_libraries(${target} PRIVATE project_sanitizers)
        endif()
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE include)
        target_link_libraries(${target} INTERFACE ${ARG_PUBLIC} ${ARG_PRIVATE})
    endif()

    if(VELA_CHECK_HEADERS)
        project_header_check(${target})
    endif()

    if(NOT VELA_BUILD_TESTS)
        return()
    endif()
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp")
    if(NOT tests)
        return()
    endif()
    set(extra_options)
    if(ARG_NO_SANITIZE)
        set(extra_options NO_SANITIZE)
    endif()
    if(ARG_TEST_LOCK)
        list(APPEND extra_options RESOURCE_LOCK ${ARG_TEST_LOCK})
    endif()
    project_test_executable(${target}_tests LABEL ${ARG_LABEL} SOURCES ${tests}
        DEPS ${target} ${ARG_TEST_DEPS} ${extra_options})
    target_include_directories(${target}_tests PRIVATE src tests)
endfunction()

# project_test_executable(<name> LABEL <label> SOURCES files... [DEPS deps...] [RESOURCE_LOCK <name>] [NO_SANITIZE])
#
# A GoogleTest executable whose cases are registered with CTest at test time (so building never runs them), with
# the shared test support (tests/support).
function(project_test_executable name)
    cmake_parse_arguments(ARG "NO_SANITIZE" "LABEL;RESOURCE_LOCK" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE project_warnings test_support ${ARG_DEPS} GTest::gtest GTest::gmock
        GTest::gtest_main)
    if(NOT ARG_NO_SANITIZE)
        target_link_libraries(${name} PRIVATE project_sanitizers)
    endif()
    target_include_directories(${name} PRIVATE "${PROJECT_GENERATED_INCLUDE_DIR}")
    # Third-party runtimes keep caches for the life of the process; the suppressions keep leak reports to ours, also
    # when ctest runs outside scripts/test.
    set(lock)
    if(ARG_RESOURCE_LOCK)
        set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 300 ${lock}
        ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan-suppressions.txt:print_suppressions=0")
endfunction()

# project_header_check(<target>)
#
# Compiles each public header of <target> (include/**/*.hpp) on its own: one generated source per header that
# includes it and nothing else, built with the target's include paths and warnings. A header that leans on an include
# its users happened to make first fails here.
function(project_header_check target)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}/include"
        "${CMAKE_CURRENT_SOURCE_DIR}/include/*.hpp")
    if(NOT headers)
        return()
    endif()
    set(sources)
    foreach(header IN LISTS headers)
        set(source "${CMAKE_CURRENT_BINARY_DIR}/header_check/${header}.cpp")
        file(GENERATE OUTPUT "${source}" CONTENT "#include <${header}>\n")
        list(APPEND sources "${source}")
    endforeach()
    add_library(${target}_header_check OBJECT ${sources})
    target_link_libraries(${target}_header_check PRIVATE ${target} project_warnings)
endfunction()
