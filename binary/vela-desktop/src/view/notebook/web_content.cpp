#include "vela_engine/view/notebook/web_content.hpp"

#include <vela_engine/view/layout/cell_revisions.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/notebook/output_display.hpp>
#include <vela_notebook/workspace.hpp>

#include <optional>
#include <string>

namespace vela_engine::view::notebook {

using vela_notebook::notebook::Notebook;

namespace {

    constexpr std::string_view log_target = "vela_engine::view::notebook";

    // The settings key of a notebook: its file's path, else its address, with every byte but letters, digits and
    // "/._-" written as "%XX", so that no path can end the key or begin a section.
    std::optional<std::string> key_of(Notebook const& notebook)
    {
        std::string place;
        if (notebook.file_path)
            place = notebook.file_path->lexically_normal().string();
        else if (notebook.document_url)
            place = *notebook.document_url;
        if (place.empty())
            return std::nullopt;
        constexpr char digits[] = "0123456789ABCDEF";
        std::string key;
        for (auto const c : place) {
            auto const byte = static_cast<unsigned char>(c);
            bool const plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/'
                || c == '.' || c == '_' || c == '-';
            if (plain) {
                key.push_back(c);
            } else {
                key.push_back('%');
                key.push_back(digits[byte >> 4]);
                key.push_back(digits[byte & 0x0F]);
            }
        }
        return key;
    }

    // Which notebook is shown, the file or address its choice is kept under, and how many of its outputs were read
    // from its file.
    struct FromFileOutputs {
        vela_notebook::notebook::CellId notebook;
        std::optional<std::string> key;
        std::size_t count = 0;

        bool operator==(FromFileOutputs const&) const = default;
    };

    bool names_web_address(std::string_view text)
    {
        // Only the part a page would show is looked at.
        text = text.substr(0, vela_notebook::notebook::shown_output_limit);
        for (std::size_t at = text.find("//"); at != std::string_view::npos; at = text.find("//", at + 2)) {
            auto const before = text.substr(0, at);
            auto const lower_ends_with = [&](std::string_view scheme) {
                if (before.size() < scheme.size())
                    return false;
                auto const tail = before.substr(before.size() - scheme.size());
                for (std::size_t i = 0; i < scheme.size(); ++i) {
                    auto c = tail[i];
                    if (c >= 'A' && c <= 'Z')
                        c = static_cast<char>(c - 'A' + 'a');
                    if (c != scheme[i])
                        return false;
                }
                return true;
            };
            // "http://", "https://", or a scheme-relative address right after an attribute's "=" or quote.
            if (lower_ends_with("http:") || lower_ends_with("https:") || before.ends_with('=')
                || before.ends_with("=\"") || before.ends_with("='"))
                return true;
        }
        return false;
    }

} // namespace

bool loads_web_content(extension::init::AppInit const& settings, Notebook const& notebook)
{
    auto const key = key_of(notebook);
    return key && tarn_core::application::ini_get(settings.document(), web_content_section, *key).has_value();
}

tarn_core::Result<void> allow_web_content(
    extension::init::AppInit& settings, Notebook const& notebook, extension::init::SettingFailed failed)
{
    auto const key = key_of(notebook);
    if (!key)
        return tarn_core::error::Error("fail to load the web content of a notebook: it has no file");
    auto report = [failed = std::move(failed)](std::string message, tarn_core::application::IniDocument held) {
        if (failed)
            failed("fail to load the web content of a notebook: " + message, std::move(held));
    };
    auto set = settings.set(web_content_section, *key, "load", std::move(report));
    if (set.is_error())
        return tarn_core::error::Error(
            "fail to load the web content of a notebook: " + std::string(set.error().message()));
    return {};
}

bool holds_web_addresses_from_file(Notebook const& notebook)
{
    for (auto const& [id, output] : notebook.outputs()) {
        if (!output.from_file)
            continue;
        if (auto const* error = output.error_text(); error && names_web_address(*error))
            return true;
        auto const* value = output.value();
        if (!value)
            continue;
        if (auto const* text = value->if_string()) {
            if (names_web_address(*text))
                return true;
        } else {
            // Only the part a page would show, without making the whole text form of a huge value.
            std::string shown;
            (void)value->fmt(shown, vela_notebook::notebook::shown_output_limit);
            if (names_web_address(shown))
                return true;
        }
    }
    return false;
}

Node WebContentNotice(Scope& scope)
{
    auto workspace = layout::use_signal<vela_notebook::workspace::Workspace>(scope);
    auto app_init = layout::use_signal<extension::init::AppInit>(scope);
    // The outputs' texts are read again only when the notebook shown or its count of outputs read from a file
    // changes (a run replaces an output with one of its own), not on every keystroke of the page. The cell
    // revisions keep that count write by write; without them (a view mounted alone) each write counts them.
    auto* revisions = layout::use_cell_revisions(scope);
    auto read_outputs = scope.use_memo([workspace, revisions] {
        auto const& notebook = workspace.read().active_notebook();
        std::size_t from_file = 0;
        if (revisions) {
            from_file = revisions->read_outputs_from_file();
        } else {
            for (auto const& [id, output] : notebook.outputs())
                from_file += output.from_file ? 1 : 0;
        }
        return FromFileOutputs { notebook.notebook_id, key_of(notebook), from_file };
    });
    auto holds = scope.use_memo([workspace, read_outputs] {
        return read_outputs.read().count > 0 && holds_web_addresses_from_file(workspace.peek().active_notebook());
    });
    // The choice is read again for another file of the same notebook.
    read_outputs.read();
    if (!holds.read() || loads_web_content(app_init.read(), workspace.peek().active_notebook()))
        return Node::placeholder();
    auto const texts = TARN_MUST(Texts::translate({ "web-content-notice", "web-content-notice.load" }));
    auto load = [workspace, app_init, store = &layout::use_settings_store(scope)](Event&) {
        auto const& shown = workspace.read().active_notebook();
        // A write behind that fails later takes back what the file holds, and the notice shows again.
        auto failed = [app_init, store](std::string message, tarn_core::application::IniDocument held) {
            app_init.update([&](extension::init::AppInit& settings) {
                extension::init::restore_settings(settings, *store, std::move(held));
            });
            layout::show_failure(log_target, std::move(message), app_init.peek().path());
        };
        tarn_core::Result<void> allowed;
        app_init.update(
            [&](extension::init::AppInit& settings) { allowed = allow_web_content(settings, shown, failed); });
        if (allowed.is_error())
            layout::show_failure(log_target, std::string(allowed.error().message()), app_init.peek().path());
    };
    return Element("div")
        .attribute("class", "notification is-warning is-light web-content-notice")
        .attribute("role", "status")
        .child(Element("p").child(Node::text(texts["web-content-notice"])).build())
        .child(Element("button")
                   .attribute("class", "button is-small is-warning mt-2")
                   .attribute("type", "button")
                   .on(EventType::Click, std::move(load))
                   .child(Node::text(texts["web-content-notice.load"]))
                   .build())
        .build();
}

} // namespace vela_engine::view::notebook
