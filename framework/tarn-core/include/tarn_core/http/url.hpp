#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tarn_core/result.hpp>

namespace tarn_core::http {

/// The parts of an absolute URL as written (not decoded).
struct UrlParts {
    std::string scheme;
    std::string user;
    std::string password;
    /// The host as written; an IPv6 address keeps its brackets.
    std::string host;
    /// The port written in the URL; none when it gives none.
    std::optional<std::uint16_t> port;
    std::string path;
    /// The query without its "?"; none when the URL has none.
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

/// Splits an absolute URL into its parts; fails with "invalid URL `<url>`: <reason>" (the URL shown as
/// `url_for_log` gives it) when it is not one.
Result<UrlParts> parse_url(std::string_view url);

/// The URL without its user name and password (and their "@"); the URL unchanged when it holds neither or does not
/// parse.
[[nodiscard]] std::string url_without_credentials(std::string_view url);

/// The query with the values of credential-looking parameters (`signature`, `token`, `key`, `password` and `x-amz-*`,
/// compared without case) replaced by "REDACTED"; other parameters unchanged.
[[nodiscard]] std::string redact_query(std::string_view query);

/// The URL without user name and password and with `redact_query` applied to its query; the text unchanged when
/// neither changes anything, "(invalid URL)" when it does not parse.
[[nodiscard]] std::string redacted_url(std::string_view url);

/// A form of the URL safe to log: no user name or password, every query value replaced by "..."; a text that does
/// not parse as a URL gives "(invalid URL)".
[[nodiscard]] std::string url_for_log(std::string_view url);

/// Whether `text` is an IPv4 address in dotted-decimal form or an IPv6 address (without brackets).
[[nodiscard]] bool is_ip_literal(std::string_view text);

/// Whether `host` (as `UrlParts::host` holds it) is "localhost", an IPv4 loopback address or the IPv6 loopback.
[[nodiscard]] bool is_loopback_host(std::string_view host);

} // namespace tarn_core::http
