# Every external library the project links, found once here. scripts/apt-packages.txt installs them.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
# libcurl is loaded at run time, on first use (platform/curl): its headers, not itself. The dependency tests link it.
add_library(curl_headers INTERFACE)
target_include_directories(curl_headers SYSTEM INTERFACE ${CURL_INCLUDE_DIRS})
target_link_libraries(curl_headers INTERFACE ${CMAKE_DL_LIBS})
find_package(ZLIB REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(GTest REQUIRED)

pkg_check_modules(TOMLPLUSPLUS REQUIRED IMPORTED_TARGET tomlplusplus)
# fmt and toml++ are built into the program from their headers instead of linked as shared libraries, which the
# loader would map and relocate at every start for the few of their functions the start calls: each library's
# out-of-line functions are compiled once, in cmake/libraries/, and every other source sees their declarations only
# (neither fmt::fmt's FMT_SHARED nor the pkg-config flags of toml++, which name the shared libraries). Their code then
# joins the program's own start-up layout.
get_target_property(fmt_include_dirs fmt::fmt INTERFACE_INCLUDE_DIRECTORIES)
add_library(fmt_static STATIC "${CMAKE_CURRENT_LIST_DIR}/libraries/fmt.cpp")
target_include_directories(fmt_static SYSTEM PUBLIC ${fmt_include_dirs})
add_library(tomlplusplus_static STATIC "${CMAKE_CURRENT_LIST_DIR}/libraries/tomlplusplus.cpp")
target_include_directories(tomlplusplus_static SYSTEM PUBLIC ${TOMLPLUSPLUS_INCLUDE_DIRS})
target_compile_definitions(tomlplusplus_static PUBLIC TOML_HEADER_ONLY=0)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(ONIGURUMA REQUIRED IMPORTED_TARGET oniguruma)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
# The HTML5 parser is loaded at run time, on its first parse (platform/html): its headers, not itself. The tests that
# read the parser's trees themselves link it.
add_library(gumbo_headers INTERFACE)
target_include_directories(gumbo_headers SYSTEM INTERFACE ${GUMBO_INCLUDE_DIRS})
target_link_libraries(gumbo_headers INTERFACE ${CMAKE_DL_LIBS})
pkg_check_modules(JAVASCRIPTCORE REQUIRED IMPORTED_TARGET javascriptcoregtk-4.1)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
# librsvg is loaded at run time, on first use (platform/typst): its headers and the libraries they name, not itself.
add_library(rsvg_headers INTERFACE)
target_include_directories(rsvg_headers SYSTEM INTERFACE ${RSVG_INCLUDE_DIRS})
set(rsvg_dependencies ${RSVG_LINK_LIBRARIES})
list(FILTER rsvg_dependencies EXCLUDE REGEX "librsvg")
target_link_libraries(rsvg_headers INTERFACE ${rsvg_dependencies} ${CMAKE_DL_LIBS})

# The web view's pkg-config file asks for --export-dynamic, for programs whose GTK signal handlers are found by name at
# run time; none of ours is. Exported, every symbol of a program would join the dynamic symbol table that the loader
# searches for each library's references as the program starts (a program of ours then starts slower and keeps those
# tables in memory).
get_target_property(webkitgtk_link_options PkgConfig::WEBKITGTK INTERFACE_LINK_OPTIONS)
if(webkitgtk_link_options)
    list(REMOVE_ITEM webkitgtk_link_options "-Wl,--export-dynamic")
    set_target_properties(PkgConfig::WEBKITGTK PROPERTIES INTERFACE_LINK_OPTIONS "${webkitgtk_link_options}")
endif()

# cmark-gfm ships no pkg-config file for its extensions; both libraries sit in the default paths.
find_library(CMARK_GFM_LIBRARY cmark-gfm REQUIRED)
find_library(CMARK_GFM_EXTENSIONS_LIBRARY cmark-gfm-extensions REQUIRED)
add_library(cmark_gfm INTERFACE)
target_link_libraries(cmark_gfm INTERFACE ${CMARK_GFM_EXTENSIONS_LIBRARY} ${CMARK_GFM_LIBRARY})
# The renderer loads them at run time, on its first render (vela-notebook's markdown): their headers, not themselves.
# The dependency tests and the Markdown benchmark link them.
add_library(cmark_gfm_headers INTERFACE)
target_link_libraries(cmark_gfm_headers INTERFACE ${CMAKE_DL_LIBS})

# Header-only libraries.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(asio INTERFACE)
target_include_directories(asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(asio INTERFACE Threads::Threads)

# Debian builds cpp-httplib as a shared library with TLS and compression enabled; its header alone declares the
# classes but defines nothing, and must see the same feature macros as the library was built with.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(httplib INTERFACE)
target_link_libraries(httplib INTERFACE PkgConfig::CPP_HTTPLIB Threads::Threads)

find_program(NODE_EXECUTABLE node REQUIRED)

# The paths of this build (source tree, npm packages, node) in one generated header, project_paths.hpp.
set(PROJECT_GENERATED_INCLUDE_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_SOURCE_DIR}/cmake/project_paths.hpp.in" "${PROJECT_GENERATED_INCLUDE_DIR}/project_paths.hpp" @ONLY)
find_program(XVFB_RUN_EXECUTABLE xvfb-run)
