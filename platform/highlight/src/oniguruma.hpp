#pragma once

#include "platform/highlight/result.hpp"

#include <oniguruma.h>

#include <string_view>

namespace platform::highlight::detail::oniguruma {

/// The Oniguruma functions and objects the highlighter uses, from the engine's shared library.
///
/// The library is opened at run time with local symbol scope, never linked: it also exports POSIX regcomp, regexec
/// and regfree with its own regex_t, which would otherwise take the place of the C library's for every library in
/// the process. The header is included for its types and constants only; its functions and its encoding and syntax
/// objects are reached through here.
struct Api {
    decltype(&::onig_initialize) initialize = nullptr;
    decltype(&::onig_new) new_regex = nullptr;
    decltype(&::onig_free) free = nullptr;
    decltype(&::onig_search) search = nullptr;
    decltype(&::onig_match) match = nullptr;
    decltype(&::onig_region_new) region_new = nullptr;
    decltype(&::onig_region_free) region_free = nullptr;
    decltype(&::onig_error_code_to_str) error_code_to_str = nullptr;
    decltype(&::onig_version) version = nullptr;
    OnigEncoding encoding_utf8 = nullptr; // ONIG_ENCODING_UTF8
    OnigSyntaxType* default_syntax = nullptr; // ONIG_SYNTAX_DEFAULT
};

/// The engine, loaded and initialised for UTF-8 on the first call in the process (safe from any thread); later calls
/// give the same object, or the same error when the library could not be loaded.
Result<Api const*> load();

/// Compiles `pattern` into `regex` as the highlighter compiles every pattern on the engine (UTF-8, the default syntax,
/// groups captured); with `ascii`, for searches of ASCII text alone, word, digit, space and POSIX classes kept to
/// ASCII, which the engine compiles several times faster. ONIG_NORMAL, or the engine's error code with `regex` null.
///
/// Safe from any thread once `load` succeeded: the engine's compile writes only the object it makes. What it shares
/// (its initialised flag, the UTF-8 encoding, the default syntax, the callout names and Unicode properties) is written
/// only by its initialisation and setters, which `load` alone calls, before any compile.
int compile(Api const& api, OnigRegex& regex, std::string_view pattern, bool ascii, OnigErrorInfo& error);

} // namespace platform::highlight::detail::oniguruma
