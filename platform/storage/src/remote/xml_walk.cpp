/*
 * Turns the event stream of an XML reader into open, text and close calls on a visitor, each with
 * the path of element names from the root, and offers helpers to trim and escape text. The walk
 * keeps the open elements on a stack and ends at the first reader error or at the end of the
 * document.
 */
#include "remote/xml_walk.hpp"

#include <platform/xml/reader.hpp>

namespace platform::storage::remote {

// Returns the reader's error as text, or nothing on success. Calls made before an error are not
// undone, so a visitor may have seen part of a document.
std::optional<std::string> walk_xml(std::string_view document, XmlVisitor const& visit, XmlText texts)
{
    platform::xml::Reader reader(document, platform::xml::Reader::Options { .trim_text = texts == XmlText::Trimmed });
    platform::xml::Event event;
    std::vector<std::string> names;
    std::vector<std::string_view> path;
    // `path` holds views into the strings of `names`, which may move when that vector grows, so it
    // is rebuilt after every push or pop.
    auto refresh = [&] { path.assign(names.begin(), names.end()); };
    while (true) {
        if (auto error = reader.next(event))
            return error->to_string();
        switch (event.kind) {
        case platform::xml::EventKind::Start:
            names.emplace_back(event.name);
            refresh();
            visit(XmlStep::Open, path, {});
            break;
        case platform::xml::EventKind::Empty:
            names.emplace_back(event.name);
            refresh();
            visit(XmlStep::Open, path, {});
            // An empty element gets both calls, so a visitor need not tell it from a start and end
            // pair.
            visit(XmlStep::Close, path, {});
            names.pop_back();
            refresh();
            break;
        case platform::xml::EventKind::End:
            // The close call comes before the pop so that the path still ends in the element being
            // closed.
            visit(XmlStep::Close, path, {});
            if (!names.empty())
                names.pop_back();
            refresh();
            break;
        case platform::xml::EventKind::Text:
        case platform::xml::EventKind::CData:
            // One call is made per event, so an element mixing text and CDATA gives its content in
            // several pieces.
            visit(XmlStep::Text, path, event.text);
            break;
        case platform::xml::EventKind::Eof:
            return std::nullopt;
        }
    }
}

std::string_view xml_trim(std::string_view text)
{
    // The result is a view into the caller's text, which must outlive it; text of white space
    // alone gives an empty view.
    auto const is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string xml_escape(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // Each source character is handled once, so added ampersands are not escaped again, but input
    // that is already escaped is.
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        default:
            escaped.push_back(c);
        }
    }
    return escaped;
}

} // namespace platform::storage::remote
