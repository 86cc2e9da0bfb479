#include "platform/html/gumbo_library.hpp"

#include <platform/base/loaded_library.hpp>

#include <string>
#include <type_traits>

namespace platform::html {

constinit GumboLibrary detail::loaded_gumbo {};

namespace {

    // The name the build's parser answers to at run time (its SONAME).
    constexpr char const* gumbo_library_name = "libgumbo.so.1";

    // What the first call found, never destroyed: a parse on another thread as the process ends still finds it.
    using Loaded = base::LoadedTable<GumboLibrary>;

    static_assert(std::is_trivially_destructible_v<Loaded>, "the loaded library outlives every static destructor");

    Loaded load_gumbo()
    {
        // Never closed: parsed documents point into the library's own constants.
        auto handle = base::load_library(gumbo_library_name);
        if (handle.is_error())
            return Loaded::failed(std::string("fail to load ") + gumbo_library_name + ": " + handle.error().message);
        Loaded loaded;
        auto& library = loaded.table;
        base::SymbolLoader symbols(handle.value());
        symbols.load(library.parse_with_options, "gumbo_parse_with_options");
        symbols.load(library.destroy_output, "gumbo_destroy_output");
        symbols.load(library.get_attribute, "gumbo_get_attribute");
        symbols.load(library.normalized_tagname, "gumbo_normalized_tagname");
        symbols.load(library.tag_from_original_text, "gumbo_tag_from_original_text");
        symbols.load(library.normalize_svg_tagname, "gumbo_normalize_svg_tagname");
        library.default_options = static_cast<GumboOptions const*>(symbols.find("kGumboDefaultOptions"));
        if (!symbols.missing().empty())
            return Loaded::failed(std::string(gumbo_library_name) + " has no " + symbols.missing());
        loaded.ok = true;
        return loaded;
    }

    Loaded const& loaded()
    {
        static Loaded const loaded = [] {
            auto found = load_gumbo();
            if (found.ok)
                detail::loaded_gumbo = found.table;
            return found;
        }();
        return loaded;
    }

} // namespace

base::Result<GumboLibrary const*> gumbo_library()
{
    return loaded().result();
}

} // namespace platform::html
