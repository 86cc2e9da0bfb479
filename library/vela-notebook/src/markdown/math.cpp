#include "markdown/math.hpp"

#include "markdown/formula_script.hpp"

#include <platform/base/text/html_escape.hpp>
#include <platform/javascript/script_library.hpp>

#include <optional>
#include <string>
#include <unordered_map>

namespace vela_notebook::markdown {

namespace {

    using platform::base::text::escape_html;
    using platform::javascript::ScriptLibrary;

    // A formula longer than this is refused unread: no formula a person writes comes near it, and each of its
    // characters costs the typesetter time.
    constexpr std::size_t max_formula_bytes = 100'000;

    // The most characters of MathML one formula may make: a flat formula of the longest length allowed makes about
    // a megabyte.
    constexpr std::size_t max_mathml_characters = 2'000'000;

    // Typesets one formula: TeX's reading of the text (an error for anything it cannot read), no commands that reach
    // outside the formula (links, classes, identifiers), no macro definitions kept from one formula to the next, and
    // an error for MathML longer than `max_mathml_characters` (placed at "MAX_MATHML").
    constexpr std::string_view entry_source = R"js(
        function typesetFormula(latex, display) {
            globalThis.filledCells = 0;
            const mathml = temml.renderToString(latex, {
                displayMode: display === 'block',
                throwOnError: true,
                trust: false,
                strict: false,
            });
            if (mathml.length > MAX_MATHML)
                throw new Error("the formula makes more than MAX_MATHML characters of MathML");
            return mathml;
        }
    )js";

    // The entry function with its bound written in.
    std::string entry_script()
    {
        std::string source(entry_source);
        auto const limit = std::to_string(max_mathml_characters);
        constexpr std::string_view mark = "MAX_MATHML";
        for (auto at = source.find(mark); at != std::string::npos; at = source.find(mark, at + limit.size()))
            source.replace(at, mark.size(), limit);
        return source;
    }

    // The most tokens the typesetter's macros may expand to in one formula. Macros are counted by their expansions
    // alone, so a macro with a long body used a few hundred times makes millions of tokens out of a few kilobytes
    // (seconds and gigabytes); no formula a person writes comes near this many.
    constexpr std::size_t max_expanded_tokens = 100'000;

    // The typesetter's one place that puts expanded tokens back on its input.
    constexpr std::string_view push_tokens_source = "pushTokens(e){this.stack.push(...e)}";

    // The most empty cells the typesetter may add to one formula's tables. It fills every row out to the first row's
    // columns, so a few kilobytes of short rows under a wide one make megabytes of MathML and hundreds of megabytes
    // of the engine's heap; a table a person writes fills out a few cells.
    constexpr std::size_t max_filled_cells = 10'000;

    // The typesetter's one place that fills a short row out with empty cells (the names are those of the pinned
    // script's minified form).
    constexpr std::string_view fill_row_source = "for(let e=0;e<m-l.length;e++)i.push(new C(\"mtd\",[],[],t))";

    // Replaces the one place `text` in `source`; false when it is not there exactly once.
    bool replace_once(std::string& source, std::string_view text, std::string_view replacement)
    {
        auto const at = source.find(text);
        if (at == std::string::npos || source.find(text, at + 1) != std::string::npos)
            return false;
        source.replace(at, text.size(), replacement);
        return true;
    }

    // The typesetter's script with its macro expansion and its filled-out cells bounded: the places above also count
    // the tokens, per formula (each formula reads with an expander of its own), and the cells, per formula (the entry
    // function starts the count). None when the script has not exactly one of each place.
    std::optional<std::string> bounded_script()
    {
        std::string source(formula_script());
        auto const cells = std::to_string(max_filled_cells);
        if (!replace_once(source, fill_row_source,
                "for(let e=0;e<m-l.length;e++){if(++globalThis.filledCells>" + cells
                    + ")throw new Error(\"the formula's tables fill out more than " + cells
                    + " empty cells\");i.push(new C(\"mtd\",[],[],t))}"))
            return std::nullopt;
        auto const limit = std::to_string(max_expanded_tokens);
        if (!replace_once(source, push_tokens_source,
                "pushTokens(e){this.expandedTokens=(this.expandedTokens||0)+e.length;if(this.expandedTokens>" + limit
                    + ")throw new Error(\"the formula's macros make more than " + limit
                    + " tokens\");this.stack.push(...e)}"))
            return std::nullopt;
        return source;
    }

    // Formulas typeset lately, by their display and text: a cell typesets its formulas again on every render, and
    // a document repeats its short formulas. Emptied when full, by count or by the bytes of their texts and HTML
    // (a long formula's HTML takes a megabyte); a formula larger than that alone is not remembered.
    constexpr std::size_t max_remembered_formulas = 4096;
    constexpr std::size_t max_remembered_bytes = std::size_t { 4 } << 20;

    struct Typesetter {
        std::optional<ScriptLibrary> library;
        std::string load_error;
        std::unordered_map<std::string, std::string> remembered;
        std::size_t remembered_bytes { 0 };
    };

    // One typesetter per thread: a script context is used on the thread that made it.
    Typesetter& typesetter()
    {
        thread_local Typesetter typesetter = [] {
            Typesetter made;
            auto source = bounded_script();
            if (!source) {
                made.load_error = "fail to load the formula typesetter: its work cannot be bounded";
                return made;
            }
            *source += entry_script();
            auto loaded = ScriptLibrary::load(*source);
            if (loaded.is_error())
                made.load_error = "fail to load the formula typesetter: " + loaded.error().display();
            else
                made.library.emplace(loaded.release_value());
            return made;
        }();
        return typesetter;
    }

    // The typesetter's message without the excerpt of the formula it ends with, which the error text shows whole.
    std::string reading_message(std::string message)
    {
        for (std::string_view const marker : { " at position ", " at end of input" }) {
            auto const at = message.find(marker);
            if (at != std::string::npos) {
                message.resize(at);
                break;
            }
        }
        auto const first = message.find_first_not_of(' ');
        return first == std::string::npos ? std::string("the formula cannot be read") : message.substr(first);
    }

    // The formula as its error shows it: whole up to a line's length, else its start (cut at a character) and
    // "…", so that a formula of a megabyte does not fill the page with its text.
    std::string shown_formula(std::string_view latex)
    {
        constexpr std::size_t shown_bytes = 100;
        if (latex.size() <= shown_bytes)
            return std::string(latex);
        auto end = shown_bytes;
        while (end > 0 && (static_cast<unsigned char>(latex[end]) & 0xC0) == 0x80)
            --end;
        return std::string(latex.substr(0, end)) + "…";
    }

    std::string error_formula(std::string_view message, std::string_view latex, MathDisplay display)
    {
        std::string html = display == MathDisplay::Block ? "<math display=\"block\">" : "<math>";
        html += "<merror><mtext style=\"color: rgb(178, 34, 34)\">";
        html += escape_html(message);
        html += ": ";
        html += escape_html(shown_formula(latex));
        html += "</mtext></merror></math>";
        return html;
    }

} // namespace

std::string latex_to_mathml(std::string_view latex, MathDisplay display)
{
    if (latex.size() > max_formula_bytes)
        return error_formula("the formula is longer than 100000 bytes", latex, display);
    auto& typesetting = typesetter();
    if (!typesetting.library)
        return error_formula(typesetting.load_error, latex, display);
    std::string key(display == MathDisplay::Block ? "b" : "i");
    key += latex;
    if (auto found = typesetting.remembered.find(key); found != typesetting.remembered.end())
        return found->second;
    auto typeset = typesetting.library->call(
        "typesetFormula", { latex, display == MathDisplay::Block ? std::string_view("block") : "inline" });
    std::string html;
    // A formula stopped by the time limit may typeset once the machine is less busy: it is not remembered.
    bool const stopped = typeset.is_error() && typeset.error().kind == platform::javascript::ErrorKind::TimeLimit;
    if (typeset.is_error()) {
        auto const& error = typeset.error();
        auto message = error.name == "RangeError" ? std::string("the formula is nested too deeply")
                                                  : reading_message(error.message);
        html = error_formula(message, latex, display);
    } else {
        html = typeset.release_value();
    }
    auto const bytes = key.size() + html.size();
    if (stopped || bytes > max_remembered_bytes)
        return html;
    if (typesetting.remembered.size() >= max_remembered_formulas
        || typesetting.remembered_bytes + bytes > max_remembered_bytes) {
        typesetting.remembered.clear();
        typesetting.remembered_bytes = 0;
    }
    typesetting.remembered.emplace(std::move(key), html);
    typesetting.remembered_bytes += bytes;
    return html;
}

std::size_t remembered_formula_bytes()
{
    std::size_t bytes = 0;
    for (auto const& [key, html] : typesetter().remembered)
        bytes += key.size() + html.size();
    return bytes;
}

} // namespace vela_notebook::markdown
