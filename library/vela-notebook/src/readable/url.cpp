/*
 * Resolves a reference found in a page against the page's address, by the relative reference rules
 * of RFC 3986. The reference is cleaned, both texts are split into components, and a chain of
 * cases, from the most to the least complete reference, decides which components the base
 * supplies. Paths are then merged where needed and the address is put together again. The
 * components are views, so the texts they were cut from must stay alive until the result is
 * composed.
 */
#include "readable/url.hpp"

#include <optional>
#include <vector>

namespace vela_notebook::readable {

namespace {

    // A URL reference split into its five components; absent components differ from empty ones ("a?" has an empty
    // query, "a" none).
    struct Reference {
        std::optional<std::string_view> scheme;
        std::optional<std::string_view> authority;
        std::string_view path;
        std::optional<std::string_view> query;
        std::optional<std::string_view> fragment;
    };

    bool is_ascii_letter(char character)
    {
        return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
    }

    bool is_scheme_character(char character)
    {
        return is_ascii_letter(character) || (character >= '0' && character <= '9') || character == '+'
            || character == '-' || character == '.';
    }

    std::optional<std::string_view> scheme_of(std::string_view text)
    {
        auto const colon = text.find(':');
        if (colon == std::string_view::npos || colon == 0 || !is_ascii_letter(text[0]))
            return std::nullopt;
        for (auto const character : text.substr(0, colon)) {
            if (!is_scheme_character(character))
                return std::nullopt;
        }
        return text.substr(0, colon);
    }

    Reference split_reference(std::string_view text)
    {
        Reference reference;
        // The fragment is cut first because a question mark after the hash belongs to it: "a#b?c"
        // has the fragment "b?c" and no query.
        if (auto const hash = text.find('#'); hash != std::string_view::npos) {
            reference.fragment = text.substr(hash + 1);
            text = text.substr(0, hash);
        }
        // Cut before the authority is looked for; otherwise the slash in the query of "//h?x/y"
        // would be taken for the end of the authority.
        if (auto const question = text.find('?'); question != std::string_view::npos) {
            reference.query = text.substr(question + 1);
            text = text.substr(0, question);
        }
        if (auto const scheme = scheme_of(text)) {
            reference.scheme = scheme;
            text = text.substr(scheme->size() + 1);
        }
        if (text.starts_with("//")) {
            // The slash stays with the path: "//h/a" gives the authority "h" and the path "/a".
            auto const end = text.find('/', 2);
            reference.authority = text.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end);
        }
        reference.path = text;
        return reference;
    }

    // Drops "." and ".." segments; a ".." above the root stays at the root.
    std::string remove_dot_segments(std::string_view path)
    {
        if (path.empty())
            return {};
        bool const absolute = path.starts_with('/');
        // Works as a stack: "/a/b/../c/." pushes a and b, pops b, pushes c and comes out as
        // "/a/c/". Empty segments are kept, so "/a//b" and "/a/" come out unchanged.
        std::vector<std::string_view> segments;
        std::size_t start = absolute ? 1 : 0;
        bool ends_in_folder = false;
        while (true) {
            auto const slash = path.find('/', start);
            auto const segment
                = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            bool const last = slash == std::string_view::npos;
            if (segment == ".") {
                ends_in_folder = last;
            } else if (segment == "..") {
                if (!segments.empty())
                    segments.pop_back();
                // A dot segment in last place names a folder, so the result needs a closing slash:
                // "/a/b/.." gives "/a/", not "/a".
                ends_in_folder = last;
            } else {
                segments.push_back(segment);
                ends_in_folder = false;
            }
            if (last)
                break;
            start = slash + 1;
        }
        std::string result = absolute ? "/" : "";
        for (std::size_t index = 0; index < segments.size(); ++index) {
            if (index > 0)
                result += '/';
            result += segments[index];
        }
        // With no segment left an absolute path is already "/", and another slash would make it
        // "//".
        if (ends_in_folder && !segments.empty())
            result += '/';
        return result;
    }

    std::string merge_paths(Reference const& base, std::string_view path)
    {
        if (base.authority && base.path.empty())
            return "/" + std::string(path);
        auto const slash = base.path.rfind('/');
        if (slash == std::string_view::npos)
            return std::string(path);
        // Replaces what follows the last slash of the base path: "/x/y" and "z" give "/x/z".
        return std::string(base.path.substr(0, slash + 1)) + std::string(path);
    }

    bool is_html_space(char character)
    {
        return character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\f';
    }

    std::string clean_reference(std::string_view text)
    {
        while (!text.empty() && is_html_space(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && is_html_space(text.back()))
            text.remove_suffix(1);
        std::string cleaned;
        cleaned.reserve(text.size());
        for (auto const character : text) {
            if (character != '\t' && character != '\n' && character != '\r')
                cleaned += character;
        }
        return cleaned;
    }

    std::string compose(std::string_view scheme, std::optional<std::string_view> authority, std::string_view path,
        std::optional<std::string_view> query, std::optional<std::string_view> fragment)
    {
        std::string url(scheme);
        url += ':';
        // Delimiters follow presence, not content: an empty authority still writes "//" and an
        // empty query still writes "?".
        if (authority) {
            url += "//";
            url += *authority;
        }
        url += path;
        if (query) {
            url += '?';
            url += *query;
        }
        if (fragment) {
            url += '#';
            url += *fragment;
        }
        return url;
    }

} // namespace

std::string resolve_url(std::string_view base_text, std::string_view reference_text)
{
    // Must outlive the split reference below, whose components are views into it.
    auto const cleaned = clean_reference(reference_text);
    auto const base = split_reference(base_text);
    if (!base.scheme)
        return cleaned;
    auto const reference = split_reference(cleaned);
    if (reference.scheme)
        return compose(*reference.scheme, reference.authority, remove_dot_segments(reference.path), reference.query,
            reference.fragment);
    if (reference.authority)
        return compose(*base.scheme, reference.authority, remove_dot_segments(reference.path), reference.query,
            reference.fragment);
    if (reference.path.empty())
        return compose(*base.scheme, base.authority, base.path, reference.query ? reference.query : base.query,
            reference.fragment);
    if (reference.path.starts_with('/'))
        return compose(
            *base.scheme, base.authority, remove_dot_segments(reference.path), reference.query, reference.fragment);
    return compose(*base.scheme, base.authority, remove_dot_segments(merge_paths(base, reference.path)),
        reference.query, reference.fragment);
}

} // namespace vela_notebook::readable
