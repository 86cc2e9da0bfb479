/*
 * Shows short-lived notices about failures and exported files in the board that was mounted last.
 * Each board lists its signal in a shared vector while it is mounted; the show functions write a
 * notice into the last signal there, and the board draws it as a box with a delay and a close
 * handler. Without a board, a failure is still logged, but no notice is kept for later.
 */
#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/feedback/notification.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <platform/reactive/node.hpp>
#include <platform/webview/desktop_services.hpp>

#include <algorithm>
#include <memory>
#include <utility>

namespace vela_engine::view::layout {

namespace {

    constexpr std::string_view notice_target = "vela_engine::view::layout::notice";
    // How long a notice stays: a failure long enough to be read twice.
    constexpr std::uint64_t failure_delay_ms = 12000;
    constexpr std::uint64_t done_delay_ms = 8000;

    // The mounted boards, latest last; UI thread only.
    std::vector<Signal<Notices>>& boards()
    {
        static std::vector<Signal<Notices>> mounted;
        return mounted;
    }

    // Overwrites the latest notice of the last board, so one still on screen gives way at once;
    // notices do not queue.
    void raise(std::string color, std::string text, std::optional<std::filesystem::path> file)
    {
        auto& mounted = boards();
        if (mounted.empty())
            return;
        mounted.back().update([&](Notices& notices) {
            // Counted up before use, so the first id is 1. Closing a notice leaves `raised` alone,
            // so the board does not hand out the same id again.
            notices.latest = Notice { ++notices.raised, std::move(color), std::move(text), std::move(file) };
        });
    }

    // Takes the board's signal out of the list when the board unmounts.
    struct Mounted {
        // The listed signal and the kept one must compare equal, since the destructor finds its
        // entry by comparison.
        explicit Mounted(Signal<Notices> signal)
            : notices(std::move(signal))
        {
            boards().push_back(notices);
        }
        // A copy would take the board off the list on its own destruction, while the original is
        // still mounted.
        Mounted(Mounted const&) = delete;
        Mounted& operator=(Mounted const&) = delete;
        ~Mounted()
        {
            // Searched for instead of popped, because the board that unmounts need not be the last
            // one mounted.
            auto& mounted = boards();
            auto const found = std::find(mounted.begin(), mounted.end(), notices);
            if (found != mounted.end())
                mounted.erase(found);
        }

        Signal<Notices> notices;
    };

    // The link that opens the folder of `file` with the desktop's file manager; a refusal is a failure of its own.
    Node reveal_link(std::filesystem::path const& file)
    {
        auto label = TARN_MUST(localize("notice.reveal"));
        return Element("a")
            .attribute("class", "notice-reveal")
            .attribute("href", "#")
            .on(
                EventType::Click,
                [file](Event&) {
                    // A bare file name has an empty parent path and falls back to the current
                    // directory: `a.html` opens `.`, while `out/a.html` opens `out`.
                    auto const folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
                    // The failure carries the same file, so its notice has this link again and the
                    // user can retry.
                    if (auto opened = platform::webview::open_path(folder); opened.is_error())
                        show_failure(notice_target,
                            "fail to show " + file.filename().string() + ": " + opened.error().message, file);
                },
                reactive::PreventDefault::Yes)
            .child(Node::text(std::move(label)))
            .build();
    }

    struct NoticeBoxProps {
        Notice notice;
        Signal<Notices> notices;

        bool operator==(NoticeBoxProps const&) const = default;
    };

    Node NoticeBox(Scope&, NoticeBoxProps const& props)
    {
        auto const& notice = props.notice;
        // Remembers the id, so that a late close cannot remove a newer notice: if box 3 closes
        // after notice 4 was raised, the ids differ and notice 4 stays.
        auto close = [notices = props.notices, id = notice.id](Event&) {
            notices.update([&](Notices& current) {
                if (current.latest && current.latest->id == id)
                    current.latest.reset();
            });
        };
        // Screen readers announce an `alert` at once, whereas a `status` waits until they are
        // idle.
        auto body = Element("div")
                        .attribute("class", "notice-text")
                        .attribute("role", notice.color == "danger" ? "alert" : "status")
                        .child(Node::text(notice.text));
        if (notice.file)
            body.child(Element("div")
                           .attribute("class", "notice-file")
                           .child(Element("span").child(Node::text(notice.file->string())).build())
                           .child(Node::text(" "))
                           .child(reveal_link(*notice.file))
                           .build());
        auto box = tarn_ui::feedback::NotificationProps { .delay
            = notice.color == "danger" ? failure_delay_ms : done_delay_ms,
            .class_list = tarn_ui::Class::from_text("notification notice"),
            .color = notice.color,
            .on_close = tarn_ui::EventHandler(std::move(close)),
            .children = body.build() };
        return component(tarn_ui::feedback::Notification, std::move(box));
    }

} // namespace

void show_failure(std::string_view log_target, std::string text, std::optional<std::filesystem::path> file)
{
    TARN_ERROR(log_target, { "message", text });
    raise("danger", std::move(text), std::move(file));
}

// Logs each call, but shows a notice only for the first of its kind on the current board. The
// kinds are kept in that board's signal, so they go with it. With no board mounted the kind is not
// marked, and a later call can still show it.
void show_failure_once(
    std::string_view log_target, std::string_view kind, std::string text, std::optional<std::filesystem::path> file)
{
    TARN_ERROR(log_target, { "message", text });
    auto& mounted = boards();
    if (mounted.empty() || mounted.back().peek().shown_kinds.contains(kind))
        return;
    mounted.back().update([&](Notices& notices) {
        notices.shown_kinds.emplace(kind);
        notices.latest = Notice { ++notices.raised, "danger", std::move(text), std::move(file) };
    });
}

// Lists the file names without their folders, such as `a.html, b.html`. The notice's link opens
// the folder of the first file only.
void show_exported(std::vector<std::filesystem::path> const& files)
{
    if (files.empty())
        return;
    std::string names;
    for (auto const& file : files) {
        if (!names.empty())
            names.append(", ");
        names.append(file.filename().string());
    }
    auto text = localize("notice.exported", tarn_core::i18n::Arguments { { "file-names", names } });
    // Without a translation the bare names are shown, so the user still learns what was written.
    raise("success", text.is_error() ? names : text.release_value(), files.front());
}

Node NoticeBoard(Scope& scope)
{
    auto const notices = scope.use_signal(Notices {});
    // Held in a hook so that redrawing does not list the board again; the entry lasts as long as
    // the hook's value.
    auto& mounted = scope.use_hook<std::unique_ptr<Mounted>>([&] { return std::make_unique<Mounted>(notices); });
    auto const& current = mounted->notices.read();
    if (!current.latest)
        return Node::placeholder();
    // Keyed by the notice: a newer notice is a new box, with its own timer.
    return component(NoticeBox, NoticeBoxProps { .notice = *current.latest, .notices = mounted->notices },
        std::to_string(current.latest->id));
}

// None means that no board is mounted; a board with nothing to show gives a value whose `latest`
// is empty.
std::optional<Notices> current_notices()
{
    auto const& mounted = boards();
    if (mounted.empty())
        return std::nullopt;
    return mounted.back().peek();
}

} // namespace vela_engine::view::layout
