/*
 * Tests the XML reader mostly by writing its events out as lines of text and comparing them with
 * expected strings. `describe` drives a reader to its end or its first error, and the table-driven
 * tests feed it short documents with the default options, with texts kept as written, and with
 * malformed markup. Another test runs the reader directly on randomly damaged feeds to check that
 * it stops, and the last one checks the depth limit from both sides.
 */
#include <platform/xml/reader.hpp>

#include <gtest/gtest.h>
#include <test_support/nesting_bomb.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

using platform::xml::Event;
using platform::xml::EventKind;
using platform::xml::Reader;

// Each event as one line: "S name a=v", "E name", "M name a=v" (empty element), "T text", "C text".
std::string describe(std::string_view text, Reader::Options options = {})
{
    Reader reader(text, options);
    Event event;
    std::string out;
    while (true) {
        // Events read before the error stay in front of it in the result, so a caller can look at
        // both or cut at `error: `.
        if (auto error = reader.next(event))
            return out + "error: " + error->to_string();
        switch (event.kind) {
        case EventKind::Start:
        case EventKind::Empty:
            out += event.kind == EventKind::Start ? "S " : "M ";
            out += event.name;
            for (auto const& attribute : event.attributes)
                out += " " + std::string(attribute.name) + "=" + std::string(attribute.value);
            break;
        case EventKind::End:
            out += "E " + std::string(event.name);
            break;
        case EventKind::Text:
            out += "T " + std::string(event.text);
            break;
        case EventKind::CData:
            out += "C " + std::string(event.text);
            break;
        case EventKind::Eof:
            // The end adds no line of its own, so a document without events gives an empty string.
            return out;
        }
        out += "\n";
    }
}

TEST(XmlReader, ReadsEventsOfADocument)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view events;
    };
    // The first case puts `>` into a quoted entity value, a bracketed subset and a comment, where
    // it must not end the surrounding markup. In the entity case `&#233;` becomes the bytes C3 A9
    // and `&#x2022;` the bytes E2 80 A2.
    Case const cases[] = {
        { "declaration, doctype with subset, comment and instruction are skipped",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [<!ENTITY x \"a>b\">]>\n<!-- c > d --><?pi x?><rss></rss>",
            "S rss\nE rss\n" },
        { "self-closing tag is one event, attributes raw", "<a><link href=\"/x?a=1&amp;b=2\" rel='alt'/></a>",
            "S a\nM link href=/x?a=1&amp;b=2 rel=alt\nE a\n" },
        { "texts trimmed, white space only gives nothing", "<a>\n  <b>  two words \n</b>\n</a>",
            "S a\nS b\nT two words\nE b\nE a\n" },
        { "predefined and numeric entities in text", "<a>&lt;&gt;&amp;&apos;&quot; &#233;&#x2022;</a>",
            "S a\nT <>&'\" \xC3\xA9\xE2\x80\xA2\nE a\n" },
        { "unknown entity leaves the text as written", "<a>x &nbsp; y</a>", "S a\nT x &nbsp; y\nE a\n" },
        { "CDATA as written, white space kept", "<a>one<![CDATA[ <b>&amp; ]]></a>", "S a\nT one\nC  <b>&amp; \nE a\n" },
        { "prefixed names kept", "<dc:type>blog_post</dc:type>", "S dc:type\nT blog_post\nE dc:type\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(c.text), c.events);
    }
}

TEST(XmlReader, KeepsTextsAsWrittenWhenAskedTo)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view events;
    };
    // One space after `T` or `C` belongs to the prefix and the rest to the content: the three
    // spaces expected for `&#x20; ` are the prefix, the resolved reference and the written space.
    Case const cases[] = {
        { "spaces at both ends kept", "<Key> report.txt </Key>", "S Key\nT  report.txt \nE Key\n" },
        { "white space only is a text", "<Key> </Key>", "S Key\nT  \nE Key\n" },
        { "newlines, tabs and carriage returns kept", "<a>\n\tx\r\n</a>", "S a\nT \n\tx\r\n\nE a\n" },
        { "white space between elements is given too", "<a>\n <b>x</b>\n</a>",
            "S a\nT \n \nS b\nT x\nE b\nT \n\nE a\n" },
        { "entities at the edges resolved, the spaces beside them kept", "<a> &amp;x&#32;</a>", "S a\nT  &x \nE a\n" },
        { "a space written as a reference after a space", "<a>&#x20; </a>", "S a\nT   \nE a\n" },
        { "unknown entity leaves the text as written", "<a> &nbsp; </a>", "S a\nT  &nbsp; \nE a\n" },
        { "texts beside a comment and CDATA", "<a> x <!-- c --> y <![CDATA[ z ]]></a>",
            "S a\nT  x \nT  y \nC  z \nE a\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(c.text, Reader::Options { .trim_text = false }), c.events);
    }
    // The default still trims the same documents.
    EXPECT_EQ(describe("<Key> report.txt </Key>"), "S Key\nT report.txt\nE Key\n");
    // The last space stays even here, because trimming sees `&#32;` and not yet a space.
    EXPECT_EQ(describe("<a> &amp;x&#32;</a>"), "S a\nT &x \nE a\n");
}

TEST(XmlReader, ReportsMalformedMarkupWithItsPosition)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Positions depend on the kind of error. An element left open is reported just past the end,
    // so `<a>` with its three bytes gives column 4; an unquoted value is reported where the quote
    // should be, the sixth byte of `<a x=1>`; an unterminated comment is reported at its `<`.
    Case const cases[] = {
        { "<a>\n<b></a>", "error: mismatched end tag: expected `</b>`, found `</a>` at line 2, column 4" },
        { "<a>", "error: unexpected end of document: `<a>` is not closed at line 1, column 4" },
        { "</a>", "error: unexpected end tag `</a>` at line 1, column 1" },
        { "<a x=1></a>", "error: expected a quoted value for the attribute `x` at line 1, column 6" },
        { "<a><!-- open", "error: unterminated comment at line 1, column 4" },
        { "<a><![CDATA[x</a>", "error: unterminated CDATA section at line 1, column 4" },
        { "< a/>", "error: invalid tag name at line 1, column 1" },
        { "<a b=\"1\" b=\"2\"/>", "error: duplicate attribute `b` at line 1, column 10" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const events = describe(c.text);
        // Drops the events before the error. Without an error `find` gives `npos`, and `substr`
        // then throws, which fails the test too.
        EXPECT_EQ(events.substr(events.find("error:")), c.error);
    }
}

// Whether the reader has stopped: it repeats its error or its end.
bool error_or_end(Reader& reader)
{
    Event event;
    auto const error = reader.next(event);
    return error || event.kind == EventKind::Eof;
}

// Damages the feeds in 10000 rounds with one to four random edits each: deleting up to eight
// bytes, inserting a piece of markup, overwriting a byte or cutting off the end. It does not say
// which events must come out, only that the reader stops in a bounded number of steps and reports
// offsets within the text.
TEST(XmlReader, SurvivesMutatedFeeds)
{
    std::string const fixtures[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<channel><title>News &amp; notes</title><item><title>One</title><link>/a</link>"
        "<description><![CDATA[<p>x</p>]]></description><dc:type>blog_post</dc:type><category>A</category>"
        "<media:content type=\"image/png\" url=\"/i.png\"></media:content><pubDate>Tue, 10 Jun 2003</pubDate>"
        "</item></channel></rss>",
        "<!DOCTYPE feed [<!ENTITY e \"v\">]><feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><title>T &#x41;</title>"
        "<link href=\"/b?x=1&amp;y=2\"/><category term=\"t\"/><updated>2024-05-01T08:30:00Z</updated>"
        "<summary>S</summary><!-- note --></entry></feed>",
    };
    // The seed is fixed and the sequence of `std::mt19937` is set by the standard, so a failing
    // round fails again on the next run.
    std::mt19937 random(20261217);
    // The zero byte needs the count constructor, as a string built from the literal `"\0"` would
    // be empty.
    std::string const pieces[] = { "<", ">", "/", "&", ";", "\"", "'", "<![CDATA[", "]]>", "<!--", "-->", "<?", "?>",
        "&#", "&#x", "=", " ", "<!DOCTYPE", "[", "]", "\xFF", std::string(1, '\0') };
    std::size_t events_read = 0;
    for (int round = 0; round < 10000; ++round) {
        auto text = fixtures[static_cast<std::size_t>(round) % std::size(fixtures)];
        auto const mutations = 1 + random() % 4;
        // The check for an empty text protects `random() % text.size()` from a division by zero,
        // since a cut at 0 leaves nothing.
        for (std::uint32_t step = 0; step < mutations && !text.empty(); ++step) {
            auto const at = random() % text.size();
            switch (random() % 4) {
            case 0:
                // `erase` stops at the end of the string, so the count may reach beyond it.
                text.erase(at, 1 + random() % 8);
                break;
            case 1:
                text.insert(at, pieces[random() % std::size(pieces)]);
                break;
            case 2:
                text[at] = static_cast<char>(random() % 256);
                break;
            default:
                text.resize(at);
                break;
            }
        }
        // Built after the last edit, because the reader holds a view of `text` that a later change
        // could leave dangling.
        Reader reader(text);
        Event event;
        // Every step consumes input, so a document of n bytes yields at most n + 1 events before it stops.
        for (std::size_t step = 0; step <= text.size() + 1; ++step) {
            auto error = reader.next(event);
            if (error) {
                // An offset equal to the size is valid: it is where a missing end tag is reported.
                EXPECT_LE(error->offset, text.size());
                break;
            }
            if (event.kind == EventKind::Eof)
                break;
            ++events_read;
            if (event.kind == EventKind::Text || event.kind == EventKind::CData) {
                // An empty CDATA section still gives an event, while an empty text is dropped.
                EXPECT_TRUE(event.kind == EventKind::CData || !event.text.empty());
            }
        }
        // Asks once more after the loop: a reader that used up its steps and still gives events
        // fails here, and the document is printed.
        ASSERT_TRUE(error_or_end(reader)) << text;
    }
    // Keeps the test from passing on documents that all fail at once: on average more than one
    // event a round must have been read.
    EXPECT_GT(events_read, 10000U);
}

} // namespace

// The reader keeps open elements in a vector and does not recurse, so too deep a document ends in
// an ordinary returned error. The text of the error is checked as well, since a bomb without end
// tags could otherwise pass by being reported as not closed.
TEST(XmlReader, RefusesNestingBombsWithAnError)
{
    using test_support::nesting_bomb;
    std::string const bombs[] = {
        nesting_bomb("<a>", "x", "</a>"),
        nesting_bomb("<item x=\"1\">", "", ""),
        "<rss><channel>" + nesting_bomb("<item><title>", "t", "</title></item>") + "</channel></rss>",
    };
    for (auto const& bomb : bombs) {
        SCOPED_TRACE(bomb.substr(0, 20));
        auto const events = describe(bomb);
        // The error is the last thing `describe` writes, so `rfind` finds it behind the many start
        // events, and a failure prints only that part.
        auto const error = events.rfind("error: ");
        ASSERT_NE(error, std::string::npos);
        EXPECT_NE(events.find("elements are nested more than 256 levels deep", error), std::string::npos)
            << events.substr(error);
    }
    // 256 levels still read.
    EXPECT_EQ(describe(test_support::nested("<a>", "", "</a>", 256)).find("error"), std::string::npos);
}
