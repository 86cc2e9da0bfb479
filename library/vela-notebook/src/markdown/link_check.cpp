/*
 * Decides whether a link in a document is dead by sending HEAD requests and following redirects
 * itself, one hop at a time. Each hop passes through the same gate: the URL must parse, its scheme
 * must be http or https, and its host must resolve to addresses that the settings' filter accepts.
 * Only then is a request sent, pinned to one of the addresses just checked. Doubt counts in the
 * link's favour: a host that does not resolve, a refused address, most transport failures and a
 * redirect chain that runs too long all leave the link unbroken.
 */
#include "vela_notebook/markdown/link_check.hpp"

#include "agent.hpp"

#include <tarn_core/http/client.hpp>
#include <tarn_core/http/url.hpp>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vela_notebook::markdown {

namespace {

    constexpr std::size_t max_redirects = 10;

    // Hosts whose links are taken as alive without asking: the literature service and a package registry, both of
    // which answer automated HEAD requests unreliably.
    constexpr std::array<std::string_view, 2> exempted_hosts { "arxiv.org", "pypi.org" };

    // Transport failures that mean the URL or the server's answer is unusable (the link is dead), as opposed to the
    // network being unable to reach the host.
    constexpr std::array<std::string_view, 4> dead_link_failures {
        "URL using bad/illegal format",
        "Unsupported protocol",
        "Weird server reply",
        "Received HTTP/0.9",
    };

    // Strips the brackets of an IPv6 literal, "[::1]" to "::1", because getaddrinfo and inet_pton
    // take the bare form. The result is a view into `host`, so it lives no longer than that text.
    std::string_view unbracketed(std::string_view host)
    {
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            return host.substr(1, host.size() - 2);
        return host;
    }

    // The text forms of the host's addresses; none when it does not resolve.
    std::optional<std::vector<std::string>> resolve(std::string_view host)
    {
        std::string const name(unbracketed(host));
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        // Without a socket type, getaddrinfo lists the same address once for each type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
            return std::nullopt;
        // Frees the whole list on every way out, including an exception from the vector.
        std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
        std::vector<std::string> addresses;
        for (auto const* entry = found; entry != nullptr; entry = entry->ai_next) {
            // INET6_ADDRSTRLEN covers the longest IPv6 text with its terminating NUL, so IPv4 text
            // fits too.
            std::array<char, INET6_ADDRSTRLEN> text {};
            void const* raw = nullptr;
            if (entry->ai_family == AF_INET)
                raw = &reinterpret_cast<sockaddr_in const*>(entry->ai_addr)->sin_addr;
            else if (entry->ai_family == AF_INET6)
                raw = &reinterpret_cast<sockaddr_in6 const*>(entry->ai_addr)->sin6_addr;
            // An entry of another family leaves `raw` null and is passed over, so the list can
            // come back empty even though the lookup succeeded; check_once treats both cases
            // alike.
            if (raw && inet_ntop(entry->ai_family, raw, text.data(), text.size()))
                addresses.emplace_back(text.data());
        }
        return addresses;
    }

    // Takes the address in host byte order and refuses the blocks 0/8, 10/8, 127/8, 169.254/16,
    // 172.16/12 and 192.168/16.
    bool is_public_ipv4(std::uint32_t address)
    {
        auto const in = [&](std::uint32_t network, int prefix) {
            auto const mask = prefix == 0 ? 0U : ~0U << (32 - prefix);
            return (address & mask) == network;
        };
        return !(in(0x00000000, 8) || in(0x0A000000, 8) || in(0x7F000000, 8) || in(0xA9FE0000, 16) || in(0xAC100000, 12)
            || in(0xC0A80000, 16));
    }

    // Scheme, host and, when the URL names one, port; no trailing slash, so callers append a path
    // that starts with "/".
    std::string base_of(tarn_core::http::UrlParts const& parts)
    {
        std::string base = parts.scheme + "://" + parts.host;
        if (parts.port)
            base += ":" + std::to_string(*parts.port);
        return base;
    }

    // The absolute URL a Location header points to, from the URL that answered with it.
    std::string resolve_location(tarn_core::http::UrlParts const& from, std::string_view location)
    {
        if (location.find("://") != std::string_view::npos)
            return std::string(location);
        if (location.starts_with("//"))
            return from.scheme + ":" + std::string(location);
        if (location.starts_with("/"))
            return base_of(from) + std::string(location);
        // A relative location replaces what follows the last slash: from path "/docs/guide",
        // "intro" gives "/docs/intro". A path without a slash counts as the root.
        auto const slash = from.path.rfind('/');
        auto const directory = slash == std::string::npos ? std::string("/") : from.path.substr(0, slash + 1);
        return base_of(from) + directory + std::string(location);
    }

    enum class Answer : std::uint8_t {
        Alive,
        Dead,
    };

    // The outcome of one request. Exactly one member matters: `next_url` is read only when
    // `answer` is empty.
    struct Hop {
        std::optional<Answer> answer; // set when the check is decided
        std::string next_url; // set when a redirect is to be followed
    };

    // Checks a single URL without following its redirect. The order matters: the address filter
    // has to run before a request exists, so that a refused host is never contacted.
    Hop check_once(std::string const& url, LinkCheckSettings const& settings)
    {
        auto parsed = tarn_core::http::parse_url(url);
        if (parsed.is_error() || parsed.value().host.empty())
            return { Answer::Dead, {} };
        auto const& parts = parsed.value();
        // The match is on the exact host, so a subdomain of an exempted host is still asked. It
        // precedes the scheme test, so the scheme of such a link plays no part.
        for (auto const exempted : exempted_hosts) {
            if (parts.host == exempted)
                return { Answer::Alive, {} };
        }
        auto const scheme = parts.scheme;
        if (scheme != "http" && scheme != "https")
            return { Answer::Dead, {} };
        auto const addresses
            = settings.resolve_host ? settings.resolve_host(unbracketed(parts.host)) : resolve(parts.host);
        if (!addresses || addresses->empty())
            return { Answer::Alive, {} };
        // One refused address is enough to skip the request, even when the others pass, and a
        // missing filter refuses them all. The link then counts as alive because nothing was
        // learned about it.
        for (auto const& address : *addresses) {
            if (!settings.address_filter || !settings.address_filter(address))
                return { Answer::Alive, {} };
        }
        auto const shared = agent::shared(agent::Use::LinkCheck);
        if (shared.is_error())
            return { Answer::Dead, {} };
        auto const* client = shared.value();
        tarn_core::http::Request request;
        request.method = "HEAD";
        request.url = url;
        request.timeout = settings.time_limit;
        // The transport would resolve the name again, and a name may answer with another address the second time.
        request.connect_address = addresses->front();
        auto response = client->send(request);
        if (response.is_error()) {
            // Failures are told apart by how their message begins, so the list above must follow
            // the transport's wording. A failure it does not list, such as a timeout, says nothing
            // about the link and leaves it alive.
            auto const message = response.error().message();
            for (auto const failure : dead_link_failures) {
                if (message.starts_with(failure))
                    return { Answer::Dead, {} };
            }
            return { Answer::Alive, {} };
        }
        auto const status = response.value().status;
        // A 3xx answer without a Location header falls through to the status test below and counts
        // as alive.
        if (status >= 300 && status < 400) {
            if (auto const location = response.value().header("Location"))
                return { std::nullopt, resolve_location(parts, *location) };
        }
        // Only 404 and 5xx condemn a link. A 403 or 405 may merely mean that the server turns away
        // automated or HEAD requests.
        return { (status == 404 || (status >= 500 && status <= 599)) ? Answer::Dead : Answer::Alive, {} };
    }

} // namespace

// Text that is not a numeric address, a host name for instance, yields false, so a filter built on
// this refuses what it cannot read.
bool is_public_address(std::string_view address)
{
    std::string const text(unbracketed(address));
    in_addr ipv4 {};
    if (inet_pton(AF_INET, text.c_str(), &ipv4) == 1)
        return is_public_ipv4(ntohl(ipv4.s_addr));
    in6_addr ipv6 {};
    if (inet_pton(AF_INET6, text.c_str(), &ipv6) != 1)
        return false;
    auto const* bytes = ipv6.s6_addr;
    bool const v4_mapped = std::all_of(bytes, bytes + 10, [](std::uint8_t b) { return b == 0; }) && bytes[10] == 0xFF
        && bytes[11] == 0xFF;
    if (v4_mapped) {
        std::uint32_t const embedded = (std::uint32_t { bytes[12] } << 24) | (std::uint32_t { bytes[13] } << 16)
            | (std::uint32_t { bytes[14] } << 8) | bytes[15];
        return is_public_ipv4(embedded);
    }
    bool const unspecified_or_loopback
        = std::all_of(bytes, bytes + 15, [](std::uint8_t b) { return b == 0; }) && (bytes[15] == 0 || bytes[15] == 1);
    // fe80::/10 fixes the first ten bits, hence the 0xC0 mask on the second byte; fc00::/7 fixes
    // seven, so both 0xFC and 0xFD match below.
    bool const link_local = bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
    bool const unique_local = (bytes[0] & 0xFE) == 0xFC;
    return !(unspecified_or_loopback || link_local || unique_local);
}

bool link_is_broken(std::string_view url)
{
    static LinkCheckSettings const defaults;
    return link_is_broken(url, defaults);
}

bool link_is_broken(std::string_view url, LinkCheckSettings const& settings)
{
    std::string current(url);
    // The bound is inclusive: the first URL plus ten redirects, eleven requests at most.
    for (std::size_t hop = 0; hop <= max_redirects; ++hop) {
        auto const result = check_once(current, settings);
        if (result.answer)
            return *result.answer == Answer::Dead;
        // The target goes through check_once like the first URL, so a redirect cannot lead to a
        // host that the filter refuses.
        current = result.next_url;
    }
    return false; // too many redirects: the transport's own limit would end the same way, as a failure
}

} // namespace vela_notebook::markdown
