/*
 * Supplies what the user's tracking views share: context lookups, date and path text, checks for
 * files, Markdown as HTML, and form submission. A submission travels through signals: the submit
 * listener stores the form's values in fields, the resource from use_form_submission reads them
 * and runs the work on a worker, and OperationResult receives the outcome together with the two
 * handlers. File checks and Markdown also go through workers, so their hooks can return nothing
 * until a result is there.
 */
#include "vela_engine/view/user/tracking.hpp"

#include <vela_engine/model/values.hpp>
#include <vela_engine/service/path_text.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/notebook/highlighted_source.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/markdown/render.hpp>

#include <tarn_ui/form/form_values_map.hpp>

#include <tarn_core/i18n/bundle_table.hpp>

#include <platform/html/sanitize.hpp>
#include <platform/reactive/task.hpp>

#include <algorithm>
#include <system_error>
#include <utility>

namespace vela_engine::view::user {

namespace {

    // The run of one submission: nothing for the empty fields of a fresh or a finished form.
    reactive::Task<tarn_core::Result<void>> run_submission(
        Scope& scope, Signal<tarn_core::json::Map> fields, SubmitWork work)
    {
        // Reading the signal inside the run ties the two together: a change of fields starts
        // another run. Clearing the fields after a success thus ends in the empty case below and
        // does not repeat the work.
        auto submitted = fields.get();
        if (submitted.empty())
            co_return tarn_core::Result<void> {};
        // Named before the await: g++ 12 mishandles temporaries inside a co_await expression.
        auto call = scope.run_on_worker(
            [work = std::move(work), submitted = std::move(submitted)] { return work(submitted); });
        auto outcome = co_await call;
        co_return outcome;
    }

    // One counter per thread, so counting needs no lock; a lookup made on a worker is counted
    // there and not on the thread that draws the view.
    thread_local std::uint64_t t_path_lookups = 0;
    thread_local std::uint64_t t_markdown_texts = 0;

    // Sanitising comes last, so it covers everything the Markdown step has produced.
    std::string plain_markdown_text(notebook::HighlightKey const& key)
    {
        return platform::html::sanitize(markdown_text_html(key.text, vela_notebook::markdown::CodeColours::Plain));
    }

    std::string colour_markdown_text(notebook::HighlightKey const& key)
    {
        return platform::html::sanitize(
            markdown_text_html(key.text, vela_notebook::markdown::CodeColours::Highlighted));
    }

    // The descriptions' and summaries' HTML, made and sanitised on a worker thread for every view: first with their
    // code blocks plain, then, for a text with code blocks of a language, coloured.
    notebook::Colouring markdown_text_rendering()
    {
        // Static, so the pointer handed out stays valid after the return and all views share the
        // cache.
        static notebook::HighlightCache cache(std::size_t { 1 } << 20);
        return notebook::Colouring { &cache, &plain_markdown_text };
    }

    notebook::Colouring markdown_text_colouring()
    {
        // Kept apart from the plain cache because both use identical keys of "Markdown", theme and
        // text; in one cache the plain and the coloured HTML would be mistaken for each other.
        static notebook::HighlightCache cache(std::size_t { 2 } << 20);
        return notebook::Colouring { &cache, &colour_markdown_text };
    }

    // Carries the path along with the answer, so that use_path_exists can recognise a result that
    // belongs to an earlier path.
    struct PathCheck {
        std::string path;
        bool exists { false };
    };

    // A coroutine of its own (not a lambda's body): the resource replaces its factory at every render.
    reactive::Task<PathCheck> check_path(Scope& scope, std::string path)
    {
        if (path.empty())
            co_return PathCheck {};
        // The lambda copies the path because the coroutine still needs its own for the result.
        auto check = scope.run_on_worker([path] { return path_exists(path); });
        bool const exists = co_await check;
        co_return PathCheck { std::move(path), exists };
    }

} // namespace

TrackingServices use_tracking_services(Scope& scope)
{
    return { view::layout::use_services(scope), service::account_stats_update() };
}

// The context is found by its type. Returning the signal and not its value leaves it to the caller
// where to read it, which decides what reacts to a change.
Signal<extension::manager::Manager> use_manager(Scope const& scope)
{
    return scope.use_context<Signal<extension::manager::Manager>>();
}

Signal<model::project::Project> use_selected_project(Scope const& scope)
{
    return scope.use_context<Signal<model::project::Project>>();
}

Signal<model::user::User> use_current_user(Scope const& scope)
{
    return scope.use_context<Signal<model::user::User>>();
}

std::string format_date(tarn_core::datetime::Date const& date)
{
    return date.to_string();
}

std::string uuid_to_string(tarn_core::uuid::Uuid const& id)
{
    return id.to_string();
}

// Turns "C:\a\b.py" into "C:/a/b.py", the form in which the views compare paths as strings.
std::string normalize_path_separators(std::filesystem::path const& path)
{
    auto text = service::path_text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Touches the file system on the calling thread; views go through use_path_exists, which moves it
// to a worker.
bool path_exists(std::string_view path)
{
    if (path.empty())
        return false;
    ++t_path_lookups;
    std::error_code error;
    // The overload with an error code reports a failure without throwing. It follows symbolic
    // links, so a link whose target is gone counts as missing, and a directory counts as existing.
    auto const status = std::filesystem::status(std::filesystem::path(path), error);
    return !error && std::filesystem::exists(status);
}

// Three answers: true, false, or nothing while the lookup for this path is still open.
std::optional<bool> use_path_exists(Scope& scope, std::string const& path)
{
    // Called before the test for an empty path, so that every render makes the same hook calls in
    // the same order.
    auto check = scope.use_resource(path, [&scope, path] { return check_path(scope, path); });
    if (path.empty())
        return false;
    auto const& checked = check.read();
    // After a change from "/a" to "/b" the resource may still hold the answer for "/a"; it is
    // treated as not known yet.
    if (!checked || checked->path != path)
        return std::nullopt;
    return checked->exists;
}

std::uint64_t path_lookup_count()
{
    return t_path_lookups;
}

// Turns "<b>x" into "&lt;b>x" before the Markdown step. A ">" stays as typed, since it opens a
// quotation in Markdown.
std::string markdown_text_html(std::string_view text, vela_notebook::markdown::CodeColours code)
{
    ++t_markdown_texts;
    // A "<" turned into its entity cannot open a tag, so typed markup reads as text; Markdown keeps working.
    std::string escaped;
    escaped.reserve(text.size());
    for (auto const c : text) {
        if (c == '<')
            escaped.append("&lt;");
        else
            escaped.push_back(c);
    }
    auto html = vela_notebook::markdown::markdown_to_html(escaped, vela_notebook::markdown::HtmlTrust::Untrusted, code);
    // On failure the error's message takes the place of the HTML, so the caller still has
    // something to show.
    if (html.is_error())
        return std::string(html.error().message());
    return html.release_value();
}

// Works in two steps: the plain HTML first, then a coloured version if the plain one has a code
// block with a language. The result is empty only while neither is ready.
std::optional<std::string> use_markdown_text_html(Scope& scope, std::string const& text)
{
    // The plain HTML is the same in both themes, but a key names the theme a worker makes it under: after a switch,
    // the HTML of the other theme shows until the worker has made it again.
    std::optional<notebook::HighlightKey> plain_key;
    if (!text.empty())
        plain_key = notebook::HighlightKey { "Markdown", notebook::current_highlight_theme(), text };
    auto plain = notebook::use_coloured_html(scope, markdown_text_rendering(), plain_key);
    std::optional<notebook::HighlightKey> key;
    // The plain HTML decides whether colouring is worthwhile; without such a block the key stays
    // empty.
    if (plain && plain->find("<code class=\"language-") != std::string::npos)
        key = notebook::HighlightKey { "Markdown", notebook::current_highlight_theme(), text };
    // Called with an empty key too, so that the number of hook calls does not vary between
    // renders.
    auto coloured = notebook::use_coloured_html(scope, markdown_text_colouring(), key);
    if (text.empty())
        return std::string();
    return coloured ? std::move(coloured) : std::move(plain);
}

std::uint64_t markdown_text_count()
{
    return t_markdown_texts;
}

// The listener holds copies of the signals, not of this object, so it can outlive the
// FormSubmission that made it.
std::function<void(Event&)> FormSubmission::submit_listener() const
{
    return [fields = fields, submitted = submitted](Event& event) {
        auto values = tarn_ui::form::form_values_map(event.form_values());
        // Merges into the stored map: a name sent again replaces its old value, and a name missing
        // this time keeps the one from an earlier failed attempt.
        fields.update([&](tarn_core::json::Map& stored) {
            for (auto const& [name, value] : values)
                stored.insert_or_assign(name, value);
        });
        submitted.set(true);
    };
}

void FormSubmission::clear() const
{
    fields.set(tarn_core::json::Map {});
}

Node FormSubmission::outcome_display(std::string success, std::string error, std::function<void()> done,
    std::function<void(tarn_core::error::Error const&)> log_error) const
{
    // Repointed at each render, so the lasting handler calls the newest done. The fields are
    // emptied before done runs, so the submission is already reset when the owner reacts.
    on_success.repoint(reactive::Handler<std::monostate>([fields = fields, done = std::move(done)](std::monostate) {
        fields.set(tarn_core::json::Map {});
        done();
    }));
    on_error.repoint(reactive::Handler<tarn_core::error::Error>(
        [log_error = std::move(log_error)](tarn_core::error::Error const& failure) { log_error(failure); }));
    auto props
        = tarn_ui::feedback::OperationResultProps::build(submitted, outcome, std::move(success), std::move(error));
    props.on_success = on_success;
    props.on_error = on_error;
    return component(&tarn_ui::feedback::OperationResult, std::move(props));
}

Node FormSubmission::form(std::string success, std::string error, std::function<void()> done,
    std::function<void(tarn_core::error::Error const&)> log_error, std::vector<Node> fields) const
{
    // The outcome stands above the form. Preventing the default keeps the browser from sending the
    // form itself and leaving the page.
    return Node::fragment({
        outcome_display(std::move(success), std::move(error), std::move(done), std::move(log_error)),
        Element("form")
            .on(EventType::Submit, submit_listener(), reactive::PreventDefault::Yes)
            .children(std::move(fields))
            .build(),
    });
}

// Gathers the state of one form. The hooks must be called in the same order at each render.
FormSubmission use_form_submission(Scope& scope, SubmitWork work)
{
    auto submitted = scope.use_signal(false);
    auto fields = scope.use_signal(tarn_core::json::Map {});
    auto outcome
        = scope.use_resource([&scope, fields, work = std::move(work)] { return run_submission(scope, fields, work); });
    // Created once and kept across renders. Both handlers start out empty and do nothing useful
    // until outcome_display repoints them.
    auto const& on_success
        = scope.use_hook<reactive::Handler<std::monostate>>([] { return reactive::Handler<std::monostate>({}); });
    auto const& on_error = scope.use_hook<reactive::Handler<tarn_core::error::Error>>(
        [] { return reactive::Handler<tarn_core::error::Error>({}); });
    return { submitted, fields, outcome, on_success, on_error };
}

// Text that does not parse, such as that of a cleared input, leaves the last valid date in place,
// so limits derived from it stay usable.
std::function<void(std::string)> StartDate::change_handler() const
{
    return [date = date](std::string const& text) {
        auto parsed = model::parse_date(text);
        if (!parsed.is_error())
            date.set(parsed.value());
    };
}

// Keeps the text exactly as entered, without parsing it.
std::function<void(std::string)> KeptText::change_handler() const
{
    return [text = text](std::string const& changed) { text.set(changed); };
}

// A missing min, max or value is simply left out: no min means no lower limit, and no value means
// a blank input.
tarn_ui::form::InputProps date_input(std::string const& name, std::optional<tarn_core::datetime::Date> const& min,
    std::optional<tarn_core::datetime::Date> const& max, std::optional<std::string> value)
{
    auto props = tarn_ui::form::InputProps::build();
    props.push_attribute("type", std::nullopt, "date");
    props.push_attribute("name", std::nullopt, name);
    props.push_flag("required", true);
    if (min)
        props.push_attribute("min", std::nullopt, format_date(*min));
    if (max)
        props.push_attribute("max", std::nullopt, format_date(*max));
    if (value)
        props.value = std::move(*value);
    return props;
}

} // namespace vela_engine::view::user
