#include <tarn_core/application/ini.hpp>

#include <gtest/gtest.h>

#include <string>

using tarn_core::application::IniDocument;
using tarn_core::application::parse_ini;
using tarn_core::application::write_ini;

TEST(Ini, WritesSectionsWithCrLfAndBlankLinesBetweenSectionsWithEntries)
{
    struct Case {
        char const* label;
        IniDocument document;
        std::string_view text;
    };
    Case const cases[] = {
        { "empty", {}, "" },
        { "two sections",
            { { { "Window", { { "theme", "dark" }, { "locale", "en-US" } } }, { "Chat", { { "model", "m" } } } } },
            "[Window]\r\ntheme=dark\r\nlocale=en-US\r\n\r\n[Chat]\r\nmodel=m\r\n" },
        { "general section has no header", { { { std::nullopt, { { "a", "1" } } }, { "S", { { "b", "2" } } } } },
            "a=1\r\n\r\n[S]\r\nb=2\r\n" },
        { "empty named section before the first with entries", { { { "Empty", {} }, { "S", { { "b", "2" } } } } },
            "[Empty]\r\n[S]\r\nb=2\r\n" },
        { "empty section after one with entries", { { { "S", { { "b", "2" } } }, { "Empty", {} } } },
            "[S]\r\nb=2\r\n[Empty]\r\n" },
        { "empty general section", { { { std::nullopt, {} }, { "S", { { "b", "" } } } } }, "[S]\r\nb=\r\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(write_ini(c.document), c.text);
    }
}

TEST(Ini, EscapesControlCharactersAndBackslashesOnly)
{
    struct Case {
        std::string value;
        std::string_view written;
    };
    Case const cases[] = {
        { "line\nbreak", "line\\nbreak" },
        { "C:\\Users", "C:\\\\Users" },
        { "a=b#c;d:e", "a=b#c;d:e" },
        { "café", "café" },
        { std::string("nul\0", 4), "nul\\0" },
        { "\a\b\t\v\f\r", "\\a\\b\\t\\v\\f\\r" },
        { "\x1b[0m", "\\x001b[0m" },
        { "\x01\x7f", "\\x0001\\x007f" },
        { "\\x0041", "\\\\x0041" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.written);
        IniDocument const document { { { "S", { { "k", c.value } } } } };
        auto const text = write_ini(document);
        EXPECT_EQ(text, "[S]\r\nk=" + std::string(c.written) + "\r\n");
        EXPECT_EQ(parse_ini(text), document); // the reader undoes every escape
    }
    IniDocument const names { { { "Sec\ttion", { { "key\n", "v" } } } } };
    EXPECT_EQ(write_ini(names), "[Sec\\ttion]\r\nkey\\n=v\r\n");
    EXPECT_EQ(parse_ini(write_ini(names)), names);
}

TEST(Ini, ReadsWhatItWritesAndLooksKeysUpExactly)
{
    auto const document = parse_ini("top=1\n[Window]\r\nlocale=en-US\r\nlocale=fr-FR\r\nnot a pair\r\n\r\n[Chat]\r\n"
                                    "api_key=a=b\r\n[window]\r\nlocale=de\r\n");
    ASSERT_EQ(document.sections.size(), 4U);
    EXPECT_FALSE(document.sections[0].name.has_value());
    // A key repeated by hand: its first value counts.
    EXPECT_EQ(tarn_core::application::ini_get(document, "Window", "locale"), "en-US");
    EXPECT_EQ(tarn_core::application::ini_get(document, "Chat", "api_key"), "a=b");
    EXPECT_EQ(tarn_core::application::ini_get(document, "window", "locale"), "de");
    EXPECT_EQ(tarn_core::application::ini_get(document, "Window", "Locale"), std::nullopt);
    EXPECT_EQ(tarn_core::application::ini_get(document, "Missing", "locale"), std::nullopt);
    EXPECT_EQ(tarn_core::application::ini_get(document, "Chat", "model"), std::nullopt);
    EXPECT_EQ(parse_ini(write_ini(document)), document);

    auto const window = tarn_core::application::ini_section(document, "Window");
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(std::vector(window->begin(), window->end()), document.sections[1].entries);
    EXPECT_EQ(tarn_core::application::ini_section(document, "Typst"), std::nullopt);
    EXPECT_EQ(tarn_core::application::ini_section(document, "WINDOW"), std::nullopt);
}

TEST(Ini, SkipsALeadingByteOrderMarkOnly)
{
    auto const document = parse_ini("\xEF\xBB\xBF[Window]\r\ntheme=Dark\r\nmark=\xEF\xBB\xBFx\r\n");
    IniDocument const expected { { { "Window", { { "theme", "Dark" }, { "mark", "\xEF\xBB\xBFx" } } } } };
    EXPECT_EQ(document, expected);

    // A mark anywhere later is text: a key that starts with one stays part of the key, also when it is written first
    // in the file, where a reader would otherwise take it for the file's own mark.
    struct Case {
        std::string_view text;
        IniDocument document;
    };
    Case const cases[] = {
        { "\n\xEF\xBB\xBF=", { { { std::nullopt, { { "\xEF\xBB\xBF", "" } } } } } },
        { "\xEF\xBB\xBF\xEF\xBB\xBFkey=v", { { { std::nullopt, { { "\xEF\xBB\xBFkey", "v" } } } } } },
        // Not a section header: the line starts with the mark, not with "[".
        { "\r\n\xEF\xBB\xBF[Chat]\r\nk=v", { { { std::nullopt, { { "k", "v" } } } } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const read = parse_ini(c.text);
        EXPECT_EQ(read.sections.front().entries.front(), c.document.sections.front().entries.front());
        EXPECT_EQ(parse_ini(write_ini(read)), read);
    }
}
