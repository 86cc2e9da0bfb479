/*
 * Checks MIME parsing from both sides: what is accepted and in which normalized form it is written
 * back, what is refused, and how a parsed type compares with a plain essence.
 */
#include <vela_notebook/media/mime.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using vela_notebook::media::Mime;

TEST(Mime, ParsesTypeSubtypeAndParameters)
{
    struct Case {
        std::string_view text;
        std::string_view essence;
        std::string_view subtype_base;
        std::string_view text_form;
    };
    // Type, subtype and parameter names are lowercased but values keep their case: `Charset=UTF-8`
    // becomes `charset=UTF-8`. A semicolon inside quotes does not end the value, and a bare
    // trailing one is dropped.
    Case const cases[] = {
        { "text/plain", "text/plain", "plain", "text/plain" },
        { "Text/HTML; Charset=UTF-8", "text/html", "html", "text/html; charset=UTF-8" },
        { "application/mathml+xml", "application/mathml+xml", "mathml", "application/mathml+xml" },
        { "image/svg+xml;a=\"b;c\" ; d=e", "image/svg+xml", "svg", "image/svg+xml; a=\"b;c\"; d=e" },
        { "text/plain;", "text/plain", "plain", "text/plain" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto const mime = TARN_ASSERT_OK(Mime::parse(c.text));
        EXPECT_EQ(mime.essence(), c.essence);
        EXPECT_EQ(mime.subtype_base(), c.subtype_base);
        EXPECT_EQ(mime.to_string(), c.text_form);
        EXPECT_TRUE(mime.is(c.essence));
    }
}

TEST(Mime, RejectsWhatIsNoMimeType)
{
    // A parameter needs a name, `=` and a non-empty value with closed quotes, so `a/b;c` fails
    // although `text/plain;` parses.
    for (std::string_view const text : { "", "text", "text/", "/plain", "text /plain", "text/plain charset", "a/b;c",
             "a/b; c=", "a/b; c=\"open", "a b/c" }) {
        SCOPED_TRACE(std::string(text));
        auto const mime = Mime::parse(text);
        ASSERT_TRUE(mime.is_error());
        EXPECT_EQ(mime.error().message(), "invalid MIME type `" + std::string(text) + "`");
    }
}

TEST(Mime, ComparesEssenceWithoutCase)
{
    auto const mime = TARN_ASSERT_OK(Mime::parse("application/JSON; charset=utf-8"));
    EXPECT_TRUE(mime.is("application/json"));
    EXPECT_TRUE(mime.is("Application/Json"));
    // The whole essence must match; a shared beginning is not enough.
    EXPECT_FALSE(mime.is("application/jsonl"));
    EXPECT_FALSE(mime.is("application"));
}
