#pragma once

// Test support: a system clipboard that records what is put on it, or refuses every write with a given error as a
// clipboard held by another program does.

#include <vela_engine/view/layout/contexts.hpp>

#include <vela_notebook/clipboard.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vela_engine::testing {

/// One write to the clipboard: HTML with its alternative, or plain text as an empty HTML with the text as its
/// alternative.
using ClipboardWrite = vela_notebook::clipboard::HtmlContent;

/// What the clipboard received, shared between the test and the clipboard the views hold.
struct ClipboardLog {
    std::vector<ClipboardWrite> writes;
    /// When set, every write fails with this text and records nothing.
    std::optional<std::string> refusal;

    /// The latest write that succeeded; nothing before the first.
    [[nodiscard]] std::optional<ClipboardWrite> last() const
    {
        if (writes.empty())
            return std::nullopt;
        return writes.back();
    }
};

class RecordingClipboard final : public vela_notebook::clipboard::SystemClipboard {
public:
    explicit RecordingClipboard(std::shared_ptr<ClipboardLog> log)
        : m_log(std::move(log))
    {
    }

    vela_notebook::Result<void> set_html(std::string_view html, std::optional<std::string_view> alternative) override
    {
        return write(
            { std::string(html), alternative ? std::optional<std::string>(std::string(*alternative)) : std::nullopt });
    }
    vela_notebook::Result<void> set_image(vela_notebook::clipboard::ImageContent const&) override
    {
        return vela_notebook::error::Error("no images here");
    }
    vela_notebook::Result<void> set_text(std::string_view text) override
    {
        return write({ std::string(), std::string(text) });
    }
    vela_notebook::Result<std::string> text() override { return vela_notebook::error::Error("write only"); }
    vela_notebook::Result<vela_notebook::clipboard::ImageContent> image() override
    {
        return vela_notebook::error::Error("write only");
    }

private:
    vela_notebook::Result<void> write(ClipboardWrite content)
    {
        if (m_log->refusal)
            return vela_notebook::error::Error(*m_log->refusal);
        m_log->writes.push_back(std::move(content));
        return {};
    }

    std::shared_ptr<ClipboardLog> m_log;
};

/// The plain texts written, in order (an HTML write gives its alternative, or nothing without one).
inline std::vector<std::string> written_texts(ClipboardLog const& log)
{
    std::vector<std::string> texts;
    for (auto const& write : log.writes) {
        if (write.alternative)
            texts.push_back(*write.alternative);
    }
    return texts;
}

/// A clipboard handle for the layout's seed that records into `log`.
inline view::layout::ClipboardHandle recording_clipboard(std::shared_ptr<ClipboardLog> log)
{
    return std::make_shared<vela_notebook::clipboard::Clipboard>(std::make_unique<RecordingClipboard>(std::move(log)));
}

} // namespace vela_engine::testing
