#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <vela_notebook/clipboard.hpp>

using namespace vela_notebook;
using namespace vela_notebook::clipboard;

namespace {

// A system clipboard in memory that can be told to refuse, as one held by another program does.
class MemoryClipboard : public SystemClipboard {
public:
    explicit MemoryClipboard(std::optional<std::string> refusal = std::nullopt)
        : m_refusal(std::move(refusal))
    {
    }

    Result<void> set_html(std::string_view html, std::optional<std::string_view> alternative) override
    {
        if (m_refusal)
            return error::notebook_error(*m_refusal);
        m_content
            = HtmlContent { std::string(html), alternative ? std::optional<std::string>(*alternative) : std::nullopt };
        return {};
    }
    Result<void> set_image(ImageContent const& image) override
    {
        if (m_refusal)
            return error::notebook_error(*m_refusal);
        m_content = image;
        return {};
    }
    Result<void> set_text(std::string_view text) override
    {
        if (m_refusal)
            return error::notebook_error(*m_refusal);
        m_content = HtmlContent { {}, std::string(text) };
        return {};
    }
    Result<std::string> text() override
    {
        auto const* html = std::get_if<HtmlContent>(&m_content);
        if (!html || !html->alternative)
            return error::notebook_error("the clipboard holds no text");
        return *html->alternative;
    }
    Result<ImageContent> image() override
    {
        if (auto const* image = std::get_if<ImageContent>(&m_content))
            return *image;
        return error::notebook_error("the clipboard holds no image");
    }

private:
    std::optional<std::string> m_refusal;
    ClipboardContent m_content;
};

} // namespace

TEST(Clipboard, CopiesHtmlWithItsAlternativeAndImages)
{
    Clipboard clipboard(std::make_unique<MemoryClipboard>());

    ASSERT_FALSE(clipboard.copy(HtmlContent { "<b>a</b>", "a" }).is_error());
    EXPECT_EQ(TARN_ASSERT_OK(clipboard.text()), "a");
    EXPECT_TRUE(clipboard.image().is_error());

    ImageContent const image { 1, 2, { 1, 2, 3, 4, 5, 6, 7, 8 } };
    ASSERT_FALSE(clipboard.copy(image).is_error());
    EXPECT_EQ(TARN_ASSERT_OK(clipboard.image()), image);
    EXPECT_TRUE(clipboard.text().is_error());
}

TEST(Clipboard, PassesTheSystemRefusalOn)
{
    struct Case {
        char const* name;
        Clipboard clipboard;
        std::string message;
    };
    Case cases[] = {
        { "refused", Clipboard(std::make_unique<MemoryClipboard>("held by another program")),
            "held by another program" },
        { "no system clipboard", Clipboard(), "no system clipboard" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto const copied = c.clipboard.copy(HtmlContent { "<i>x</i>", std::nullopt });
        ASSERT_TRUE(copied.is_error());
        EXPECT_EQ(copied.error().message(), c.message);
        auto const set = c.clipboard.set_text("x");
        ASSERT_TRUE(set.is_error());
        EXPECT_EQ(set.error().message(), c.message);
    }
}
