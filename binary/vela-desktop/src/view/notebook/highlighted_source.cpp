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

    // The colouring a view asks for: none when it shows nothing to colour.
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
    reactive::Task<HighlightDone> colour_on_worker(Scope& scope, Colouring colouring, HighlightRequest request)
    {
        if (!request.wanted)
            co_return HighlightDone {};
        if (auto cached = colouring.cache->find(request.key))
            co_return HighlightDone { std::move(request.key), std::move(cached) };
        auto colour
            = scope.run_on_worker([colouring, key = request.key, settings = vela_notebook::cell::run_settings()] {
                  vela_notebook::cell::RunSettingsScope in_settings(settings);
                  return highlight_into(*colouring.cache, key, colouring.colour);
              });
        auto html = co_await colour;
        co_return HighlightDone { std::move(request.key), std::move(html) };
    }

    // The coloured HTML of the key asked for: when back or cached; that of another theme for the same text while
    // the new theme's is made; else nothing. HTML of another text never shows.
    std::optional<std::string> shown_html(
        Colouring const& colouring, HighlightKey const& key, std::optional<HighlightDone> const& done)
    {
        bool const same_text = done && done->html && done->key.text == key.text && done->key.syntax == key.syntax;
        if (same_text && done->key.theme == key.theme)
            return *done->html;
        if (auto cached = colouring.cache->find(key))
            return cached;
        if (same_text)
            return *done->html;
        return std::nullopt;
    }

} // namespace

Colouring source_colouring()
{
    return Colouring { &cell_highlight_cache(), &highlight_key };
}

std::optional<std::string> use_coloured_html(Scope& scope, Colouring colouring, std::optional<HighlightKey> const& key)
{
    // The colours are the theme's: a switch of theme colours again.
    (void)layout::use_signal<tarn_ui::ThemeMode>(scope).read();
    HighlightRequest request;
    if (key)
        request = HighlightRequest { *key, true };
    auto coloured = scope.use_resource(
        request, [&scope, colouring, request] { return colour_on_worker(scope, colouring, request); });
    if (!request.wanted)
        return std::nullopt;
    return shown_html(colouring, request.key, coloured.read());
}

std::optional<std::string> use_highlighted_source(Scope& scope, std::string_view syntax, std::string_view text)
{
    std::optional<HighlightKey> key;
    if (!syntax.empty())
        key = HighlightKey { std::string(syntax), current_highlight_theme(), std::string(text) };
    auto coloured = use_coloured_html(scope, source_colouring(), key);
    if (!key)
        return std::nullopt;
    if (coloured)
        return coloured;
    return plain_source_html(key->text, key->syntax);
}

} // namespace vela_engine::view::notebook
