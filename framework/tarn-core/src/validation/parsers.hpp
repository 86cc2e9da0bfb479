#pragma once

// Readers of the parsed formats. Each gives the failure text of a value it refuses and nothing for one it accepts.

#include <optional>
#include <string>
#include <string_view>

namespace tarn_core::validation::detail {

/// Four decimal octets 0 to 255 joined by "." (one to three digits, no leading zero, at most 15 bytes).
bool is_ipv4_address(std::string_view text);
/// An IPv6 address in RFC 4291 text form ("::" and a dotted-quad tail allowed; no brackets, no zone).
bool is_ipv6_address(std::string_view text);

/// A host as the WHATWG URL host parser reads it for special schemes: "empty host", "invalid international domain
/// name", "invalid IPv4 address" or "invalid IPv6 address".
std::optional<std::string_view> url_host_failure(std::string_view text);

/// A "hostname" value optionally followed by ":" and a port: "invalid port: <integer error>" or
/// "invalid hostname: <host error>".
std::optional<std::string> host_and_port_failure(std::string_view text);

/// An HTTP URI ("*", an origin form path, an absolute URI, an authority): "invalid uri character", "invalid
/// authority", "invalid format", "uri too long", "empty string", "scheme too long".
std::optional<std::string_view> http_uri_failure(std::string_view text);

/// A UUID in simple, hyphenated, braced or URN form, with the detailed text of why it is not.
std::optional<std::string> uuid_failure(std::string_view text);

} // namespace tarn_core::validation::detail
