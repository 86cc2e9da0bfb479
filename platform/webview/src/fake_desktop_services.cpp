/*
 * Keeps desktop requests in memory instead of showing them. Messages and file dialogs wait in two
 * queues with their callbacks until `answer_message` or `answer_files` completes the oldest.
 * Clipboard reads are answered at once from plain fields, and zoom changes are recorded.
 */
#include "platform/webview/fake_desktop_services.hpp"

#include <cmath>

namespace platform::webview {

void FakeDesktopServices::show_message(MessageRequest request, std::function<void(MessageAnswer)> answer)
{
    m_messages.push_back({ std::move(request), std::move(answer) });
}

void FakeDesktopServices::choose_files(
    FileDialogRequest request, std::function<void(std::vector<std::filesystem::path>)> answer)
{
    m_files.push_back({ std::move(request), std::move(answer) });
}

void FakeDesktopServices::read_clipboard_text(std::function<void(std::optional<std::string>)> answer)
{
    // The callback runs before this method returns, unlike those of the queued requests.
    answer(clipboard_text);
}

void FakeDesktopServices::read_clipboard_image(std::function<void(std::optional<RgbaImage>)> answer)
{
    answer(clipboard_image);
}

Result<void> FakeDesktopServices::set_zoom(double factor)
{
    // Refused factors are counted too, while `zoom` keeps the last accepted one.
    ++zoom_count;
    if (!std::isfinite(factor) || factor <= 0)
        return Error { "invalid zoom factor" };
    zoom = factor;
    return {};
}

bool FakeDesktopServices::answer_message(MessageAnswer answer)
{
    if (m_messages.empty())
        return false;
    // The request leaves the queue before its callback runs, so a callback that opens another
    // message finds this one already gone.
    auto open = std::move(m_messages.front());
    m_messages.pop_front();
    open.answer(answer);
    return true;
}

bool FakeDesktopServices::answer_files(std::vector<std::filesystem::path> paths)
{
    if (m_files.empty())
        return false;
    auto open = std::move(m_files.front());
    m_files.pop_front();
    open.answer(std::move(paths));
    return true;
}

std::vector<MessageRequest> FakeDesktopServices::open_messages() const
{
    std::vector<MessageRequest> requests;
    for (auto const& open : m_messages)
        requests.push_back(open.request);
    return requests;
}

std::vector<FileDialogRequest> FakeDesktopServices::open_file_dialogs() const
{
    std::vector<FileDialogRequest> requests;
    for (auto const& open : m_files)
        requests.push_back(open.request);
    return requests;
}

} // namespace platform::webview
