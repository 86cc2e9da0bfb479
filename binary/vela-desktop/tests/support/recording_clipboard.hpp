#pragma once

// Test support: a system clipboard that records what is put on it, or refuses every write with a given error.

#include <vela_engine/view/layout/contexts.hpp>

#include <vela_notebook/clipboard.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vela_engine::testing {

/// One write to the clipboard: plain text, or HTML with its alternative.
struct ClipboardWrite {
    std::string html;
    std::optional<std::string> text;

    bool operator==(ClipboardWrite const&) const = default;
};

/// What the clipboard received, shared between the test and the clipboard the views hold.
struct ClipboardLog {
    std::vector<ClipboardWrite> writes;
    /// When set, every write fails with this text and records nothing.
    std::optional<std::string> refusal;
};

class RecordingClipboard final : public vela_notebook::clipboard::SystemClipboard {
public:
    explicit RecordingClipboard(std::shared_ptr<ClipboardLog> log)
        : m_log(std::move(log))
    {
    }

    vela_notebook::Result<void> set_html(std::string_view html, std::optional<std::string_view> alternative) override
    {
        if (m_log->refusal)
            return vela_notebook::error::Error(*m_log->refusal);
        m_log->writes.push_back(
            { std::string(html), alternative ? std::optional<std::string>(std::string(*alternative)) : std::nullopt });
        return {};
    }
    vela_notebook::Result<void> set_image(vela_notebook::clipboard::ImageContent const&) override
    {
        return vela_notebook::error::Error("no images here");
    }
    vela_notebook::Result<void> set_text(std::string_view text) override
    {
        if (m_log->refusal)
            return vela_notebook::error::Error(*m_log->refusal);
        m_log->writes.push_back({ std::string(), std::string(text) });
        return {};
    }
    vela_notebook::Result<std::string> text() override { return vela_notebook::error::Error("write only"); }
    vela_notebook::Result<vela_notebook::clipboard::ImageContent> image() override
    {
        return vela_notebook::error::Error("write only");
    }

private:
    std::shared_ptr<ClipboardLog> m_log;
};

/// The plain texts written, in order (an HTML write gives its alternative, or nothing without one).
inline std::vector<std::string> written_texts(ClipboardLog const& log)
{
    std::vector<std::string> texts;
    for (auto const& write : log.writes) {
        if (write.text)
            texts.push_back(*write.text);
    }
    return texts;
}

/// A clipboard handle for the layout's seed that records into `log`.
inline view::layout::ClipboardHandle recording_clipboard(std::shared_ptr<ClipboardLog> log)
{
    return std::make_shared<vela_notebook::clipboard::Clipboard>(std::make_unique<RecordingClipboard>(std::move(log)));
}

} // namespace vela_engine::testing
