/*
 * Checks how values turn into media content and back: reading a resource dict with a MIME type and
 * content, accepting texts, bytes and resources as media, choosing a MIME type for a code block,
 * and evaluating typed text. Most tests walk a table of cases, and SCOPED_TRACE names the failing
 * row. An ASSERT stops the whole test at the first row that breaks it, while an EXPECT lets later
 * rows run.
 */
#include "vela_notebook/value/conversion.hpp"

#include "support/print_value.hpp"

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using namespace vela_notebook::value;

namespace {

// Passing nullopt leaves the `content` key out altogether, which is not the same as a `content`
// holding a null value.
Dict resource_dict(Value mime, std::optional<Value> content)
{
    Dict dict({ { "mime_type", std::move(mime) } });
    if (content)
        dict.insert("content", std::move(*content));
    return dict;
}

} // namespace

TEST(ResourceValue, ReadsTextAndBinaryContent)
{
    // For a text type, content that is not a text becomes its display text, so the list holding 1
    // reads as "[1]".
    auto const text = TARN_ASSERT_OK(resource_value(resource_dict(Value("text/csv"), Value(List { Value(1) }))));
    EXPECT_EQ(text.mime.essence(), "text/csv");
    EXPECT_EQ(text.content, MediaContent(std::string("[1]")));

    // For a binary type, a text is taken as base64. "AQID" holds the sextets 0, 16, 8, 3, which
    // regroup into the bytes 1, 2, 3.
    auto const decoded = TARN_ASSERT_OK(resource_value(resource_dict(Value("image/png"), Value("AQID"))));
    EXPECT_EQ(decoded.content, MediaContent(Bytes(std::vector<std::uint8_t> { 1, 2, 3 })));

    struct Case {
        std::string_view name;
        Dict dict;
        std::string_view error;
    };
    // A MIME type that is present but not a text reports the same error as an absent one. The
    // empty list fails here only because image/png is binary; under a text type a list is
    // accepted.
    Case const cases[] = {
        { "no mime type", Dict({ { "content", Value("x") } }), "a `mime_type` key is absent" },
        { "mime type not a text", resource_dict(Value(1), Value("x")), "a `mime_type` key is absent" },
        { "bad mime type", resource_dict(Value("png"), Value("x")), "invalid MIME type `png`" },
        { "no content", resource_dict(Value("image/png"), std::nullopt), "a `content` key is absent" },
        { "bad base64", resource_dict(Value("image/png"), Value("A")), "invalid base64 length" },
        { "list content", resource_dict(Value("image/png"), Value(List {})), "invalid binary `content`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        auto const read = resource_value(c.dict);
        // error() is read only once the result is known to have failed.
        ASSERT_TRUE(read.is_error());
        EXPECT_EQ(read.error().message(), c.error);
    }
}

TEST(ValueToMediaContent, TakesTextsBytesAndResources)
{
    EXPECT_EQ(TARN_ASSERT_OK(value_to_media_content(Value("t"))), MediaContent(std::string("t")));
    EXPECT_EQ(TARN_ASSERT_OK(value_to_media_content(Value(Bytes(std::string_view("b"))))),
        MediaContent(Bytes(std::string_view("b"))));
    EXPECT_EQ(TARN_ASSERT_OK(value_to_media_content(Value(resource_dict(Value("text/plain"), Value("c"))))),
        MediaContent(std::string("c")));
    // Scalars and lists have no media form. Only texts, bytes and resource dicts get through.
    for (auto const& value : { Value(), Value(true), Value(1), Value(1.5), Value(List {}) }) {
        SCOPED_TRACE(value.to_string());
        auto const content = value_to_media_content(value);
        ASSERT_TRUE(content.is_error());
        EXPECT_EQ(content.error().message(), "invalid media content");
    }
    // A dict is read as a resource, so an empty one reports the missing key and not the general
    // "invalid media content".
    auto const missing = value_to_media_content(Value(Dict()));
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), "a `mime_type` key is absent");
}

TEST(CodeBlockValue, ChoosesTheMimeType)
{
    struct Case {
        std::string_view format;
        std::string_view content;
        std::string_view mime;
    };
    // Under the format html, an svg or math element that carries an attribute decides the type,
    // while a bare `<svg>` stays text/html. The math element may sit inside another element, as in
    // the `<p>` row.
    Case const cases[] = {
        { "mathml", "x", "application/mathml+xml" }, { "svg", "x", "image/svg+xml" },
        { "html", "  <svg width=\"2\"><rect/></svg>\n", "image/svg+xml" },
        { "html", "<p><math display=\"block\"><mi>x</mi></math></p>", "application/mathml+xml" },
        { "html", "<svg><rect/></svg>", "text/html" }, { "xml", "<a/>", "text/xml" },
        { "Python", "print(1)", "text/x-python" }, { "ts", "", "text/x-typescript" },
        { "typst", "= a", "text/x-typst" },
        { "HTML", "<b/>", "text/html" }, // the language table finds html, whose extension names text/html
        { "brainfuck", "+", "text/plain" },
        { "fortran", "", "text/plain" }, // a language whose extension has no MIME type
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::string(c.content));
        auto const value = code_block_value(c.format, c.content);
        // The content must come back unchanged, including the blanks and line break around the svg
        // row.
        EXPECT_EQ(value, Value(Dict({ { "mime_type", Value(c.mime) }, { "content", Value(c.content) } })));
    }
}

TEST(EvaluateValueText, TriesBase64BeforeJson)
{
    struct Case {
        std::string_view text;
        Value value;
    };
    // Text that is also valid base64 never reaches the JSON parser. "1234" gives the sextets 53,
    // 54, 55, 56, which are the bytes D7 6D F8, and "true" decodes the same way instead of
    // becoming a boolean. "12.5" is a number because the dot is outside the base64 alphabet.
    Case const cases[] = {
        { "[1, 2]", Value(List { Value(1), Value(2) }) },
        { "1234", Value(Bytes(std::vector<std::uint8_t> { 0xD7, 0x6D, 0xF8 })) },
        { "true", Value(Bytes(std::vector<std::uint8_t> { 0xB6, 0xBB, 0x9E })) },
        { "12.5", Value(12.5) },
        { "{\"a\": null}", Value(Dict({ { "a", Value() } })) },
        { "\"<b>\"", Value("<b>") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(TARN_ASSERT_OK(evaluate_value_text(c.text)), c.value);
    }
    // When both readings fail, the error reported is the one from JSON. Only its start is
    // compared, since details may follow.
    auto const failed = evaluate_value_text("{nope");
    ASSERT_TRUE(failed.is_error());
    EXPECT_TRUE(failed.error().message().starts_with("invalid JSON")) << failed.error().message();
}
