#include "oniguruma.hpp"

#include <platform/base/loaded_library.hpp>

#include <dlfcn.h>

#include <string>

namespace platform::highlight::detail::oniguruma {

namespace {

    constexpr char const* library_name = "libonig.so.5";

    // How much a search may backtrack in all, over every position it tries; the engine bounds each position's
    // attempt by default, never the whole search. A search that reaches it gives up, which the highlighter takes for
    // no match. Older libraries without the setting keep their default.
    constexpr unsigned long search_retry_limit = 50'000'000;

    void bound_searches(void* library)
    {
        using SetLimit = int (*)(unsigned long);
        // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
        auto const set_limit = reinterpret_cast<SetLimit>(dlsym(library, "onig_set_retry_limit_in_search"));
        if (set_limit != nullptr)
            set_limit(search_retry_limit);
    }

    Result<Api const*> load_uncached()
    {
        // Never closed: compiled patterns and the engine's global tables live as long as the process.
        auto loaded = base::load_library(library_name);
        if (loaded.is_error())
            return Error { std::string("fail to load the Oniguruma library ") + library_name + ": "
                + loaded.error().message };
        void* const library = loaded.value();
        static Api api;
        base::SymbolLoader loader(library);
        loader.load(api.initialize, "onig_initialize");
        loader.load(api.new_regex, "onig_new");
        loader.load(api.free, "onig_free");
        loader.load(api.search, "onig_search");
        loader.load(api.match, "onig_match");
        loader.load(api.region_new, "onig_region_new");
        loader.load(api.region_free, "onig_region_free");
        loader.load(api.error_code_to_str, "onig_error_code_to_str");
        loader.load(api.version, "onig_version");
        // Data symbols: the encoding is an object, the default syntax a pointer variable read once here (nothing in
        // the process changes it).
        api.encoding_utf8 = static_cast<OnigEncoding>(loader.find("OnigEncodingUTF8"));
        auto* const default_syntax = static_cast<OnigSyntaxType**>(loader.find("OnigDefaultSyntax"));
        if (!loader.missing().empty())
            return Error { std::string("fail to load the Oniguruma library ") + library_name + ": missing symbol "
                + loader.missing() };
        api.default_syntax = *default_syntax;
        OnigEncoding encodings[] = { api.encoding_utf8 };
        if (int const code = api.initialize(encodings, 1); code != ONIG_NORMAL)
            return Error { std::string("fail to initialise the Oniguruma library: error ") + std::to_string(code) };
        bound_searches(library);
        return &api;
    }

} // namespace

Result<Api const*> load()
{
    // A function-local static is initialised exactly once, with other threads waiting for it. It is never destroyed:
    // pattern caches held by statics free their compiled patterns through it as the process exits, after the
    // statics made later than theirs are gone.
    static Result<Api const*> const* const loaded = new Result<Api const*>(load_uncached());
    return *loaded;
}

int compile(Api const& api, OnigRegex& regex, std::string_view pattern, bool ascii, OnigErrorInfo& error)
{
    constexpr OnigOptionType ascii_options = ONIG_OPTION_WORD_IS_ASCII | ONIG_OPTION_DIGIT_IS_ASCII
        | ONIG_OPTION_SPACE_IS_ASCII | ONIG_OPTION_POSIX_IS_ASCII;
    auto const* begin = reinterpret_cast<OnigUChar const*>(pattern.data());
    int const code = api.new_regex(&regex, begin, begin + pattern.size(),
        ONIG_OPTION_CAPTURE_GROUP | (ascii ? ascii_options : ONIG_OPTION_NONE), api.encoding_utf8, api.default_syntax,
        &error);
    if (code != ONIG_NORMAL)
        regex = nullptr;
    return code;
}

} // namespace platform::highlight::detail::oniguruma
