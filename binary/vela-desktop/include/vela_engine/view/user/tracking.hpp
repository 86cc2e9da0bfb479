#pragma once

// What the project and task views share: the services they call, the dashboard's signals they read, and the text
// helpers of their cards and forms.

#include <vela_engine/extension/manager.hpp>
#include <vela_engine/model/project.hpp>
#include <vela_engine/model/user.hpp>
#include <vela_engine/service/context.hpp>
#include <vela_engine/service/user_stats_update.hpp>
#include <vela_engine/view/localize.hpp>

#include <vela_notebook/markdown/render.hpp>

#include <tarn_ui/feedback/result.hpp>
#include <tarn_ui/form/input.hpp>
#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/datetime/date.hpp>
#include <tarn_core/i18n/translate.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vela_engine::view::user {

/// What the views' database work runs against: the layout's services context (tests give their own database) and
/// the account services' statistics update.
struct TrackingServices {
    service::Context context;
    service::UserStatsUpdate update_user_stats;
};

/// The services of the nearest provider (`view::layout::use_services`).
[[nodiscard]] TrackingServices use_tracking_services(platform::reactive::Scope& scope);

/// The dashboard's signals that the project and task views read: the manager (scenario and account), the selected
/// project (nil `id` when none is selected) and the current user. Each asserts that the dashboard provides it.
[[nodiscard]] platform::reactive::Signal<extension::manager::Manager> use_manager(
    platform::reactive::Scope const& scope);
[[nodiscard]] platform::reactive::Signal<model::project::Project> use_selected_project(
    platform::reactive::Scope const& scope);
[[nodiscard]] platform::reactive::Signal<model::user::User> use_current_user(platform::reactive::Scope const& scope);

/// "%Y-%m-%d", for example 2025-03-07.
[[nodiscard]] std::string format_date(tarn_core::datetime::Date const& date);

/// The 36-character lower-case hyphenated text of `id`.
[[nodiscard]] std::string uuid_to_string(tarn_core::uuid::Uuid const& id);

/// The text of a workspace path as the stored `working_dir` and `file_path` values are compared with it: invalid
/// sequences replaced, every backslash turned into a slash.
[[nodiscard]] std::string normalize_path_separators(std::filesystem::path const& path);

/// Whether the file system knows `path` (links followed); an empty path or any failure counts as absent.
[[nodiscard]] bool path_exists(std::string_view path);

/// `path_exists` of `path` as a view shows it: looked up on a worker thread, never on the UI thread (a folder on a
/// slow or gone mount may hold the lookup a long time), and again when the view shows another path. Nothing while
/// the lookup of this path is under way; false at once for an empty path. A hook: call it at every render.
[[nodiscard]] std::optional<bool> use_path_exists(platform::reactive::Scope& scope, std::string const& path);

/// How many paths this thread has looked up (`path_exists`), for tests.
[[nodiscard]] std::uint64_t path_lookup_count();

/// The HTML of a Markdown description or summary, with the text's own HTML escaped, so it shows as typed; the
/// renderer's message when the text cannot be rendered. Fenced code of a language is coloured or plain by `code`.
[[nodiscard]] std::string markdown_text_html(std::string_view text,
    vela_notebook::markdown::CodeColours code = vela_notebook::markdown::CodeColours::Highlighted);

/// `markdown_text_html` of `text` as a view shows it, rendered and sanitised by worker threads and never by the UI
/// thread, so it goes into the page as it is: nothing until a worker has rendered it with its code blocks plain (once
/// per text, for every view), then that HTML, then, when it has code blocks of a language, the HTML coloured in the
/// theme's colours. An empty text is empty at once.
/// A hook: call it at every render of the view.
[[nodiscard]] std::optional<std::string> use_markdown_text_html(
    platform::reactive::Scope& scope, std::string const& text);

/// How many texts this thread has rendered (`markdown_text_html`), for tests.
[[nodiscard]] std::uint64_t markdown_text_count();

/// An icon of `Shape` with the class "icon", `width` pixels wide, with or without its inline size.
template<typename Shape> [[nodiscard]] platform::reactive::Node icon_node(std::uint32_t width, bool inline_size)
{
    return platform::reactive::component(
        &tarn_ui::icon::SvgIcon<Shape>, tarn_ui::icon::SvgIconProps { .width = width, .inline_size = inline_size });
}

/// What a form's submission runs (on a worker) with the merged submitted fields; an empty map is never handed over.
using SubmitWork = std::function<tarn_core::Result<void>(tarn_core::json::Map)>;

/// The state of a form that submits through a service: the flag that shows the outcome and disables the submit
/// button, the fields submitted so far, and the outcome of the latest run. Only a write to the fields starts a run,
/// so nothing is stored unless the user submits; every submission runs again, even with the same fields.
struct FormSubmission {
    platform::reactive::Signal<bool> submitted;
    platform::reactive::Signal<tarn_core::json::Map> fields;
    tarn_ui::feedback::Operation outcome;
    // Kept from render to render, so that the outcome display is not rendered again (and its timer not started
    // again) because its handlers were made anew.
    platform::reactive::Handler<std::monostate> on_success;
    platform::reactive::Handler<tarn_core::error::Error> on_error;

    /// The form's submit listener: merges the submitted values into `fields` (a submitted name replaces its value,
    /// the others stay) and sets `submitted`.
    [[nodiscard]] std::function<void(platform::reactive::Event&)> submit_listener() const;
    /// Empties the fields after a success, which runs nothing.
    void clear() const;

    /// The outcome display of the form: `success` or `error` shown while `submitted` holds; after the display time
    /// a success empties the fields and calls `done`, a failure goes to `log_error`.
    [[nodiscard]] platform::reactive::Node outcome_display(std::string success, std::string error,
        std::function<void()> done, std::function<void(tarn_core::error::Error const&)> log_error) const;

    /// The outcome display followed by the `form` element of `fields`, which submits through `submit_listener`.
    [[nodiscard]] platform::reactive::Node form(std::string success, std::string error, std::function<void()> done,
        std::function<void(tarn_core::error::Error const&)> log_error,
        std::vector<platform::reactive::Node> fields) const;
};

/// The form state of this instance; each render hands its `work`, so a run uses the values of the latest render.
[[nodiscard]] FormSubmission use_form_submission(platform::reactive::Scope& scope, SubmitWork work);

/// The start-date signal of a form and its change handler: a text that reads "%Y-%m-%d" becomes the date, any other
/// text (an emptied input) leaves it.
struct StartDate {
    platform::reactive::Signal<tarn_core::datetime::Date> date;
    [[nodiscard]] std::function<void(std::string)> change_handler() const;
};

/// The text the user gave an input whose other attributes change with the form (the end date, whose bounds follow
/// the start date): a render of the input writes its value again, so the form hands it this text, not the initial one.
struct KeptText {
    platform::reactive::Signal<std::optional<std::string>> text;
    [[nodiscard]] std::function<void(std::string)> change_handler() const;
};

/// A date input named `name`, required, with the bounds that exist and the value when given.
[[nodiscard]] tarn_ui::form::InputProps date_input(std::string const& name,
    std::optional<tarn_core::datetime::Date> const& min, std::optional<tarn_core::datetime::Date> const& max,
    std::optional<std::string> value);

} // namespace vela_engine::view::user
