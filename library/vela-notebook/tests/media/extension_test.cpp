/*
 * Checks the mapping between file extensions, MIME types and code languages, and the test for
 * MathML that looks at the text itself. Each test is a table in which an empty optional stands for
 * "no answer".
 */
#include <vela_notebook/media/extension.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <optional>
#include <string>

using namespace vela_notebook::media;

TEST(MimeOfExtension, OwnTableComesBeforeTheStandardOne)
{
    struct Case {
        std::string_view extension;
        std::optional<std::string_view> mime;
    };
    // The first row shows the order of the tables: standard lists commonly give "ts" as a video
    // type, and here it must be TypeScript.
    Case const cases[] = {
        { "ts", "text/x-typescript" },
        { "xml", "text/xml" },
        { "vela", "text/x-vela" },
        { "png", "image/png" },
        { "md", "text/markdown" },
        { "PNG", std::nullopt }, // compared exactly
        { "", std::nullopt },
        { "unknownext", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.extension));
        auto const mime = mime_of_extension(c.extension);
        // Stops the test when only one side has a value, so that mime is not read while empty.
        ASSERT_EQ(mime.has_value(), c.mime.has_value());
        if (c.mime) {
            EXPECT_EQ(mime->essence(), *c.mime);
        }
    }
}

TEST(ExtensionOfMime, FindsOwnRowsThenTheFirstStandardExtension)
{
    struct Case {
        std::string_view mime;
        std::optional<std::string_view> extension;
    };
    // Parameters and letter case do not count: "text/plain; charset=utf-8" is looked up as
    // text/plain, and "IMAGE/JPEG" finds jpg.
    Case const cases[] = {
        { "text/x-typst", "typ" },
        { "text/plain; charset=utf-8", "txt" },
        { "IMAGE/JPEG", "jpg" },
        { "text/html", "htm" },
        { "application/x-unknown", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.mime));
        EXPECT_EQ(extension_of_mime(TARN_ASSERT_OK(Mime::parse(c.mime))), c.extension);
    }
}

TEST(CodeLanguageExtension, ByNameAndForMarkupByContent)
{
    struct Case {
        std::string_view language;
        std::string_view code;
        std::optional<std::string_view> extension;
    };
    // For html and xml the content can overrule the name. "<svg width" has a blank after the tag
    // name and gives svg, while "<svg>" does not and stays xml. The formula is found although a
    // paragraph surrounds it.
    Case const cases[] = {
        { "C++", "", "cpp" },
        { "Python", "", "py" },
        { "mathematica", "", "m" },
        { "html", "<svg width=\"1\"></svg>", "svg" },
        { "HTML", "<p><math display=\"block\"><mi>x</mi></math></p>", "mathml" },
        { "xml", "<svg>no blank</svg>", "xml" },
        { "html", "<b>x</b>", "html" },
        { "cobol", "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.language));
        EXPECT_EQ(code_language_extension(c.language, c.code), c.extension);
    }
}

TEST(IsMathMarkup, NeedsTheBlankAfterTheTagName)
{
    struct Case {
        std::string_view text;
        bool math;
    };
    // The blank alone is not enough: "<math ></math>" passes, but "<math x>" has no end tag and
    // does not.
    Case const cases[] = {
        { "<p><p><math display=\"inline\"><mi>x</mi></math></p></p>", true },
        { "<math ></math>", true },
        { "<math><mi>x</mi></math>", false },
        { "<math x>", false },
        { "text", false },
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(is_math_markup(c.text), c.math);
    }
}
