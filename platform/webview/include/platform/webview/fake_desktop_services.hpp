#pragma once

#include "platform/webview/desktop.hpp"

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::webview {

/// Desktop services for component tests: dialogs stay open until the test answers them; the clipboard is a pair of
/// fields, read answers come at once (inside the call, which the desktop must not pass on to the awaiting task);
/// window changes are recorded.
class FakeDesktopServices final : public DesktopServices {
public:
    void show_message(MessageRequest request, std::function<void(MessageAnswer)> answer) override;
    void choose_files(
        FileDialogRequest request, std::function<void(std::vector<std::filesystem::path>)> answer) override;
    void read_clipboard_text(std::function<void(std::optional<std::string>)> answer) override;
    void read_clipboard_image(std::function<void(std::optional<RgbaImage>)> answer) override;
    void write_clipboard_text(std::string const& text) override { clipboard_text = text; }
    void write_clipboard_image(RgbaImage const& image) override { clipboard_image = image; }
    void set_title(std::string const& text) override { title = text; }
    void set_fullscreen(bool value) override { fullscreen = value; }
    Result<void> set_zoom(double factor) override;
    void close_window() override { ++close_count; }
    void allow_frame_origin(std::string const& url) override { frame_origins.push_back(url); }

    /// Answers the oldest open message box; false when none is open.
    bool answer_message(MessageAnswer answer);
    /// Answers the oldest open file dialog; false when none is open.
    bool answer_files(std::vector<std::filesystem::path> paths);
    std::size_t open_dialog_count() const { return m_messages.size() + m_files.size(); }
    /// The requests of the open dialogs, oldest first.
    std::vector<MessageRequest> open_messages() const;
    std::vector<FileDialogRequest> open_file_dialogs() const;

    std::optional<std::string> clipboard_text;
    std::optional<RgbaImage> clipboard_image;
    std::string title;
    bool fullscreen = false;
    double zoom = 1.0;
    /// How many times the zoom was asked for, refused factors included.
    int zoom_count = 0;
    int close_count = 0;
    /// The addresses whose origins frames were allowed, in order.
    std::vector<std::string> frame_origins;

private:
    struct OpenMessage {
        MessageRequest request;
        std::function<void(MessageAnswer)> answer;
    };
    struct OpenFiles {
        FileDialogRequest request;
        std::function<void(std::vector<std::filesystem::path>)> answer;
    };
    std::deque<OpenMessage> m_messages;
    std::deque<OpenFiles> m_files;
};

} // namespace platform::webview
