/*
 * Tests bundles from FTL source text through to formatted output. The helpers at the top parse a
 * resource into a bundle, look up a key and return the text together with the errors met on the
 * way, and the table-driven tests compare both with expected values. The first tests cover
 * references, selectors, isolation marks, plural categories and number formats, followed by first
 * use from several threads. The later ones feed in missing names, cycles, runaway expansion,
 * repeated ids and random text, where the bundle must still return and report.
 */
#include <platform/fluent/bundle.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using platform::fluent::Arguments;
using platform::fluent::Bundle;
using platform::fluent::Grouping;
using platform::fluent::Isolation;
using platform::fluent::LanguageIdentifier;
using platform::fluent::Number;
using platform::fluent::NumberOptions;
using platform::fluent::ResolverError;
using platform::fluent::ResolverErrorKind;

namespace {

// Builds a bundle from source that is expected to parse without errors and to hold no repeated id.
// Isolation is off by default, so expected texts can be written without invisible marks around the
// placeables.
Bundle make_bundle(std::string_view locale, std::string_view source, Isolation isolation = Isolation::Off)
{
    auto identifier = LanguageIdentifier::parse(locale);
    EXPECT_FALSE(identifier.is_error());
    Bundle bundle(identifier.release_value());
    bundle.set_isolation(isolation);
    auto parsed = platform::fluent::parse_resource(source);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty error list.
    EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front().to_string();
    EXPECT_FALSE(bundle.add_resource(std::move(parsed.resource)).is_error());
    return bundle;
}

struct Formatted {
    std::string text;
    std::vector<ResolverError> errors;
};

// Formats "id" or "id.attribute" the way an application asks for a key.
Formatted format(Bundle const& bundle, std::string_view key, Arguments const* arguments = nullptr)
{
    // Without a dot, find gives npos and substr(0, npos) is the whole key; "dialog.title" splits
    // into "dialog" and "title".
    auto const dot = key.find('.');
    auto const* message = bundle.message(key.substr(0, dot));
    EXPECT_NE(message, nullptr) << key;
    // EXPECT_NE records the failure but goes on, so the null pointer needs its own early return.
    if (!message)
        return {};
    // A key without a dot must name a message that has a value, because the optional is
    // dereferenced without a check; a message with attributes only needs the "id.attribute" form.
    auto const* pattern = dot == std::string_view::npos ? &*message->value : message->attribute(key.substr(dot + 1));
    EXPECT_NE(pattern, nullptr) << key;
    if (!pattern)
        return {};
    Formatted formatted;
    formatted.text = bundle.format_pattern(*pattern, arguments, formatted.errors).release_string();
    return formatted;
}

// Joins the messages with "; " so that one string shows both their wording and their order; no
// errors give an empty string.
std::string error_messages(std::vector<ResolverError> const& errors)
{
    std::string text;
    for (auto const& error : errors)
        text += (text.empty() ? "" : "; ") + error.message;
    return text;
}

// The tests that share this resource rely on its exact layout. The term -app picks its form by
// $case: the call with case: "genitive" gives "Novas", while the bare reference falls to the
// starred default "Nova". In multiline the common indent of four spaces is dropped, so the second
// line keeps two of its six.
constexpr std::string_view resource = R"(-brand = Nova
    .gender = neuter
-app = { $case ->
    [genitive] Novas
   *[nominative] Nova
}
plain = Hello, world!
welcome = Welcome, { $name }!
about = About { -brand }, { "literal" } and { brand-name }
brand-name = { -brand }
possessive = { -app(case: "genitive") } settings, { -app } window
attribute-ref = { dialog.title }
dialog =
    .title = Delete { $file-name }?
kind = { $kind ->
    [file] A file
   *[other] An item
}
items = { $count ->
    [0] No items
    [one] { $count } item
   *[other] { $count } items
}
gender = { -brand.gender ->
    [neuter] It
   *[other] They
}
nested = { { { "deep" } } }
numbers = { 42 } { -1.50 } { 1234567.891 }
multiline =
    First line
      indented { $name }
)";

} // namespace

TEST(Bundle, FormatsPatterns)
{
    auto const bundle = make_bundle("en-US", resource);
    Arguments const arguments { { "name", "Anna" }, { "file-name", "notes.txt" }, { "kind", "file" } };
    struct Case {
        std::string_view key;
        std::string_view text;
    };
    // In "numbers", -1.50 keeps the two fraction digits it was written with, while 1234567.891
    // gains the grouping of en-US.
    Case const cases[] = {
        { "plain", "Hello, world!" },
        { "welcome", "Welcome, Anna!" },
        { "about", "About Nova, literal and Nova" },
        { "possessive", "Novas settings, Nova window" },
        { "attribute-ref", "Delete notes.txt?" },
        { "dialog.title", "Delete notes.txt?" },
        { "kind", "A file" },
        { "gender", "It" },
        { "nested", "deep" },
        { "numbers", "42 -1.50 1,234,567.891" },
        { "multiline", "First line\n  indented Anna" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        auto const formatted = format(bundle, c.key, &arguments);
        EXPECT_EQ(formatted.text, c.text);
        EXPECT_TRUE(formatted.errors.empty()) << error_messages(formatted.errors);
    }
}

// A pattern that is a single piece of text is handed back without a copy, which the test proves by
// comparing data pointers rather than characters. The "nested" message always yields the same text
// too, but it goes through placeables, so its result is not stored text.
TEST(Bundle, HandsBackStoredTextOfPlainPatterns)
{
    auto const bundle = make_bundle("en-US", resource);
    std::vector<ResolverError> errors;
    // The reference points into the bundle, which must outlive both it and the formatted view
    // compared below.
    auto const& pattern = *bundle.message("plain")->value;
    auto const formatted = bundle.format_pattern(pattern, nullptr, errors);
    EXPECT_TRUE(formatted.is_stored());
    EXPECT_EQ(formatted.view().data(), pattern.elements.front().text.data());
    EXPECT_FALSE(bundle.format_pattern(*bundle.message("nested")->value, nullptr, errors).is_stored());
}

TEST(Bundle, IsolatesPlaceablesUnlessSwitchedOff)
{
    auto const isolating = make_bundle("en-US", resource, Isolation::On);
    Arguments const arguments { { "name", "Anna" } };
    // Variables and numbers are wrapped; literals and references are not; a lone placeable is never wrapped.
    EXPECT_EQ(format(isolating, "welcome", &arguments).text,
        "Welcome, \xE2\x81\xA8"
        "Anna\xE2\x81\xA9!");
    EXPECT_EQ(format(isolating, "about").text, "About Nova, literal and Nova");
    EXPECT_EQ(format(isolating, "brand-name").text, "Nova");
    // The expected bytes are U+2068 before and U+2069 after each number. The literals are split
    // because a hex escape swallows every hex digit that follows: written in one piece, the 4 of
    // "42" would be read as part of \xA8.
    EXPECT_EQ(format(isolating, "numbers").text,
        "\xE2\x81\xA8"
        "42\xE2\x81\xA9 \xE2\x81\xA8-1.50\xE2\x81\xA9 \xE2\x81\xA8"
        "1,234,567.891\xE2\x81\xA9");

    auto const plain = make_bundle("en-US", resource, Isolation::Off);
    EXPECT_EQ(format(plain, "welcome", &arguments).text, "Welcome, Anna!");
}

// The category follows the locale's plural rules, not the bare value. In Russian 21 is "one"
// because it ends in 1 but not in 11, 3 is "few", 5 is "many" and the fraction 1.5 is "other".
// Arabic uses all six categories: 3 is "few", 11 is "many", and 100 is "other" because its last
// two digits are 00.
TEST(Bundle, SelectsPluralCategoriesOfTheLocale)
{
    auto const english = make_bundle("en-US", resource);
    auto const russian = make_bundle("ru", R"(files = { $count ->
    [one] { $count } файл
    [few] { $count } файла
    [many] { $count } файлов
   *[other] { $count } файла
})");
    auto const arabic = make_bundle("ar-EG", R"(days = { $count ->
    [zero] zero
    [one] one
    [two] two
    [few] few
    [many] many
   *[other] other
})");
    struct Case {
        Bundle const* bundle;
        std::string_view key;
        Number count;
        std::string_view text;
    };
    // The braces after each value are the number options: minimum fraction digits, maximum
    // fraction digits and grouping. With a minimum of 1, the value 1 is shown as "1.0", which
    // English counts as "other", hence "1.0 items".
    Case const cases[] = {
        { &english, "items", { 0, {} }, "No items" }, // an exact numeric key wins over the category
        { &english, "items", { 1, {} }, "1 item" },
        { &english, "items", { 2, {} }, "2 items" },
        { &english, "items", { 1, { 1, {}, Grouping::On } }, "1.0 items" }, // visible fraction digits count
        { &english, "items", { 1000, {} }, "1,000 items" },
        { &russian, "files", { 1, {} }, "1 файл" },
        { &russian, "files", { 3, {} }, "3 файла" },
        { &russian, "files", { 5, {} }, "5 файлов" },
        { &russian, "files", { 21, {} }, "21 файл" },
        { &russian, "files", { 1.5, {} }, "1,5 файла" },
        { &arabic, "days", { 0, {} }, "zero" },
        { &arabic, "days", { 1, {} }, "one" },
        { &arabic, "days", { 2, {} }, "two" },
        { &arabic, "days", { 3, {} }, "few" },
        { &arabic, "days", { 11, {} }, "many" },
        { &arabic, "days", { 100, {} }, "other" },
    };
    for (auto const& c : cases) {
        // The trace carries the count as well as the key, since many cases share one key.
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.count.value));
        Arguments arguments;
        arguments.set("count", c.count);
        auto const formatted = format(*c.bundle, c.key, &arguments);
        EXPECT_EQ(formatted.text, c.text);
        EXPECT_TRUE(formatted.errors.empty()) << error_messages(formatted.errors);
    }
}

TEST(Bundle, FormatsNumbersForTheLocale)
{
    struct Case {
        std::string_view locale;
        Number number;
        std::string_view text;
    };
    // With empty options at most three fraction digits remain: 0.1 + 0.2, which is not exactly 0.3
    // in binary, prints as "0.3", and 2.0 / 3.0 rounds to "0.667". A minimum pads 3 to "3.00"; a
    // maximum of 4 rounds 3.14159 to "3.1416". Russian groups digits with a no-break space, the
    // bytes C2 A0.
    Case const cases[] = {
        { "en-US", { 1234567.891, {} }, "1,234,567.891" },
        { "en-US", { 0.1 + 0.2, {} }, "0.3" },
        { "en-US", { 2.0 / 3.0, {} }, "0.667" },
        { "en-US", { 1234.5, { {}, {}, Grouping::Off } }, "1234.5" },
        { "en-US", { 3, { 2, {}, Grouping::On } }, "3.00" },
        { "en-US", { 3.14159, { {}, 0, Grouping::On } }, "3" },
        { "en-US", { 3.14159, { 1, 4, Grouping::On } }, "3.1416" },
        { "de-DE", { 1234567.891, {} }, "1.234.567,891" },
        { "ru", { 1234567.5, {} },
            "1\xC2\xA0"
            "234\xC2\xA0"
            "567,5" },
        { "zh-CN", { 1234.5, {} }, "1,234.5" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::string(c.text));
        // An empty resource is enough, because format_number needs only the locale and no message.
        auto const bundle = make_bundle(c.locale, "");
        EXPECT_EQ(bundle.format_number(c.number), c.text);
    }
}

// The rules and the formatter are built at the first use; threads that all make that first use at once share one.
TEST(Bundle, FormatsFromManyThreadsAtItsFirstUse)
{
    // The bundle must be new and unused here; a formatting call before the threads start would do
    // the first-time setup and leave nothing to race for.
    auto const bundle = make_bundle("ru", "");
    // Both vectors get their full size up front, so each thread writes its own element and nothing
    // is resized while they run.
    std::vector<std::string> texts(8);
    std::vector<std::string> categories(8);
    {
        // The inner block ends the life of the threads: each jthread joins in its destructor, so
        // all results are written before the loop below reads them.
        std::vector<std::jthread> threads;
        for (std::size_t index = 0; index < texts.size(); ++index) {
            // The index is captured by value because the loop goes on changing it while the
            // threads run; the rest is shared by reference.
            threads.emplace_back([&, index] {
                texts[index] = bundle.format_number({ 1234567.5, {} });
                categories[index] = bundle.plural_category({ 21, {} });
            });
        }
    }
    for (std::size_t index = 0; index < texts.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(texts[index],
            "1\xC2\xA0"
            "234\xC2\xA0"
            "567,5");
        EXPECT_EQ(categories[index], "one");
    }
}

// Each failure leaves a readable fallback in the text and adds an error, and the rest of the
// pattern is still formatted. A failing selector leaves no fallback of its own but takes the
// default variant, as in missing-attribute and select-missing. The cases are formatted without
// arguments, so every variable of a message is unknown.
TEST(Bundle, CollectsErrorsAndLeavesFallbacks)
{
    auto const bundle = make_bundle("en-US", R"(
hello = Hello, { $name }!
missing-message = See { nowhere }
missing-term = Use { -nothing }
missing-attribute = { hello.tooltip } and { -term.none ->
   *[x] x
}
-term = T
only-attributes =
    .a = A
no-value = { only-attributes }
cycle-a = A { cycle-b }
cycle-b = B { cycle-a }
self = { self }
function = { NUMBER($n) }
select-missing = { $gone ->
    [a] A
   *[b] B
}
-term-with-default = { $case ->
   *[nominative] Nom
    [genitive] Gen
}
term-scope = { -term-with-default } { $outer }
)");
    struct Case {
        std::string_view key;
        std::string_view text;
        std::vector<ResolverErrorKind> kinds;
        std::string_view messages;
    };
    Case const cases[] = {
        { "hello", "Hello, {$name}!", { ResolverErrorKind::UnknownVariable }, "unknown variable `$name`" },
        { "missing-message", "See {nowhere}", { ResolverErrorKind::UnknownMessage }, "unknown message `nowhere`" },
        { "missing-term", "Use {-nothing}", { ResolverErrorKind::UnknownTerm }, "unknown term `-nothing`" },
        { "missing-attribute", "{hello.tooltip} and x",
            { ResolverErrorKind::UnknownAttribute, ResolverErrorKind::UnknownAttribute },
            "unknown attribute `hello.tooltip`; unknown attribute `-term.none`" },
        { "no-value", "{only-attributes}", { ResolverErrorKind::NoValue },
            "the message `only-attributes` has no value" },
        { "cycle-a", "A B {???}", { ResolverErrorKind::CyclicReference }, "cyclic reference to `cycle-a`" },
        { "self", "{???}", { ResolverErrorKind::CyclicReference }, "cyclic reference to `self`" },
        { "function", "{NUMBER()}", { ResolverErrorKind::UnknownFunction }, "unknown function `NUMBER()`" },
        { "select-missing", "B", { ResolverErrorKind::UnknownVariable }, "unknown variable `$gone`" },
        // A term's missing argument picks its default quietly; the message's own missing variable is reported.
        { "term-scope", "Nom {$outer}", { ResolverErrorKind::UnknownVariable }, "unknown variable `$outer`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        auto const formatted = format(bundle, c.key);
        EXPECT_EQ(formatted.text, c.text);
        // The kinds are copied out so that both their order and their number are compared in one
        // step.
        std::vector<ResolverErrorKind> kinds;
        for (auto const& error : formatted.errors)
            kinds.push_back(error.kind);
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(error_messages(formatted.errors), c.messages);
    }
}

// Each level refers ten times to the one below, so a full expansion of lol6 would hold 10^6 copies
// of "LOL", some three million letters from a very short source. Formatting must give up early,
// report that once rather than for each skipped placeable, and keep the text short.
TEST(Bundle, StopsExpandingAfterTooManyPlaceables)
{
    std::string source = "lol0 = LOL\n";
    for (int level = 1; level <= 6; ++level) {
        source += "lol" + std::to_string(level) + " =";
        for (int i = 0; i < 10; ++i)
            source += " { lol" + std::to_string(level - 1) + " }";
        source += "\n";
    }
    auto const bundle = make_bundle("en-US", source);
    auto const formatted = format(bundle, "lol6");
    // This has to be an ASSERT, since the next line reads errors[0].
    ASSERT_EQ(formatted.errors.size(), 1u);
    EXPECT_EQ(formatted.errors[0].kind, ResolverErrorKind::TooManyPlaceables);
    EXPECT_LT(formatted.text.size(), 1000u);
}

TEST(Bundle, ReportsRepeatedIdsAndKeepsTheFirst)
{
    Bundle bundle(LanguageIdentifier::parse("en-US").release_value());
    auto first = platform::fluent::parse_resource("a = first\n-t = first term\n");
    EXPECT_FALSE(bundle.add_resource(std::move(first.resource)).is_error());

    // The second resource clashes with the first on a and -t, and with itself on b. Its first b is
    // new and is kept; only the repeat is refused.
    auto second = platform::fluent::parse_resource("a = second\nb = new\n-t = second term\nb = again\n");
    auto const added = bundle.add_resource(std::move(second.resource));
    ASSERT_TRUE(added.is_error());
    // The error lists messages before terms, not in source order: -t comes before the second b in
    // the text but last here. A refused id does not stop the other entries from being added.
    EXPECT_EQ(added.error().message, "the bundle already has entries with the ids `a`, `b`, `-t`");
    EXPECT_EQ(format(bundle, "a").text, "first");
    EXPECT_EQ(format(bundle, "b").text, "new");
    // Terms are looked up without their leading dash, although the error message shows it.
    EXPECT_EQ(bundle.term("t")->value.elements.front().text, "first term");
    EXPECT_EQ(bundle.message("c"), nullptr);
}

// Resources made of FTL's own punctuation: parsing and formatting every message must neither crash nor hang, and
// errors point into the text.
TEST(Bundle, SurvivesRandomResources)
{
    // The newline appears twice to make line breaks twice as likely, which gives more chances to
    // start new entries and attributes. The letters a, b and u also let random text form the ids
    // looked up below.
    std::string_view const alphabet = "{}[]*.-=$\"\\ \n\nab01#>(),:u";
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    // One number and one string, so that $a and $b can resolve and reach both kinds of value.
    Arguments const arguments { { "a", 1 }, { "b", "text" } };
    int formatted_count = 0;
    for (int round = 0; round < 3000; ++round) {
        // Even rounds begin with a message and odd ones with a term, so both kinds of entry meet
        // random content.
        std::string source = round % 2 == 0 ? "a = " : "-a = ";
        for (int i = 0; i < 120; ++i)
            source += alphabet[pick(random)];
        // make_bundle is not used here, because it expects a parse without errors, while most
        // random text has some.
        auto parsed = platform::fluent::parse_resource(source);
        Bundle bundle(LanguageIdentifier::parse("ru").release_value());
        (void)bundle.add_resource(std::move(parsed.resource));
        // Ids other than "a" exist only when a random line happens to define them, so a null
        // result is normal and is skipped.
        for (auto const& message_id : { "a", "b", "ab", "ba", "u" }) {
            auto const* message = bundle.message(message_id);
            if (!message)
                continue;
            std::vector<ResolverError> errors;
            ++formatted_count;
            // A message may have attributes but no value, so the optional is checked before it is
            // dereferenced.
            if (message->value)
                (void)bundle.format_pattern(*message->value, &arguments, errors);
            for (auto const& attribute : message->attributes)
                (void)bundle.format_pattern(attribute.value, &arguments, errors);
        }
        // Only the resource was moved out of parsed, so its errors can still be read. Lines count
        // from 1, and the highest allowed is one more than the number of newlines: a source with 4
        // newlines permits 1 to 5.
        for (auto const& error : parsed.errors) {
            ASSERT_GE(error.line, 1u);
            ASSERT_LE(error.line, 1u + static_cast<std::size_t>(std::count(source.begin(), source.end(), '\n')));
        }
    }
    EXPECT_GT(formatted_count, 100); // the inputs do reach the formatter
}
