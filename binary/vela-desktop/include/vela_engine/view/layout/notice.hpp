#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What the window tells the user of work that ended away from where the user looks: a failed save, export or copy,
// an export that wrote a file. One notice shows at a time, in the window's corner; a newer one takes its place.
namespace vela_engine::view::layout {

/// A message for the user.
struct Notice {
    std::uint64_t id = 0;
    /// The Bulma colour of the box: "danger" for a failure, "success" for done work.
    std::string color;
    std::string text;
    /// The file the message names; the notice offers to show it in its folder.
    std::optional<std::filesystem::path> file;

    bool operator==(Notice const&) const = default;
};

/// The window's notices: the latest, once one was raised.
struct Notices {
    std::optional<Notice> latest;
    std::uint64_t raised = 0;
    /// The kinds of repeating failure already shown (`show_failure_once`).
    std::set<std::string, std::less<>> shown_kinds;

    bool operator==(Notices const&) const = default;
};

/// Logs `text` at error level under `log_target` and shows it to the user as a failure, naming `file` when given.
/// `text` is the whole message ("fail to export a PNG file: <error>"). Call on the UI thread only; without a mounted
/// window (`NoticeBoard`) the failure is only logged.
void show_failure(std::string_view log_target, std::string text, std::optional<std::filesystem::path> file = {});

/// Like `show_failure`, for a failure that comes back with every round of a timer's work (recording the session,
/// backing up notebooks): shown the first time of its `kind` while the board is mounted, and only logged after.
void show_failure_once(std::string_view log_target, std::string_view kind, std::string text,
    std::optional<std::filesystem::path> file = {});

/// Tells the user where an export wrote: the names of `files` ("Written: a.csv"), offering to show the first in its
/// folder; nothing for no file. On the UI thread only.
void show_exported(std::vector<std::filesystem::path> const& files);

/// While mounted, the notices raised anywhere on the UI thread go to this instance's signal (the latest mounted
/// board wins; the one before takes over again when it unmounts), and the latest notice is shown.
platform::reactive::Node NoticeBoard(platform::reactive::Scope& scope);

/// The notices the mounted board holds, for the views' tests; none without a board.
[[nodiscard]] std::optional<Notices> current_notices();

} // namespace vela_engine::view::layout
