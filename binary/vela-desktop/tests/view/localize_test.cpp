/*
 * Checks that text lookup fills in arguments and names a missing key, and that the application's
 * sources and locale files agree on keys and variables. For the second part, keys_of_locale turns
 * a locale file into a map from key to variables, while keys_used_in scans source text for literal
 * keys and the argument names passed with them. One test joins both results over the real folders,
 * and the last test pins the two scanners on small inputs with known results. The source scan is
 * textual: it goes by punctuation and spacing, not by parsed C++.
 */
#include "vela_engine/view/localize.hpp"

#include "project_paths.hpp"

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vela_engine::view::localize;
using vela_engine::view::Texts;

TEST(Localize, TranslatesWithArgumentsAndNamesAMissingKey)
{
    auto const found = localize("page-not-found", tarn_core::i18n::Arguments { { "path", "a/b" } });
    ASSERT_FALSE(found.is_error()) << found.error().message();
    EXPECT_NE(found.value().find("a/b"), std::string::npos) << found.value();

    auto const missing = localize("no-such-key-anywhere");
    ASSERT_TRUE(missing.is_error());
    EXPECT_NE(missing.error().message().find("no-such-key-anywhere"), std::string::npos) << missing.error().message();
}

TEST(Localize, TranslatesKeysByNameAndFailsWithTheFirstMissingOne)
{
    // The same keys in two orders, one of them twice: each label is its own key's text whatever the order.
    auto const forward = Texts::translate({ "file-explorer.local", "file-explorer.hosting", "file-explorer.local" });
    auto const backward = Texts::translate({ "file-explorer.hosting", "file-explorer.local" });
    ASSERT_FALSE(forward.is_error()) << forward.error().message();
    ASSERT_FALSE(backward.is_error()) << backward.error().message();
    for (auto const* texts : { &forward.value(), &backward.value() }) {
        EXPECT_EQ((*texts)["file-explorer.local"], localize("file-explorer.local").value());
        EXPECT_EQ((*texts)["file-explorer.hosting"], localize("file-explorer.hosting").value());
    }
    // If both keys had the same text, the loop above would pass even with the labels swapped.
    EXPECT_NE(forward.value()["file-explorer.local"], forward.value()["file-explorer.hosting"]);

    // Two keys are missing here, and the error has to name the earlier one.
    auto const missing = Texts::translate({ "file-explorer.local", "no-such-key-first", "no-such-key-second" });
    ASSERT_TRUE(missing.is_error());
    EXPECT_NE(missing.error().message().find("no-such-key-first"), std::string::npos) << missing.error().message();
}

TEST(Localize, AMissingShippedTextEndsTheProgramNamingTheKey)
{
    // In this style the death test runs in a freshly started process instead of carrying on from
    // the fork, which matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)TARN_MUST(localize("no-such-shipped-key")), "no-such-shipped-key");
    EXPECT_EQ(TARN_MUST(localize("file-explorer.local")), localize("file-explorer.local").value());
}

// What a locale file gives each key ("id" or "id.attribute"): the variables its text uses.
using LocaleKeys = std::map<std::string, std::set<std::string>, std::less<>>;

bool is_name_character(char c)
{
    // The cast is needed because isalnum is undefined for negative values, which bytes of
    // non-ASCII text have where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

// The variables (`{ $name }`) that `text` refers to.
std::set<std::string> variables_of(std::string_view text)
{
    std::set<std::string> names;
    for (auto at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
        auto end = at + 1;
        while (end < text.size() && is_name_character(text[end]))
            ++end;
        // A `$` with no name after it is passed over: "$ { $n }" gives just "n".
        if (end > at + 1)
            names.emplace(text.substr(at + 1, end - at - 1));
    }
    return names;
}

// The messages and attributes of an FTL file with the variables of each; continuation lines and select
// expressions belong to the entry above them.
LocaleKeys keys_of_locale(std::string_view text)
{
    LocaleKeys keys;
    // `message` stays at the last message id while `current` may move on to one of its attributes;
    // continuation lines go to `current`.
    std::string message;
    std::string current;
    while (!text.empty()) {
        auto const end = text.find('\n');
        auto line = text.substr(0, end);
        // A last line without a newline takes the rest of the text, so the loop ends. `line` stays
        // valid because only the view moves, not the characters.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.starts_with('#'))
            continue;
        auto const equals = line.find('=');
        // A message starts in the first column; an indented line with a "=" is an attribute or a
        // continuation.
        if (!line.starts_with(' ') && equals != std::string_view::npos) {
            auto id = line.substr(0, equals);
            while (!id.empty() && id.back() == ' ')
                id.remove_suffix(1);
            message = std::string(id);
            current = message;
            // Indexing creates the entry even when the text has no variables, so "plain = Plain"
            // is a known key with an empty set.
            keys[current].merge(variables_of(line.substr(equals + 1)));
            continue;
        }
        auto const trimmed = line.substr(line.find_first_not_of(' '));
        if (trimmed.starts_with('.') && equals != std::string_view::npos) {
            // For ".title = In" the "=" is at 7, so six characters from position 1 give "title ",
            // which the loop then trims.
            auto attribute = trimmed.substr(1, trimmed.find('=') - 1);
            while (!attribute.empty() && attribute.back() == ' ')
                attribute.remove_suffix(1);
            // Built on `message`, not `current`, so a second attribute becomes "run.other" and not
            // "run.title.other".
            current = message + "." + std::string(attribute);
            keys[current].merge(variables_of(trimmed.substr(trimmed.find('=') + 1)));
            continue;
        }
        // Before the first entry there is nothing to add to, and an empty `current` would create a
        // key with no name.
        if (!current.empty())
            keys[current].merge(variables_of(trimmed));
    }
    return keys;
}

// A key the code asks for, where, and the argument names it passes (none for `Texts::translate`); arguments built
// elsewhere and passed by name are not known here.
struct UsedKey {
    std::string key;
    std::string place;
    std::set<std::string> arguments;
    // When false, the variables of the locale texts are not checked against `arguments`.
    bool arguments_known = true;
};

// The literal keys of `localize("…", Arguments { { "name", … } })` and `Texts::translate({ "…", … })` calls.
std::vector<UsedKey> keys_used_in(std::string_view source, std::string const& file)
{
    // Takes the position of an opening quote, returns the text up to the next quote and leaves
    // that quote's position in `end`. Positions are in `source`, not in a call's `inner`.
    auto literal_at = [&](std::size_t at, std::size_t& end) {
        end = source.find('"', at + 1);
        return std::string(source.substr(at + 1, end - at - 1));
    };
    // The end of the call whose "(" is at `open`.
    auto call_end = [&](std::size_t open) {
        // Nested calls raise the depth, so the ")" that brings it back to 0 is the call's own. An
        // unclosed call runs to the end of the source.
        int depth = 0;
        for (auto at = open; at < source.size(); ++at) {
            if (source[at] == '(')
                ++depth;
            if (source[at] == ')' && --depth == 0)
                return at;
        }
        return source.size();
    };
    std::vector<UsedKey> used;
    // One pass per kind of call, so the keys of all `localize` calls come before those of
    // `Texts::translate`, whatever their order in the source.
    for (std::string_view const call : { "localize(", "Texts::translate(" }) {
        for (auto at = source.find(call); at != std::string_view::npos; at = source.find(call, at + 1)) {
            // Skips longer names such as `do_localize(`, and a qualified `localize(` unless the
            // qualifier ends in "view::".
            if (at > 0
                && (is_name_character(source[at - 1])
                    || (call == "localize(" && source[at - 1] == ':' && !source.substr(0, at).ends_with("view::"))))
                continue;
            auto const open = at + call.size() - 1;
            auto const close = call_end(open);
            // `inner` begins with the "(" and leaves out the closing ")"; adding `open` to a
            // position in it gives the position in `source`.
            auto const inner = source.substr(open, close - open);
            auto const place = file + ":" + std::to_string(1 + std::count(source.begin(), source.begin() + at, '\n'));
            if (call == "localize(") {
                auto const first = inner.find_first_not_of(" \n(");
                if (first == std::string_view::npos || inner[first] != '"')
                    continue; // a key computed at run time
                std::size_t end = 0;
                UsedKey key { literal_at(open + first, end), place, {} };
                if (source.substr(end + 1).starts_with(" +"))
                    continue; // a key made at run time
                auto const arguments = inner.find("Arguments");
                // With no "Arguments" in the call, a comma after the key means they were built
                // elsewhere. The search starts at the closing quote, so a comma inside the key
                // does not count.
                key.arguments_known
                    = arguments != std::string_view::npos || inner.find(',', end - open) == std::string_view::npos;
                for (auto name = inner.find("{ \"", arguments);
                     arguments != std::string_view::npos && name != std::string_view::npos;
                     name = inner.find("{ \"", name + 1)) {
                    std::size_t name_end = 0;
                    // `name` is at the "{" of `{ "count"`, so the opening quote is two further on.
                    key.arguments.insert(literal_at(open + name + 2, name_end));
                }
                used.push_back(std::move(key));
                continue;
            }
            for (auto quote = inner.find('"'); quote != std::string_view::npos; quote = inner.find('"', quote + 1)) {
                std::size_t end = 0;
                auto text = literal_at(open + quote, end);
                // Moves on to the closing quote, so the next search finds the following literal's
                // opening quote.
                quote = end - open;
                // The last character before the literal that is not a space: "{" or "," for an
                // element of the list, "(" for the argument in `key("name")`.
                auto const before = inner.find_last_not_of(' ', inner.rfind('"', quote - 1) - 1);
                if (inner.substr(quote + 1).starts_with(" +") || (inner[before] != '{' && inner[before] != ','))
                    continue; // the start of a key made at run time, or the argument of a call that makes one
                used.push_back({ std::move(text), place, {} });
            }
        }
    }
    return used;
}

TEST(Localize, EveryKeyTheViewsUseIsInEveryLocaleFileWithTheSameArguments)
{
    std::filesystem::path const root(PROJECT_SOURCE_ROOT);
    std::map<std::string, LocaleKeys> locales;
    for (auto const& entry : std::filesystem::directory_iterator(root / "config" / "locale"))
        locales.emplace(entry.path().filename().string(), keys_of_locale(test_support::read_file(entry.path())));
    // With a single locale the comparison between locales below would compare a file with itself.
    ASSERT_GE(locales.size(), 2U);

    std::vector<UsedKey> used;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root / "binary" / "vela-desktop" / "src")) {
        if (entry.path().extension() != ".cpp" && entry.path().extension() != ".hpp")
            continue;
        auto const file = entry.path().lexically_relative(root).string();
        auto found = keys_used_in(test_support::read_file(entry.path()), file);
        used.insert(used.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    // Without this, a scan that found nothing would let the loop below pass without checking a
    // key.
    ASSERT_GT(used.size(), 100U) << "the scan finds the views' keys";

    for (auto const& key : used) {
        SCOPED_TRACE(key.place + ": " + key.key);
        // The variables in the first locale, by file name, that has the key; the others must match
        // them.
        std::set<std::string> const* first = nullptr;
        for (auto const& [locale, keys] : locales) {
            auto const found = keys.find(key.key);
            EXPECT_NE(found, keys.end()) << "missing in " << locale;
            if (found == keys.end())
                continue;
            if (!first)
                first = &found->second;
            EXPECT_EQ(found->second, *first) << locale << " takes other arguments";
            for (auto const& variable : found->second) {
                // Checked one way: a variable that is not passed fails, but an argument that no
                // text uses does not.
                EXPECT_TRUE(!key.arguments_known || key.arguments.contains(variable))
                    << locale << " needs $" << variable;
            }
        }
    }
}

TEST(Localize, TheKeyScanReadsKeysArgumentsAndLocaleEntries)
{
    auto const used = keys_used_in(R"(auto a = TARN_MUST(localize("one"));
auto b = view::localize(
    "two", tarn_core::i18n::Arguments { { "count", text } });
auto c = TARN_MUST(Texts::translate({ "three", "recent-" + key, "four" }));
auto d = localize(option.label_key);
auto g = localize("recent-" + key + ".new");
auto e = do_localize("not-a-key");
auto f = localize("five", std::move(arguments));
auto h = TARN_MUST(Texts::translate({ key("name"), "six" }));)",
        "f.cpp");
    ASSERT_EQ(used.size(), 6U);
    EXPECT_EQ(used[0].key, "one");
    EXPECT_EQ(used[0].place, "f.cpp:1");
    EXPECT_EQ(used[1].key, "two");
    EXPECT_EQ(used[1].arguments, std::set<std::string> { "count" });
    // "five" comes before "three" although it is later in the source, because the `localize` pass
    // runs first.
    EXPECT_EQ(used[3].key, "three");
    EXPECT_TRUE(used[0].arguments_known);
    EXPECT_EQ(used[2].key, "five");
    EXPECT_FALSE(used[2].arguments_known);
    EXPECT_EQ(used[4].key, "four");
    EXPECT_EQ(used[4].place, "f.cpp:4");
    EXPECT_EQ(used[5].key, "six");

    // The lines of the select expression have no "=" and fall to "count", where the repeated `$n`
    // is kept once.
    auto const keys
        = keys_of_locale("# comment\nplain = Plain\nrun = Run { $cell-type }\n    .title = In { $seconds } s\n"
                         "count = { $n ->\n    [one] one\n   *[other] { $n } items\n    }\n");
    EXPECT_EQ(keys.at("plain"), std::set<std::string> {});
    EXPECT_EQ(keys.at("run"), std::set<std::string> { "cell-type" });
    EXPECT_EQ(keys.at("run.title"), std::set<std::string> { "seconds" });
    EXPECT_EQ(keys.at("count"), std::set<std::string> { "n" });
}

} // namespace
