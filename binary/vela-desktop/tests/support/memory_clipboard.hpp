#pragma once

// Test support: a system clipboard in memory, which a test can read after handing it to a `Clipboard`, or tell to
// refuse every write as a clipboard held by another program does.

#include <vela_notebook/clipboard.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vela_engine::testing {

/// What was last written, shared between the clipboard and the test.
struct ClipboardRecord {
    std::optional<vela_notebook::clipboard::ClipboardContent> content;
    /// Set: every write fails with this text.
    std::optional<std::string> refusal;
};

class MemoryClipboard final : public vela_notebook::clipboard::SystemClipboard {
public:
    explicit MemoryClipboard(std::shared_ptr<ClipboardRecord> record)
        : m_record(std::move(record))
    {
    }

    vela_notebook::Result<void> set_html(std::string_view html, std::optional<std::string_view> alternative) override
    {
        return write(vela_notebook::clipboard::HtmlContent {
            std::string(html), alternative ? std::optional<std::string>(*alternative) : std::nullopt });
    }
    vela_notebook::Result<void> set_image(vela_notebook::clipboard::ImageContent const& image) override
    {
        return write(image);
    }
    vela_notebook::Result<void> set_text(std::string_view text) override
    {
        return write(vela_notebook::clipboard::HtmlContent { {}, std::string(text) });
    }
    vela_notebook::Result<std::string> text() override { return vela_notebook::error::notebook_error("not read here"); }
    vela_notebook::Result<vela_notebook::clipboard::ImageContent> image() override
    {
        return vela_notebook::error::notebook_error("not read here");
    }

private:
    vela_notebook::Result<void> write(vela_notebook::clipboard::ClipboardContent content)
    {
        if (m_record->refusal)
            return vela_notebook::error::notebook_error(*m_record->refusal);
        m_record->content = std::move(content);
        return {};
    }

    std::shared_ptr<ClipboardRecord> m_record;
};

/// A clipboard handle over a `MemoryClipboard` that writes into `record`.
inline std::shared_ptr<vela_notebook::clipboard::Clipboard> memory_clipboard(std::shared_ptr<ClipboardRecord> record)
{
    return std::make_shared<vela_notebook::clipboard::Clipboard>(std::make_unique<MemoryClipboard>(std::move(record)));
}

} // namespace vela_engine::testing
