/*
 * Loads the Markdown parser's functions at run time into a table of pointers. The first
 * `cmark_library()` call runs `load_cmark` inside a static initialiser, and the outcome is kept
 * for the life of the process, so a failed load is not tried again. On success the table is also
 * copied to `detail::loaded_cmark`, which `cmark()` reads directly. Callers must therefore have
 * had a successful `cmark_library()` before they use `cmark()`.
 */
#include "markdown/cmark_library.hpp"

#include <platform/base/loaded_library.hpp>

#include <string>
#include <type_traits>

namespace vela_notebook::markdown {

// Initialised at compile time to null pointers, so no start-up code can run later and overwrite a
// loaded table. It stays null when loading fails, which is what the assertion in `cmark()` tests
// for.
constinit CmarkLibrary detail::loaded_cmark {};

namespace {

    // The extensions' library, by the name it answers to at run time (its SONAME); the parser's own comes with it.
    constexpr char const* extensions_library = "libcmark-gfm-extensions.so." CMARK_GFM_VERSION_STRING;

    // What the first call found, never destroyed: a render on another thread as the process ends still finds it.
    using Loaded = platform::base::LoadedTable<CmarkLibrary>;

    // With a trivial destructor, the static in `loaded()` has nothing to run at exit and stays
    // readable until the process is gone.
    static_assert(std::is_trivially_destructible_v<Loaded>, "the loaded library outlives every static destructor");

    Loaded load_cmark()
    {
        // Never closed: the registered extensions live as long as the process.
        auto handle = platform::base::load_library(extensions_library);
        if (handle.is_error())
            return Loaded::failed(std::string("fail to load ") + extensions_library + ": " + handle.error().message);
        Loaded loaded;
        auto& library = loaded.table;
        // The parser's functions are looked up through the extensions' handle as well, which
        // relies on the lookup reaching the libraries it depends on.
        platform::base::SymbolLoader symbols(handle.value());
        // Each line ties a field to its exported name. A field added to `CmarkLibrary` needs a
        // line here too; without one it stays null while the load still counts as successful.
        symbols.load(library.find_syntax_extension, "cmark_find_syntax_extension");
        symbols.load(library.gfm_core_extensions_ensure_registered, "cmark_gfm_core_extensions_ensure_registered");
        symbols.load(library.iter_free, "cmark_iter_free");
        symbols.load(library.iter_get_node, "cmark_iter_get_node");
        symbols.load(library.iter_new, "cmark_iter_new");
        symbols.load(library.iter_next, "cmark_iter_next");
        symbols.load(library.node_append_child, "cmark_node_append_child");
        symbols.load(library.node_first_child, "cmark_node_first_child");
        symbols.load(library.node_free, "cmark_node_free");
        symbols.load(library.node_get_end_column, "cmark_node_get_end_column");
        symbols.load(library.node_get_end_line, "cmark_node_get_end_line");
        symbols.load(library.node_get_fence_info, "cmark_node_get_fence_info");
        symbols.load(library.node_get_literal, "cmark_node_get_literal");
        symbols.load(library.node_get_start_column, "cmark_node_get_start_column");
        symbols.load(library.node_get_start_line, "cmark_node_get_start_line");
        symbols.load(library.node_get_type, "cmark_node_get_type");
        symbols.load(library.node_get_url, "cmark_node_get_url");
        symbols.load(library.node_insert_after, "cmark_node_insert_after");
        symbols.load(library.node_insert_before, "cmark_node_insert_before");
        symbols.load(library.node_new_with_mem, "cmark_node_new_with_mem");
        symbols.load(library.node_next, "cmark_node_next");
        symbols.load(library.node_parent, "cmark_node_parent");
        symbols.load(library.node_previous, "cmark_node_previous");
        symbols.load(library.node_replace, "cmark_node_replace");
        symbols.load(library.node_set_literal, "cmark_node_set_literal");
        symbols.load(library.node_set_on_enter, "cmark_node_set_on_enter");
        symbols.load(library.node_set_on_exit, "cmark_node_set_on_exit");
        symbols.load(library.node_set_title, "cmark_node_set_title");
        symbols.load(library.node_set_url, "cmark_node_set_url");
        symbols.load(library.node_unlink, "cmark_node_unlink");
        symbols.load(library.parser_attach_syntax_extension, "cmark_parser_attach_syntax_extension");
        symbols.load(library.parser_feed, "cmark_parser_feed");
        symbols.load(library.parser_finish, "cmark_parser_finish");
        symbols.load(library.parser_free, "cmark_parser_free");
        symbols.load(library.parser_get_syntax_extensions, "cmark_parser_get_syntax_extensions");
        symbols.load(library.parser_new_with_mem, "cmark_parser_new_with_mem");
        symbols.load(library.render_html, "cmark_render_html");
        // Checked once after all lookups, so a table with gaps is never marked as loaded.
        if (!symbols.missing().empty())
            return Loaded::failed(std::string(extensions_library) + " has no " + symbols.missing());
        loaded.ok = true;
        return loaded;
    }

    Loaded const& loaded()
    {
        // The language runs this initialiser once; other threads arriving meanwhile wait for it to
        // finish.
        static Loaded const loaded = [] {
            auto found = load_cmark();
            // Published inside the initialiser and only on success. A thread that gets past the
            // static's initialisation is sure to see the copy, so later reads need no lock.
            if (found.ok)
                detail::loaded_cmark = found.table;
            return found;
        }();
        return loaded;
    }

} // namespace

platform::base::Result<CmarkLibrary const*> cmark_library()
{
    return loaded().result();
}

} // namespace vela_notebook::markdown
