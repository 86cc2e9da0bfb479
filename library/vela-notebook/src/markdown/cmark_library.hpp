#pragma once

#include <platform/base/result.hpp>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cmark-gfm_version.h>

#include <cassert>

namespace vela_notebook::markdown {

/// The functions of the Markdown parser and its core extensions that the renderer calls, as loaded from the
/// libraries.
struct CmarkLibrary {
    decltype(&::cmark_find_syntax_extension) find_syntax_extension = nullptr;
    decltype(&::cmark_gfm_core_extensions_ensure_registered) gfm_core_extensions_ensure_registered = nullptr;
    decltype(&::cmark_iter_free) iter_free = nullptr;
    decltype(&::cmark_iter_get_node) iter_get_node = nullptr;
    decltype(&::cmark_iter_new) iter_new = nullptr;
    decltype(&::cmark_iter_next) iter_next = nullptr;
    decltype(&::cmark_node_append_child) node_append_child = nullptr;
    decltype(&::cmark_node_first_child) node_first_child = nullptr;
    decltype(&::cmark_node_free) node_free = nullptr;
    decltype(&::cmark_node_get_end_column) node_get_end_column = nullptr;
    decltype(&::cmark_node_get_end_line) node_get_end_line = nullptr;
    decltype(&::cmark_node_get_fence_info) node_get_fence_info = nullptr;
    decltype(&::cmark_node_get_literal) node_get_literal = nullptr;
    decltype(&::cmark_node_get_start_column) node_get_start_column = nullptr;
    decltype(&::cmark_node_get_start_line) node_get_start_line = nullptr;
    decltype(&::cmark_node_get_type) node_get_type = nullptr;
    decltype(&::cmark_node_get_url) node_get_url = nullptr;
    decltype(&::cmark_node_insert_after) node_insert_after = nullptr;
    decltype(&::cmark_node_insert_before) node_insert_before = nullptr;
    decltype(&::cmark_node_new_with_mem) node_new_with_mem = nullptr;
    decltype(&::cmark_node_next) node_next = nullptr;
    decltype(&::cmark_node_parent) node_parent = nullptr;
    decltype(&::cmark_node_previous) node_previous = nullptr;
    decltype(&::cmark_node_replace) node_replace = nullptr;
    decltype(&::cmark_node_set_literal) node_set_literal = nullptr;
    decltype(&::cmark_node_set_on_enter) node_set_on_enter = nullptr;
    decltype(&::cmark_node_set_on_exit) node_set_on_exit = nullptr;
    decltype(&::cmark_node_set_title) node_set_title = nullptr;
    decltype(&::cmark_node_set_url) node_set_url = nullptr;
    decltype(&::cmark_node_unlink) node_unlink = nullptr;
    decltype(&::cmark_parser_attach_syntax_extension) parser_attach_syntax_extension = nullptr;
    decltype(&::cmark_parser_feed) parser_feed = nullptr;
    decltype(&::cmark_parser_finish) parser_finish = nullptr;
    decltype(&::cmark_parser_free) parser_free = nullptr;
    decltype(&::cmark_parser_get_syntax_extensions) parser_get_syntax_extensions = nullptr;
    decltype(&::cmark_parser_new_with_mem) parser_new_with_mem = nullptr;
    decltype(&::cmark_render_html) render_html = nullptr;
};

/// The parser's libraries, loaded at the first call instead of with the program (most starts render no Markdown
/// before the window shows), and shared by every later call; fails with the loader's reason, or names the function
/// the libraries lack.
[[nodiscard]] platform::base::Result<CmarkLibrary const*> cmark_library();

namespace detail {
    /// The functions as loaded, filled in once by the first `cmark_library()` that succeeds (before it returns, so
    /// that every caller it answered sees them); read directly, as a linked library's would be, by the renderer's
    /// many calls.
    extern constinit CmarkLibrary loaded_cmark;
} // namespace detail

/// The libraries loaded by an earlier `cmark_library()` that succeeded; asserts that there was one.
[[nodiscard]] inline CmarkLibrary const& cmark()
{
    assert(detail::loaded_cmark.render_html && "the Markdown libraries are used before they are loaded");
    return detail::loaded_cmark;
}

} // namespace vela_notebook::markdown
