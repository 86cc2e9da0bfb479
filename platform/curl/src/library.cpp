#include "platform/curl/library.hpp"

#include <platform/base/loaded_library.hpp>

#include <string>
#include <type_traits>

namespace platform::curl {

namespace {

    // The name the build's libcurl answers to at run time (its SONAME).
    constexpr char const* curl_library = "libcurl.so.4";

    // What the first call found, never destroyed: objects with static storage that were made before the first call,
    // and are so destroyed after it would be, still clean their handles up.
    using Loaded = base::LoadedTable<Library>;

    Loaded load_curl()
    {
        // Never closed: libcurl's global state (TLS back end, resolver) lives as long as the process.
        auto handle = base::load_library(curl_library);
        if (handle.is_error())
            return Loaded::failed(std::string("fail to load ") + curl_library + ": " + handle.error().message);
        Loaded loaded;
        auto& library = loaded.table;
        base::SymbolLoader symbols(handle.value());
        symbols.load(library.easy_init, "curl_easy_init");
        symbols.load(library.easy_cleanup, "curl_easy_cleanup");
        symbols.load(library.easy_reset, "curl_easy_reset");
        symbols.load(library.easy_setopt, "curl_easy_setopt");
        symbols.load(library.easy_perform, "curl_easy_perform");
        symbols.load(library.easy_getinfo, "curl_easy_getinfo");
        symbols.load(library.easy_strerror, "curl_easy_strerror");
        symbols.load(library.share_init, "curl_share_init");
        symbols.load(library.share_setopt, "curl_share_setopt");
        symbols.load(library.share_cleanup, "curl_share_cleanup");
        symbols.load(library.share_strerror, "curl_share_strerror");
        symbols.load(library.slist_append, "curl_slist_append");
        symbols.load(library.slist_free_all, "curl_slist_free_all");
        symbols.load(library.url, "curl_url");
        symbols.load(library.url_cleanup, "curl_url_cleanup");
        symbols.load(library.url_set, "curl_url_set");
        symbols.load(library.url_get, "curl_url_get");
        symbols.load(library.url_strerror, "curl_url_strerror");
        symbols.load(library.free, "curl_free");
        decltype(&curl_global_init) global_init = nullptr;
        symbols.load(global_init, "curl_global_init");
        if (!symbols.missing().empty())
            return Loaded::failed(std::string(curl_library) + " has no " + symbols.missing());
        // Once for the process, before any other call into the library; easy_strerror names the failure.
        if (auto const code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
            return Loaded::failed(
                std::string("fail to initialise ") + curl_library + ": " + library.easy_strerror(code));
        loaded.ok = true;
        return loaded;
    }

    static_assert(std::is_trivially_destructible_v<Loaded>, "the loaded library outlives every static destructor");

} // namespace

base::Result<Library const*> library()
{
    static Loaded const loaded = load_curl();
    return loaded.result();
}

} // namespace platform::curl
