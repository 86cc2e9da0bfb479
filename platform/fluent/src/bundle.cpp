/*
 * Formats parsed patterns into text for one locale, with ICU for numbers and plural rules.
 * add_resource keeps each resource and indexes its messages and terms by id; format_pattern hands
 * a pattern to a Resolver, which writes it element by element and re-enters itself for references
 * and variants. The resolver comes back to the bundle for lookups, number texts and plural
 * categories. A reference that cannot be resolved leaves a fallback in braces, usually with an
 * entry in the caller's error list. The cycle check, the placeable count and the term arguments
 * live in the resolver, so formatting calls do not share them.
 */
#include <platform/fluent/bundle.hpp>

#include <unicode/unumberformatter.h>
#include <unicode/upluralrules.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

namespace platform::fluent {

namespace {

    // A pattern may expand into many placeables through references (one message naming another ten times, and so on);
    // past this many the formatting stops, so a small resource cannot expand into an enormous text.
    constexpr std::size_t max_placeables = 100;

    constexpr std::string_view first_strong_isolate = "\xE2\x81\xA8"; // U+2068
    constexpr std::string_view pop_directional_isolate = "\xE2\x81\xA9"; // U+2069

    // More fraction digits than a double carries; the bound keeps the ICU skeleton small.
    constexpr int max_fraction_digits = 20;
    constexpr int default_maximum_fraction_digits = 3;

    struct PluralRulesDeleter {
        void operator()(UPluralRules* rules) const { uplrules_close(rules); }
    };
    struct NumberFormatterDeleter {
        void operator()(UNumberFormatter* formatter) const { unumf_close(formatter); }
    };
    struct FormattedNumberDeleter {
        void operator()(UFormattedNumber* result) const { unumf_closeResult(result); }
    };

    using PluralRulesHandle = std::unique_ptr<UPluralRules, PluralRulesDeleter>;
    using NumberFormatterHandle = std::unique_ptr<UNumberFormatter, NumberFormatterDeleter>;
    using FormattedNumberHandle = std::unique_ptr<UFormattedNumber, FormattedNumberDeleter>;

    // Writes the options as an ICU number skeleton, with a 0 for each required fraction digit and
    // a # for each optional one. Default options give .###, a minimum of 2 alone gives .00#, and a
    // maximum of 0 gives precision-integer.
    std::u16string number_skeleton(NumberOptions const& options)
    {
        int const minimum = std::clamp(options.minimum_fraction_digits.value_or(0), 0, max_fraction_digits);
        // The minimum wins over a smaller maximum: 2 and 1 become 2 and 2, so maximum - minimum
        // below cannot turn negative. The minimum is clamped first, which keeps the bounds of this
        // clamp in order, as std::clamp requires.
        int const maximum
            = std::clamp(options.maximum_fraction_digits.value_or(std::max(minimum, default_maximum_fraction_digits)),
                minimum, max_fraction_digits);
        std::u16string skeleton;
        if (maximum > 0) {
            skeleton += u'.';
            skeleton.append(static_cast<std::size_t>(minimum), u'0');
            skeleton.append(static_cast<std::size_t>(maximum - minimum), u'#');
        } else {
            skeleton += u"precision-integer";
        }
        if (options.grouping == Grouping::Off)
            skeleton += u" group-off";
        return skeleton;
    }

    NumberFormatterHandle open_number_formatter(NumberOptions const& options, std::string const& locale)
    {
        auto const skeleton = number_skeleton(options);
        UErrorCode status = U_ZERO_ERROR;
        NumberFormatterHandle formatter(unumf_openForSkeletonAndLocale(
            skeleton.data(), static_cast<int32_t>(skeleton.size()), locale.c_str(), &status));
        if (U_FAILURE(status))
            return nullptr;
        return formatter;
    }

    std::string to_utf8(std::u16string_view text)
    {
        // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its
        // two units, so this size suffices. U_FAILURE is false for ICU's warning that no
        // terminating zero fitted, so a completely filled buffer counts as success.
        std::string result(text.size() * 3, '\0');
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &length, text.data(),
            static_cast<int32_t>(text.size()), &status);
        if (U_FAILURE(status))
            return {};
        result.resize(static_cast<std::size_t>(length));
        return result;
    }

    // Used only when ICU cannot build a formatter: the shortest form that reads back as the same double.
    std::string plain_number_text(double value)
    {
        std::array<char, 64> buffer {};
        auto const [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        if (error != std::errc())
            return "NaN";
        return std::string(buffer.data(), end);
    }

    // Keeps the written precision along with the value: 1.50 becomes 1.5 with a minimum of two
    // fraction digits and is shown as 1.50, while 3 leaves the options at their defaults.
    Number number_from_literal(std::string_view literal)
    {
        Number number;
        auto const [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), number.value);
        // from_chars leaves the value untouched on failure, for instance when the literal is too
        // large for a double. NaN equals nothing, so such a key or selector cannot match exactly.
        if (error != std::errc())
            number.value = std::nan("");
        auto const point = literal.find('.');
        if (point != std::string_view::npos)
            number.options.minimum_fraction_digits = static_cast<int>(literal.size() - point - 1);
        return number;
    }

    // Text for a reference that could not be resolved. It has a type of its own so that
    // resolve_select can tell it from a real text and take the default variant instead of
    // comparing it with the keys.
    struct Fallback {
        std::string text;
    };

    using Resolved = std::variant<std::string, Number, Fallback>;

    // Resolves one pattern and everything it references. One resolver serves one formatting call.
    class Resolver {
    public:
        Resolver(Bundle const& bundle, Arguments const* arguments, std::vector<ResolverError>& errors)
            : m_bundle(bundle)
            , m_arguments(arguments)
            , m_errors(errors)
        {
        }

        void write_pattern(Pattern const& pattern, std::string& out)
        {
            // Must be paired with the pop_back at the end, so the loop is left with break and not
            // with return. A pattern left behind here would make a later, harmless reference to it
            // look cyclic.
            m_active.push_back(&pattern);
            // A placeable that is the whole pattern has no neighbours to protect, so it goes
            // without isolates.
            bool const isolate = m_bundle.isolation() == Isolation::On && pattern.elements.size() > 1;
            for (auto const& element : pattern.elements) {
                // Checked for each element because a nested pattern may have hit the limit; this
                // unwinds the outer patterns too. The text written up to then is kept.
                if (m_stopped)
                    break;
                if (!element.placeable) {
                    out += element.text;
                    continue;
                }
                // Counts over all nested patterns of the call, not per pattern: the 101st
                // placeable reports the error and stops. References and variants are entered from
                // a placeable, so the count also bounds how deep patterns can nest.
                if (++m_placeable_count > max_placeables) {
                    report(ResolverErrorKind::TooManyPlaceables,
                        "too many placeables (more than " + std::to_string(max_placeables) + ")");
                    m_stopped = true;
                    break;
                }
                auto const& expression = *element.placeable;
                // String literals and references to messages and terms go in bare; a referenced
                // pattern isolates its own placeables when write_pattern reaches it. Numbers,
                // variables, functions, nested placeables and selects are wrapped.
                bool const wrap = isolate && expression.kind != ExpressionKind::StringLiteral
                    && expression.kind != ExpressionKind::MessageReference
                    && expression.kind != ExpressionKind::TermReference;
                if (wrap)
                    out += first_strong_isolate;
                write_value(resolve(expression), out);
                if (wrap)
                    out += pop_directional_isolate;
            }
            m_active.pop_back();
        }

    private:
        void report(ResolverErrorKind kind, std::string message)
        {
            m_errors.push_back(ResolverError { kind, std::move(message) });
        }

        // Numbers become text only here. Until then they stay numbers, so that resolve_select can
        // still compare the value and ask for its plural category.
        void write_value(Resolved const& value, std::string& out) const
        {
            if (auto const* text = std::get_if<std::string>(&value)) {
                out += *text;
                return;
            }
            if (auto const* number = std::get_if<Number>(&value)) {
                out += m_bundle.format_number(*number);
                return;
            }
            out += std::get<Fallback>(value).text;
        }

        Resolved resolve(Expression const& expression)
        {
            switch (expression.kind) {
            case ExpressionKind::StringLiteral:
                return expression.text;
            case ExpressionKind::NumberLiteral:
                return number_from_literal(expression.text);
            case ExpressionKind::VariableReference:
                return resolve_variable(expression);
            case ExpressionKind::MessageReference:
                return resolve_message(expression);
            case ExpressionKind::TermReference:
                return resolve_term(expression);
            case ExpressionKind::FunctionReference:
                report(ResolverErrorKind::UnknownFunction, "unknown function `" + expression.text + "()`");
                return Fallback { "{" + expression.text + "()}" };
            case ExpressionKind::Placeable:
                return resolve(expression.positional_arguments.front());
            case ExpressionKind::Select:
                return resolve_select(expression);
            }
            assert(false && "an expression kind the resolver does not know");
            return Fallback { "{???}" };
        }

        Resolved resolve_variable(Expression const& expression)
        {
            Fallback fallback { "{$" + expression.text + "}" };
            // Inside a term only the term's own call arguments are visible; a missing one is the usual way of asking
            // for the default variant, so it is no error.
            if (m_term_arguments) {
                auto const* value = m_term_arguments->find(expression.text);
                return value ? to_resolved(*value) : Resolved(std::move(fallback));
            }
            auto const* value = m_arguments ? m_arguments->find(expression.text) : nullptr;
            if (!value) {
                report(ResolverErrorKind::UnknownVariable, "unknown variable `$" + expression.text + "`");
                return fallback;
            }
            return to_resolved(*value);
        }

        static Resolved to_resolved(Value const& value)
        {
            if (auto const* text = value.text())
                return *text;
            return *value.number();
        }

        Resolved resolve_message(Expression const& expression)
        {
            std::string name = expression.text;
            if (expression.attribute)
                name += "." + *expression.attribute;
            auto const* message = m_bundle.message(expression.text);
            if (!message) {
                report(ResolverErrorKind::UnknownMessage, "unknown message `" + expression.text + "`");
                return Fallback { "{" + name + "}" };
            }
            Pattern const* pattern = nullptr;
            if (expression.attribute) {
                pattern = message->attribute(*expression.attribute);
                if (!pattern) {
                    report(ResolverErrorKind::UnknownAttribute, "unknown attribute `" + name + "`");
                    return Fallback { "{" + name + "}" };
                }
            } else {
                if (!message->value) {
                    report(ResolverErrorKind::NoValue, "the message `" + name + "` has no value");
                    return Fallback { "{" + name + "}" };
                }
                pattern = &*message->value;
            }
            return resolve_reference(*pattern, name);
        }

        Resolved resolve_term(Expression const& expression)
        {
            std::string name = "-" + expression.text;
            if (expression.attribute)
                name += "." + *expression.attribute;
            auto const* term = m_bundle.term(expression.text);
            if (!term) {
                report(ResolverErrorKind::UnknownTerm, "unknown term `-" + expression.text + "`");
                return Fallback { "{" + name + "}" };
            }
            Pattern const* pattern = &term->value;
            if (expression.attribute) {
                pattern = term->attribute(*expression.attribute);
                if (!pattern) {
                    report(ResolverErrorKind::UnknownAttribute, "unknown attribute `" + name + "`");
                    return Fallback { "{" + name + "}" };
                }
            }
            // Used even when the reference has no named arguments: an empty set still hides the
            // caller's variables from the term. Positional arguments of the reference are not
            // read.
            Arguments local;
            for (auto const& argument : expression.named_arguments) {
                if (argument.value_kind == ExpressionKind::NumberLiteral)
                    local.set(argument.name, number_from_literal(argument.value));
                else
                    local.set(argument.name, argument.value);
            }
            // Terms can reference terms, so the outer set is saved and restored. The restore has
            // to come before the return, because local ends with this function.
            auto const* outer = m_term_arguments;
            m_term_arguments = &local;
            auto resolved = resolve_reference(*pattern, name);
            m_term_arguments = outer;
            return resolved;
        }

        Resolved resolve_reference(Pattern const& pattern, std::string const& name)
        {
            // Compares addresses, so a message may reference its own attribute, which is a
            // different pattern; a pattern still being written counts as a cycle. Without this
            // check, a = { a } would be expanded until the placeable limit.
            if (std::find(m_active.begin(), m_active.end(), &pattern) != m_active.end()) {
                report(ResolverErrorKind::CyclicReference, "cyclic reference to `" + name + "`");
                return Fallback { "{???}" };
            }
            std::string text;
            write_pattern(pattern, text);
            return text;
        }

        // Picks a variant and writes its pattern. A text matches identifier keys alone, so the
        // text 1 does not match the key [1]; a number goes through choose_numeric_variant; a
        // fallback, or a text without a matching key, takes the default.
        Resolved resolve_select(Expression const& select)
        {
            auto const selector = resolve(select.positional_arguments.front());
            auto const& variants = select.variants;
            std::size_t chosen = select.default_variant;
            if (auto const* text = std::get_if<std::string>(&selector)) {
                auto const found = std::find_if(variants.begin(), variants.end(), [&](Variant const& variant) {
                    return variant.key_kind == VariantKeyKind::Identifier && variant.key == *text;
                });
                if (found != variants.end())
                    chosen = static_cast<std::size_t>(found - variants.begin());
            } else if (auto const* number = std::get_if<Number>(&selector)) {
                chosen = choose_numeric_variant(*number, select);
            }
            std::string text;
            // No cycle check is needed here: a variant can be entered again only through the
            // pattern around it, and resolve_reference finds that one active. The index is valid
            // because the parser accepts no select without variants and a default.
            write_pattern(variants[chosen].value, text);
            return text;
        }

        // An exact numeric key wins over a plural category, whatever their order.
        std::size_t choose_numeric_variant(Number const& number, Expression const& select) const
        {
            auto const& variants = select.variants;
            // Compares values, so the key [1.0] matches the number 1. With the keys [one] and [1]
            // and the number 1 in English, [1] is taken although [one] comes first.
            auto const exact = std::find_if(variants.begin(), variants.end(), [&](Variant const& variant) {
                return variant.key_kind == VariantKeyKind::Number
                    && number_from_literal(variant.key).value == number.value;
            });
            if (exact != variants.end())
                return static_cast<std::size_t>(exact - variants.begin());
            auto const category = m_bundle.plural_category(number);
            auto const plural = std::find_if(variants.begin(), variants.end(), [&](Variant const& variant) {
                return variant.key_kind == VariantKeyKind::Identifier && variant.key == category;
            });
            if (plural != variants.end())
                return static_cast<std::size_t>(plural - variants.begin());
            return select.default_variant;
        }

        Bundle const& m_bundle;
        Arguments const* m_arguments;
        Arguments const* m_term_arguments = nullptr;
        std::vector<ResolverError>& m_errors;
        std::vector<Pattern const*> m_active;
        // Grows for the whole call and is not reset between patterns; together with m_stopped this
        // makes a resolver good for one call.
        std::size_t m_placeable_count = 0;
        bool m_stopped = false;
    };

} // namespace

// The plural rules and the formatter for default options are built at their first use: most messages hold no
// number, and building them reads the locale's data, some 1.5 MB of ICU's, into the process.
class Bundle::Icu {
public:
    explicit Icu(std::string locale)
        : m_locale(std::move(locale))
    {
    }

    // ICU's formatters and plural rules are immutable once built, so concurrent calls on one bundle are safe; the
    // build itself happens once, whichever thread comes first.
    UPluralRules const* plural_rules() const
    {
        // A failed build is not tried again: call_once counts it as done, so the handle stays null
        // and plural_category answers other from then on.
        std::call_once(m_plural_rules_built, [this] {
            UErrorCode status = U_ZERO_ERROR;
            m_plural_rules.reset(uplrules_open(m_locale.c_str(), &status));
            if (U_FAILURE(status))
                m_plural_rules.reset();
        });
        return m_plural_rules.get();
    }

    UNumberFormatter const* default_formatter() const
    {
        std::call_once(m_default_formatter_built,
            [this] { m_default_formatter = open_number_formatter(NumberOptions {}, m_locale); });
        return m_default_formatter.get();
    }

    // Formats with the shared formatter for default options, else with one built for this call.
    template<typename Use>
    auto with_formatted(Number const& number, Use use) const -> decltype(use(static_cast<UFormattedNumber*>(nullptr)))
    {
        NumberFormatterHandle own;
        UNumberFormatter const* formatter = nullptr;
        if (number.options == NumberOptions {}) {
            formatter = default_formatter();
        } else {
            own = open_number_formatter(number.options, m_locale);
            formatter = own.get();
        }
        UErrorCode status = U_ZERO_ERROR;
        FormattedNumberHandle result(unumf_openResult(&status));
        // Each failure calls use with null, so the caller's lambda decides on the fallback in one
        // place.
        if (!formatter || U_FAILURE(status))
            return use(nullptr);
        unumf_formatDouble(formatter, number.value, result.get(), &status);
        if (U_FAILURE(status))
            return use(nullptr);
        // The result is closed when this function returns, so use must not keep the pointer.
        return use(result.get());
    }

private:
    std::string m_locale;
    mutable std::once_flag m_plural_rules_built;
    mutable PluralRulesHandle m_plural_rules;
    mutable std::once_flag m_default_formatter_built;
    mutable NumberFormatterHandle m_default_formatter;
};

// The id is taken from m_locale because the parameter has been moved from by then; this relies on
// m_locale being declared before m_icu.
Bundle::Bundle(LanguageIdentifier locale)
    : m_locale(std::move(locale))
    , m_icu(std::make_unique<Icu>(m_locale.icu_locale_id()))
{
}

// Defined here, where Icu is a complete type, because destroying or replacing m_icu needs its
// destructor.
Bundle::~Bundle() = default;
Bundle::Bundle(Bundle&&) noexcept = default;
Bundle& Bundle::operator=(Bundle&&) noexcept = default;

// Adds the entries whose ids are new and reports the others in one error. The first entry with an
// id wins, also within one resource, and an error does not undo the entries that were added.
Result<void> Bundle::add_resource(Resource resource)
{
    // The resource goes to the heap before it is indexed: the maps hold pointers to its messages
    // and terms, which must not move when m_resources grows.
    m_resources.push_back(std::make_unique<Resource>(std::move(resource)));
    auto const& stored = *m_resources.back();
    std::string repeated;
    auto note_repeated = [&](std::string_view id) {
        repeated += repeated.empty() ? "`" : ", `";
        repeated += id;
        repeated += '`';
    };
    for (auto const& message : stored.messages) {
        if (!m_messages.try_emplace(message.id, &message).second)
            note_repeated(message.id);
    }
    for (auto const& term : stored.terms) {
        if (!m_terms.try_emplace(term.id, &term).second)
            note_repeated("-" + term.id);
    }
    if (!repeated.empty())
        return Error { "the bundle already has entries with the ids " + repeated };
    return {};
}

Message const* Bundle::message(std::string_view id) const
{
    auto const found = m_messages.find(id);
    return found == m_messages.end() ? nullptr : found->second;
}

Term const* Bundle::term(std::string_view id) const
{
    auto const found = m_terms.find(id);
    return found == m_terms.end() ? nullptr : found->second;
}

// Formats one pattern, with errors appended to the list. Text without placeables takes the short
// way, since the parser joins neighbouring texts into one element; an empty pattern gives an empty
// text.
FormattedText Bundle::format_pattern(
    Pattern const& pattern, Arguments const* arguments, std::vector<ResolverError>& errors) const
{
    if (pattern.elements.size() == 1 && !pattern.elements.front().placeable)
        return FormattedText(std::string_view(pattern.elements.front().text));
    std::string text;
    Resolver resolver(*this, arguments, errors);
    resolver.write_pattern(pattern, text);
    return FormattedText(std::move(text));
}

std::string Bundle::format_number(Number const& number) const
{
    return m_icu->with_formatted(number, [&](UFormattedNumber* result) {
        if (!result)
            return plain_number_text(number.value);
        // 1e300 with English grouping has 301 digits and 100 separators, so its 401 units do not
        // fit; ICU then reports the needed length, which sizes the second attempt below.
        std::array<char16_t, 128> buffer {};
        UErrorCode status = U_ZERO_ERROR;
        int32_t const length
            = unumf_resultToString(result, buffer.data(), static_cast<int32_t>(buffer.size()), &status);
        if (U_SUCCESS(status))
            return to_utf8(std::u16string_view(buffer.data(), static_cast<std::size_t>(length)));
        if (status != U_BUFFER_OVERFLOW_ERROR)
            return plain_number_text(number.value);
        std::u16string long_text(static_cast<std::size_t>(length), u'\0');
        status = U_ZERO_ERROR;
        unumf_resultToString(result, long_text.data(), length, &status);
        return U_SUCCESS(status) ? to_utf8(long_text) : plain_number_text(number.value);
    });
}

// Asks the plural rules about the formatted number, because visible fraction digits count: in
// English 1 gives one, while 1.0, read with a minimum of one fraction digit, gives other. Each
// failure gives other, the category that every set of ICU plural rules has.
std::string Bundle::plural_category(Number const& number) const
{
    auto const* rules = m_icu->plural_rules();
    if (!rules)
        return "other";
    return m_icu->with_formatted(number, [&](UFormattedNumber* result) -> std::string {
        if (!result)
            return "other";
        std::array<char16_t, 16> keyword {};
        UErrorCode status = U_ZERO_ERROR;
        int32_t const length
            = uplrules_selectFormatted(rules, result, keyword.data(), static_cast<int32_t>(keyword.size()), &status);
        if (U_FAILURE(status))
            return "other";
        return to_utf8(std::u16string_view(keyword.data(), static_cast<std::size_t>(length)));
    });
}

} // namespace platform::fluent
