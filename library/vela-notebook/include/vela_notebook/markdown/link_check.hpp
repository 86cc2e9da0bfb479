#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::markdown {

/// Whether the link check may send a request to a host at this IP address (its text form, IPv4 dotted or IPv6).
using AddressFilter = std::function<bool(std::string_view address)>;

/// Whether an IP address is public: not unspecified, loopback, link-local or private (IPv4 0/8, 10/8, 127/8,
/// 169.254/16, 172.16/12, 192.168/16; IPv6 ::, ::1, fe80::/10, fc00::/7 and IPv4-mapped forms of those). A text that
/// is not an IP address is not public.
[[nodiscard]] bool is_public_address(std::string_view address);

/// The addresses (text forms) a host name resolves to; none when it does not resolve.
using HostResolver = std::function<std::optional<std::vector<std::string>>(std::string_view host)>;

/// How the link check asks: the time limit of each request, which resolved addresses it may ask at all, and how
/// host names are resolved (empty: the system's resolver).
struct LinkCheckSettings {
    std::chrono::milliseconds time_limit { 3000 };
    AddressFilter address_filter { is_public_address };
    HostResolver resolve_host;
};

/// Whether a link counts as dead, asking with the default settings. Never fails.
[[nodiscard]] bool link_is_broken(std::string_view url);

/// Whether a link counts as dead. A text that is no absolute URL with a host (relative and fragment links, mailto)
/// is dead; arxiv.org and pypi.org links are alive without a request; other schemes than http and https are dead.
/// Otherwise a HEAD request is sent (user agent "VelaAgent/1.0") when every address of the host passes the filter,
/// to the first of those addresses (the name is not resolved again, so it cannot change its answer in between),
/// following up to 10 redirects, each target checked the same way: a final 404 or 5xx status, or a server that
/// breaks the protocol, is dead; any other status, a filtered or unresolvable host, a refused connection, a TLS
/// failure or the time limit is alive. Never fails.
[[nodiscard]] bool link_is_broken(std::string_view url, LinkCheckSettings const& settings);

} // namespace vela_notebook::markdown
