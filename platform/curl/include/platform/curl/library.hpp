#pragma once

#include <platform/base/result.hpp>

#include <curl/curl.h>

namespace platform::curl {

/// The functions of libcurl that the project calls, as loaded from the library.
struct Library {
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_share_init) share_init = nullptr;
    decltype(&curl_share_setopt) share_setopt = nullptr;
    decltype(&curl_share_cleanup) share_cleanup = nullptr;
    decltype(&curl_share_strerror) share_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
    decltype(&curl_url_strerror) url_strerror = nullptr;
    decltype(&curl_free) free = nullptr;
};

/// libcurl, loaded and globally initialised by the first call (concurrent first callers wait for it) and kept for
/// the life of the process, static destructors included, so that handles kept in statics can be cleaned up at exit;
/// fails, on that call and every later one, with the loader's reason, the first function the library lacks, or the
/// library's own initialisation error.
base::Result<Library const*> library();

} // namespace platform::curl
