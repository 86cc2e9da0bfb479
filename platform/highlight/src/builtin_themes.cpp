/*
 * Builds two colour themes from selector tables written in code and hands them out by name. A
 * look-up compares the requested name, runs the matching builder function and returns the Theme by
 * value, so nothing is shared or kept between calls. Each builder makes a list of ThemeRule
 * entries and passes it, with a name and two default colours, to the Theme constructor. A part of
 * the style that a rule leaves as nullopt is settled by other matching rules, or by the default
 * when none sets it. Rules compete by match score, so their place in a list decides only between
 * equal scores.
 */
#include "platform/highlight/theme.hpp"

#include <string>

// The two built-in themes, transcribed from their published colour schemes: a light one ("InspiredGitHub") and the
// dark "ocean" palette of the base16 family ("base16-ocean.dark").

namespace platform::highlight {

namespace {

    // The parameters are bytes: a larger number passed here would be converted modulo 256 by the
    // language, so each component in the tables has to stay within 0x00 to 0xff.
    constexpr Color rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
    {
        // The fourth component is fixed at 255, the same value that Theme gives its own initial
        // background.
        return { red, green, blue, 255 };
    }

    // The result sets all three flags at once. In a rule, font(false, false, false) therefore
    // actively clears the bold or italic of a less specific rule, while std::nullopt leaves the
    // font style of that rule in force.
    constexpr FontStyle font(bool bold, bool underline, bool italic)
    {
        // The flags are passed by position and are all bool, so swapping two of them still
        // compiles and would silently turn, say, italic into underline.
        return { bold, underline, italic };
    }

    // JSON object keys in bold blue and values in the plain foreground, at every nesting depth up to 21 objects: the
    // selectors name the enclosing scopes so a key of a nested object is not taken for a value of the outer one.
    void append_json_dictionary_rules(std::vector<ThemeRule>& rules)
    {
        // Each pass puts `depth` extra "meta" prefixes before the same two selectors; they use up
        // outer scopes so the dictionary prefix can land on an inner object. Take a nested key
        // with scopes source.json, meta.structure.dictionary.json,
        // meta.structure.dictionary.value.json, meta.structure.dictionary.json,
        // string.quoted.double.json, each prefix taking the first scope it fits. Without extra
        // prefixes the key selector scores 4*8 + 4*4096 = 16416 and the value selector 4*8 + 5*64
        // + 4*4096 = 16736, so the key would be styled as a value.
        for (int depth = 20; depth >= 1; --depth) {
            std::string prefix;
            // Every repetition ends in a blank, so the selector text can be appended directly:
            // depth 2 gives "meta meta meta.structure.dictionary.json string.quoted.double.json".
            // A bare "meta" fits any scope whose first atom is meta, dictionary and value scopes
            // alike.
            for (int i = 0; i < depth; ++i)
                prefix += "meta ";
            // In the nested example, one extra prefix makes this selector match at depths 1, 3 and
            // 4, scoring 1*8 + 4*512 + 4*4096 = 18440. That beats the 16736 of the value selector
            // without a prefix, and the key stays bold blue.
            rules.push_back({ prefix + "meta.structure.dictionary.json string.quoted.double.json",
                rgb(0x18, 0x36, 0x91), std::nullopt, font(true, false, false) });
            // With the same extra prefix, this selector finds no value scope after depth 3 of the
            // nested example, so it does not compete for that key. The colour and the cleared font
            // are spelled out because the key selector can match a value string too, and its blue
            // and bold would otherwise remain.
            rules.push_back({ prefix
                    + "meta.structure.dictionary.json meta.structure.dictionary.value.json "
                      "string.quoted.double.json",
                rgb(0x32, 0x32, 0x32), std::nullopt, font(false, false, false) });
        }
    }

    // The default foreground 0x323232 also appears in many rules, where it brings a scope back to
    // plain text after a broader rule has coloured it. Changing the default alone would leave
    // those scopes in the old colour.
    Theme inspired_github()
    {
        // Selectors with more context refine shorter ones by adding to the score. For scopes
        // source.js, meta.function.js, entity.name.function.js, the selector
        // "entity.name.function" scores 3*64 = 192, "source.js entity.name.function" 2 + 192 = 194
        // and "source.js meta.function entity.name.function" 2 + 2*8 + 192 = 210. So a function
        // name in JavaScript is plain by the second rule, unless an enclosing meta.function makes
        // it purple and bold again. Rules such as "markup.deleted" set just the background and let
        // the text keep the colour other rules choose.
        std::vector<ThemeRule> rules {
            { "comment", rgb(0x96, 0x98, 0x96), std::nullopt, font(false, false, true) },
            { "string", rgb(0x18, 0x36, 0x91), std::nullopt, std::nullopt },
            { "regexp-operator", rgb(0xa7, 0x1d, 0x5d), std::nullopt, std::nullopt },
            { "string.regexp.characterclass punctuation.definition.string.begin, string.regexp.characterclass "
              "punctuation.definition.string.end",
                rgb(0xa7, 0x1d, 0x5d), std::nullopt, std::nullopt },
            { "constant.numeric", rgb(0x00, 0x86, 0xb3), std::nullopt, std::nullopt },
            { "constant.language", rgb(0x00, 0x86, 0xb3), std::nullopt, std::nullopt },
            { "constant.character, constant.other, variable.other.constant", rgb(0x00, 0x86, 0xb3), std::nullopt,
                std::nullopt },
            { "variable", rgb(0x32, 0x32, 0x32), std::nullopt, std::nullopt },
            { "keyword", rgb(0xa7, 0x1d, 0x5d), std::nullopt, font(true, false, false) },
            { "bitwise-operator", rgb(0xa7, 0x1d, 0x5d), std::nullopt, font(true, false, false) },
            { "punctuation.accessor", rgb(0xa7, 0x1d, 0x5d), std::nullopt, font(true, false, false) },
            { "storage", rgb(0xa7, 0x1d, 0x5d), std::nullopt, font(true, false, false) },
            { "storage.type", rgb(0xa7, 0x1d, 0x5d), std::nullopt, font(true, false, false) },
            { "entity.name.class", rgb(0x00, 0x86, 0xb3), std::nullopt, std::nullopt },
            { "entity.other.inherited-class", rgb(0x00, 0x86, 0xb3), std::nullopt, std::nullopt },
            { "entity.name.function", rgb(0x79, 0x5d, 0xa3), std::nullopt, font(true, false, false) },
            { "variable.parameter", rgb(0x32, 0x32, 0x32), std::nullopt, std::nullopt },
            { "entity.name.tag", rgb(0x63, 0xa3, 0x5c), std::nullopt, std::nullopt },
            { "entity.other.attribute-name", rgb(0x79, 0x5d, 0xa3), std::nullopt, std::nullopt },
            { "support.function", rgb(0x62, 0xa3, 0x5c), std::nullopt, std::nullopt },
            { "support.constant", rgb(0x00, 0x86, 0xb3), std::nullopt, std::nullopt },
            { "support.type, support.class", rgb(0x00, 0x86, 0xb3), std::nullopt, std::nullopt },
            { "support.other.variable", rgb(0x32, 0x32, 0x32), std::nullopt, std::nullopt },
            { "invalid, invalid.illegal, invalid.deprecated", rgb(0xb5, 0x2a, 0x1d), rgb(0xf5, 0xf5, 0xf5),
                font(true, false, false) },
            { "entity.name.filename.find-in-files", rgb(0x32, 0x32, 0x32), std::nullopt, font(true, false, false) },
            { "constant.numeric.line-number.find-in-files, constant.numeric.line-number.match.find-in-files",
                rgb(0xb3, 0xb3, 0xb3), std::nullopt, std::nullopt },
            { "meta.diff.header", rgb(0x96, 0x98, 0x96), rgb(0xff, 0xff, 0xff), font(false, false, true) },
            { "meta.diff.header punctuation.definition.from-file.diff", rgb(0xbd, 0x2c, 0x00), rgb(0xff, 0xec, 0xec),
                font(true, false, true) },
            { "meta.diff.header punctuation.definition.to-file.diff", rgb(0x55, 0xa5, 0x32), rgb(0xea, 0xff, 0xea),
                font(true, false, true) },
            { "meta.diff.range", rgb(0x96, 0x98, 0x96), std::nullopt, font(true, false, true) },
            { "markup.deleted", std::nullopt, rgb(0xff, 0xec, 0xec), std::nullopt },
            { "markup.deleted punctuation.definition.inserted", rgb(0xbd, 0x2c, 0x00), std::nullopt,
                font(true, false, false) },
            { "markup.inserted", std::nullopt, rgb(0xea, 0xff, 0xea), std::nullopt },
            { "markup.inserted punctuation.definition.inserted", rgb(0x55, 0xa5, 0x32), std::nullopt,
                font(true, false, false) },
            { "markup.deleted.git_gutter", rgb(0xbd, 0x2c, 0x00), std::nullopt, std::nullopt },
            { "markup.inserted.git_gutter", rgb(0x55, 0xa5, 0x32), std::nullopt, std::nullopt },
            { "markup.changed.git_gutter", rgb(0x00, 0x86, 0xb3), std::nullopt, std::nullopt },
            { "markup.ignored.git_gutter", rgb(0xb3, 0xb3, 0xb3), std::nullopt, std::nullopt },
            { "markup.untracked.git_gutter", rgb(0xb3, 0xb3, 0xb3), std::nullopt, std::nullopt },
            { "source.css punctuation.definition.entity", rgb(0x32, 0x32, 0x32), std::nullopt, std::nullopt },
            { "source.css entity.other.attribute-name.pseudo-class, source.css "
              "entity.other.attribute-name.pseudo-element",
                rgb(0xa7, 0x1d, 0x5d), std::nullopt, std::nullopt },
            { "source.css meta.value, source.css support.constant, source.css support.function", rgb(0x32, 0x32, 0x32),
                std::nullopt, std::nullopt },
            { "source.css constant.other.color", rgb(0xed, 0x6a, 0x43), std::nullopt, std::nullopt },
            { "source.scss punctuation.definition.entity", rgb(0x32, 0x32, 0x32), std::nullopt, std::nullopt },
            { "source.scss entity.other.attribute-name.pseudo-class, source.scss "
              "entity.other.attribute-name.pseudo-element",
                rgb(0xa7, 0x1d, 0x5d), std::nullopt, std::nullopt },
            { "source.scss support.constant.property-value, source.scss support.function", rgb(0x32, 0x32, 0x32),
                std::nullopt, std::nullopt },
            { "source.scss variable", rgb(0xa7, 0x1d, 0x5d), std::nullopt, std::nullopt },
            { "variable.language.this.js", rgb(0xed, 0x6a, 0x43), std::nullopt, std::nullopt },
            { "source.js entity.name.function", rgb(0x32, 0x32, 0x32), std::nullopt, font(false, false, false) },
            { "source.js meta.function entity.name.function, source.js entity.name.function meta.function",
                rgb(0x79, 0x5d, 0xa3), std::nullopt, font(true, false, false) },
            { "entity.name.type.new.js", rgb(0x79, 0x5d, 0xa3), std::nullopt, std::nullopt },
            { "variable.language.prototype.js", rgb(0x00, 0x86, 0xb3), std::nullopt, std::nullopt },
            { "source.js support.function", rgb(0x00, 0x86, 0xb3), std::nullopt, std::nullopt },
            { "support.type.object.console.js", rgb(0x79, 0x5d, 0xa3), std::nullopt, std::nullopt },
        };
        // The generated rules go between the two tables. A new rule that ties in score with one of
        // them wins only if it is added after it.
        append_json_dictionary_rules(rules);
        // The first two entries are the JSON pair without extra prefixes, which decides for an
        // outermost object. For a value string at depth 3, below the root, dictionary and value
        // scopes, the key selector scores 4*8 + 4*512 = 2080 and the value selector 4*8 + 5*64 +
        // 4*512 = 2400, so the value looks plain. A font style is won as a whole, never merged
        // flag by flag, which is why Markdown needs rules for bold and italic nested in either
        // order: italic inside bold scores 3 + 2*64 = 131 by "markup.italic" and 3 + 2*8 + 2*64 =
        // 147 by the combined selector.
        std::vector<ThemeRule> const rest {
            { "meta.structure.dictionary.json string.quoted.double.json", rgb(0x18, 0x36, 0x91), std::nullopt,
                font(true, false, false) },
            { "meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json",
                rgb(0x32, 0x32, 0x32), std::nullopt, font(false, false, false) },
            { "source.python keyword", std::nullopt, std::nullopt, font(true, false, false) },
            { "source.python storage", std::nullopt, std::nullopt, font(true, false, false) },
            { "source.python storage.type", std::nullopt, std::nullopt, font(true, false, false) },
            { "source.python entity.name.function", rgb(0x32, 0x32, 0x32), std::nullopt, font(true, false, false) },
            { "source.php entity.name.type.class", rgb(0x32, 0x32, 0x32), std::nullopt, font(true, false, false) },
            { "variable.language.ruby", rgb(0xed, 0x6a, 0x43), std::nullopt, std::nullopt },
            { "entity.name.type.module.ruby", rgb(0x79, 0x5d, 0xa3), std::nullopt, font(true, false, false) },
            { "entity.name.type.class.ruby", rgb(0x79, 0x5d, 0xa3), std::nullopt, font(true, false, false) },
            { "entity.other.inherited-class.ruby", rgb(0x79, 0x5d, 0xa3), std::nullopt, font(true, false, false) },
            { "text.html.markdown punctuation.definition", rgb(0xa7, 0x1d, 0x5d), std::nullopt, std::nullopt },
            { "text.html.markdown meta.separator", rgb(0xb3, 0xb3, 0xb3), std::nullopt, std::nullopt },
            { "text.html.markdown markup.heading", std::nullopt, std::nullopt, font(true, false, false) },
            { "text.html.markdown markup.raw.block", rgb(0x32, 0x32, 0x32), std::nullopt, std::nullopt },
            { "text.html.markdown markup.raw.inline", rgb(0x32, 0x32, 0x32), std::nullopt, std::nullopt },
            { "text.html.markdown meta.link, text.html.markdown meta.image", rgb(0x41, 0x83, 0xc4), std::nullopt,
                std::nullopt },
            { "text.html.markdown markup.underline.link, text.html.markdown constant.other.reference", std::nullopt,
                std::nullopt, font(false, false, true) },
            { "text.html.markdown markup.list", rgb(0xed, 0x6a, 0x43), std::nullopt, std::nullopt },
            { "text.html.markdown markup.bold", std::nullopt, std::nullopt, font(true, false, false) },
            { "text.html.markdown markup.italic", std::nullopt, std::nullopt, font(false, false, true) },
            { "text.html.markdown markup.bold markup.italic", std::nullopt, std::nullopt, font(true, false, true) },
            { "text.html.markdown markup.italic markup.bold", std::nullopt, std::nullopt, font(true, false, true) },
        };
        // Appending at the end keeps the order within both tables, and with it the outcome of
        // ties. The entries are copied, since `rest` is const.
        rules.insert(rules.end(), rest.begin(), rest.end());
        // The list is handed over by move and must not be read after this point.
        return Theme("InspiredGitHub", rgb(0x32, 0x32, 0x32), rgb(0xff, 0xff, 0xff), std::move(rules));
    }

    // Unlike the light theme, this one needs no generated rules and passes its table straight to
    // the constructor.
    Theme base16_ocean_dark()
    {
        // Longer prefixes win at equal depth: "keyword.operator" has two atoms against the one of
        // "keyword", so operators return to the default foreground. Depth weighs more: a quote
        // mark with punctuation.definition.string at depth 2 inside a string scope at depth 1
        // scores 3*64 = 192 against 1*8 = 8, so it is drawn plain while the text it encloses is
        // green. Inserted and deleted lines are inverted, with the theme's background colour as
        // text on a green or red ground.
        return Theme("base16-ocean.dark", rgb(0xc0, 0xc5, 0xce), rgb(0x2b, 0x30, 0x3b),
            {
                { "variable.parameter.function", rgb(0xc0, 0xc5, 0xce), std::nullopt, std::nullopt },
                { "comment, punctuation.definition.comment", rgb(0x65, 0x73, 0x7e), std::nullopt, std::nullopt },
                { "punctuation.definition.string, punctuation.definition.variable, punctuation.definition.string, "
                  "punctuation.definition.parameters, punctuation.definition.string, punctuation.definition.array",
                    rgb(0xc0, 0xc5, 0xce), std::nullopt, std::nullopt },
                { "none", rgb(0xc0, 0xc5, 0xce), std::nullopt, std::nullopt },
                // Keywords of every kind (a SQL `SELECT`, a `const`), the operators and control words excepted below.
                { "keyword", rgb(0xb4, 0x8e, 0xad), std::nullopt, std::nullopt },
                { "keyword.operator", rgb(0xc0, 0xc5, 0xce), std::nullopt, std::nullopt },
                { "keyword.control", rgb(0xb4, 0x8e, 0xad), std::nullopt, std::nullopt },
                { "variable", rgb(0xbf, 0x61, 0x6a), std::nullopt, std::nullopt },
                { "entity.name.function, meta.function-call, meta.require", rgb(0x8f, 0xa1, 0xb3), std::nullopt,
                    std::nullopt },
                { "meta.class, support.class", rgb(0xeb, 0xcb, 0x8b), std::nullopt, std::nullopt },
                { "keyword.other.special-method", rgb(0x8f, 0xa1, 0xb3), std::nullopt, std::nullopt },
                { "storage", rgb(0xb4, 0x8e, 0xad), std::nullopt, std::nullopt },
                { "support.function", rgb(0x96, 0xb5, 0xb4), std::nullopt, std::nullopt },
                { "string, constant.other.symbol", rgb(0xa3, 0xbe, 0x8c), std::nullopt, std::nullopt },
                { "constant.numeric", rgb(0xd0, 0x87, 0x70), std::nullopt, std::nullopt },
                { "none", rgb(0xd0, 0x87, 0x70), std::nullopt, std::nullopt },
                { "none", rgb(0xd0, 0x87, 0x70), std::nullopt, std::nullopt },
                { "constant", rgb(0xd0, 0x87, 0x70), std::nullopt, std::nullopt },
                { "entity.name.tag", rgb(0xbf, 0x61, 0x6a), std::nullopt, std::nullopt },
                { "entity.other.attribute-name", rgb(0xd0, 0x87, 0x70), std::nullopt, std::nullopt },
                { "entity.other.attribute-name.id, punctuation.definition.entity", rgb(0x8f, 0xa1, 0xb3), std::nullopt,
                    std::nullopt },
                { "meta.selector", rgb(0xb4, 0x8e, 0xad), std::nullopt, std::nullopt },
                { "none", rgb(0xd0, 0x87, 0x70), std::nullopt, std::nullopt },
                { "markup.heading punctuation.definition.heading, entity.name.section", rgb(0x8f, 0xa1, 0xb3),
                    std::nullopt, font(false, false, false) },
                { "keyword.other.unit", rgb(0xd0, 0x87, 0x70), std::nullopt, std::nullopt },
                { "markup.bold, punctuation.definition.bold", rgb(0xeb, 0xcb, 0x8b), std::nullopt,
                    font(true, false, false) },
                { "markup.italic, punctuation.definition.italic", rgb(0xb4, 0x8e, 0xad), std::nullopt,
                    font(false, false, true) },
                { "markup.raw.inline", rgb(0xa3, 0xbe, 0x8c), std::nullopt, std::nullopt },
                { "string.other.link", rgb(0xbf, 0x61, 0x6a), std::nullopt, std::nullopt },
                { "meta.link", rgb(0xd0, 0x87, 0x70), std::nullopt, std::nullopt },
                { "markup.list", rgb(0xbf, 0x61, 0x6a), std::nullopt, std::nullopt },
                { "markup.quote", rgb(0xd0, 0x87, 0x70), std::nullopt, std::nullopt },
                { "meta.separator", rgb(0xc0, 0xc5, 0xce), rgb(0x4f, 0x5b, 0x66), std::nullopt },
                { "meta.diff.header", rgb(0x8f, 0xa1, 0xb3), rgb(0x2b, 0x30, 0x3b), std::nullopt },
                { "meta.diff.range", rgb(0x96, 0xb5, 0xb4), rgb(0x2b, 0x30, 0x3b), std::nullopt },
                { "markup.inserted", rgb(0x2b, 0x30, 0x3b), rgb(0xa3, 0xbe, 0x8c), std::nullopt },
                { "markup.deleted", rgb(0x2b, 0x30, 0x3b), rgb(0xbf, 0x61, 0x6a), std::nullopt },
                { "constant.other.color", rgb(0x96, 0xb5, 0xb4), std::nullopt, std::nullopt },
                { "string.regexp", rgb(0x96, 0xb5, 0xb4), std::nullopt, std::nullopt },
                { "constant.character.escape", rgb(0x96, 0xb5, 0xb4), std::nullopt, std::nullopt },
                { "punctuation.section.embedded, variable.interpolation", rgb(0xab, 0x79, 0x67), std::nullopt,
                    std::nullopt },
            });
    }

} // namespace

// Every successful call builds the whole theme again. Callers that style much text do well to keep
// the result, all the more as a PathMatch or ScopePrefixes belongs to the theme that made it.
std::optional<Theme> builtin_theme(std::string_view name)
{
    // The comparison is exact, including case: "inspiredgithub" finds nothing. The literal is
    // repeated in the builder, as the theme's own name, and in builtin_theme_names, so a renaming
    // has to touch all three places.
    if (name == "InspiredGitHub")
        return inspired_github();
    if (name == "base16-ocean.dark")
        return base16_ocean_dark();
    // An unknown or empty name ends here as an ordinary result, without an exception, so the
    // caller has to test the optional before using it.
    return std::nullopt;
}

// This list is written separately from the comparisons in builtin_theme. A theme added to one must
// be added to the other, or a listed name yields nothing or a usable one stays unlisted.
std::vector<std::string> builtin_theme_names()
{
    return { "InspiredGitHub", "base16-ocean.dark" };
}

} // namespace platform::highlight
