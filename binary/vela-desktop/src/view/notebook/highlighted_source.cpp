#include "vela_engine/view/notebook/highlighted_source.hpp"

#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/notebook/highlight.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/run_settings.hpp>

#include <tarn_ui/theme.hpp>

#include <platform/reactive/task.hpp>

#include <utility>

namespace vela_engine::view::notebook {

namespace {

    // The colouring a view asks for: none when it shows no source to colour.
    struct HighlightRequest {
        HighlightKey key;
        bool wanted { false };

        bool operator==(HighlightRequest const&) const = default;
    };

    struct HighlightDone {
        HighlightKey key;
        std::optional<std::string> html;
    };

    // A coroutine of its own (not a lambda's body): the resource replaces its factory at every render while a run
    // may still be under way. The worker reads the settings of the UI thread, so it colours with the theme asked.
    reactive::Task<HighlightDone> highlight_source(Scope& scope, HighlightRequest request)
    {
        if (!request.wanted)
            co_return HighlightDone {};
        if (auto cached = cell_highlight_cache().find(request.key))
            co_return HighlightDone { std::move(request.key), std::move(cached) };
        auto colour = scope.run_on_worker([key = request.key, settings = vela_notebook::cell::run_settings()] {
            vela_notebook::cell::RunSettingsScope in_settings(settings);
            return highlight_into(cell_highlight_cache(), key);
        });
        auto html = co_await colour;
        co_return HighlightDone { std::move(request.key), std::move(html) };
    }

    // The HTML of the source asked for: its colours when they are back or cached; those of another theme for the
    // same source while the new theme's are coloured; else the plain source. Colours of another text never show.
    std::string shown_html(HighlightKey const& key, std::optional<HighlightDone> const& done)
    {
        bool const same_source = done && done->html && done->key.text == key.text && done->key.syntax == key.syntax;
        if (same_source && done->key.theme == key.theme)
            return *done->html;
        if (auto cached = cell_highlight_cache().find(key))
            return std::move(*cached);
        if (same_source)
            return *done->html;
        return plain_source_html(key.text, key.syntax);
    }

} // namespace

std::optional<std::string> use_highlighted_source(Scope& scope, std::string_view syntax, std::string_view text)
{
    // The colours are the theme's: a switch of theme colours the source again.
    (void)layout::use_signal<tarn_ui::ThemeMode>(scope).read();
    HighlightRequest request;
    if (!syntax.empty())
        request = HighlightRequest { HighlightKey { std::string(syntax), current_highlight_theme(), std::string(text) },
            true };
    auto highlighted = scope.use_resource(request, [&scope, request] { return highlight_source(scope, request); });
    if (!request.wanted)
        return std::nullopt;
    return shown_html(request.key, highlighted.read());
}

} // namespace vela_engine::view::notebook
