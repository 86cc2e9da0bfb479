/*
 * Pins down how a text of class names becomes a value and turns back into text. Parsing splits at
 * Unicode white space, and writing joins the names with single spaces, each prefixed when a
 * namespace is set. The tests also fix who owns the characters: names from a literal point into
 * that literal, while names from other texts live in storage that survives copying. Equality is
 * tested apart from the written text, because two values can write the same text and still differ.
 */
#include "tarn_ui/class_list/class.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarn_ui::class_list {
namespace {

// Copies the names out through size() and name(), so the tests compare contents and order, not
// addresses.
std::vector<std::string> names_of(Class const& value)
{
    std::vector<std::string> names;
    for (std::size_t index = 0; index < value.size(); ++index)
        names.emplace_back(value.name(index));
    return names;
}

TEST(Class, SplitsAtUnicodeWhiteSpace)
{
    struct Case {
        std::string_view label;
        std::string text;
        std::vector<std::string> names;
        std::string_view class_text;
    };
    Case const cases[] = {
        { "empty", "", {}, "" },
        { "white space only", " \t\n\u3000", {}, "" },
        { "runs and ends", "  field \t has-addons  ", { "field", "has-addons" }, "field has-addons" },
        { "six names", "a b c d e f", { "a", "b", "c", "d", "e", "f" }, "a b c d e f" },
        { "no-break space", "is-link\u00a0is-selected", { "is-link", "is-selected" }, "is-link is-selected" },
        { "ideographic space", "tag\u3000is-light", { "tag", "is-light" }, "tag is-light" },
        { "line and paragraph separators", "a\u2028b\u2029c\u0085d", { "a", "b", "c", "d" }, "a b c d" },
        // Invalid UTF-8 is never white space: a lone lead byte, a truncated sequence at the end, a stray byte.
        { "lone lead byte",
            "a\xe2"
            "b c",
            { "a\xe2"
              "b",
                "c" },
            "a\xe2"
            "b c" },
        { "truncated at the end", "x \xe2\x80", { "x", "\xe2\x80" }, "x \xe2\x80" },
        { "invalid byte", "\xff \xc0\x80", { "\xff", "\xc0\x80" }, "\xff \xc0\x80" },
        { "a zero-width space is not white space", "a\u200bb", { "a\u200bb" }, "a\u200bb" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto const value = Class::from_text(c.text);
        EXPECT_EQ(names_of(value), c.names);
        EXPECT_EQ(value.to_text(), c.class_text);
        // Parsing alone leaves the namespace absent, which is not the same as present but empty.
        EXPECT_FALSE(value.name_space().has_value());
    }
}

// Literals are kept as views, other texts copied; a writable buffer is refused, since it may change or go away.
template<typename Text>
concept MakesAClass = requires(Text&& text)
{
    // Forwarding keeps the argument's exact type and constness, so a writable array is tested as
    // such and not as a const one.
    Class::from_text(std::forward<Text>(text));
};
static_assert(MakesAClass<char const (&)[8]>);
static_assert(MakesAClass<std::string>);
static_assert(MakesAClass<std::string_view>);
static_assert(MakesAClass<char const*>);
static_assert(!MakesAClass<char (&)[8]>);
// The implicit route into ClassInput has to be closed too, or a writable buffer could still get in
// wherever that type is accepted.
static_assert(!std::is_convertible_v<char (&)[8], ClassInput>);

TEST(Class, KeepsLiteralsAsViewsAndOwnsEveryOtherText)
{
    // Static storage keeps the characters alive for as long as any view into them.
    static constexpr char literal[] = "field has-addons";
    auto const from_literal = Class::from_text(literal);
    ASSERT_EQ(from_literal.size(), 2U);
    EXPECT_EQ(from_literal.name(0).data(), literal);
    // "field " takes six characters, so the second name starts at offset 6 of the literal itself.
    EXPECT_EQ(from_literal.name(1).data(), literal + 6);

    // Made from a temporary and copied after the original is gone: the names live in the class's own buffer.
    Class copy;
    {
        auto const owned = Class::from_text(std::string("field has-addons is-expanded control mt-5"));
        // After this block both the temporary string and the class first made from it are gone, so
        // only the copy can still hold the characters.
        copy = owned;
    }
    std::string overwrite(64, 'x'); // reuses freed memory, so a dangling view would read it
    EXPECT_EQ(copy.to_text(), "field has-addons is-expanded control mt-5");
    EXPECT_EQ(names_of(copy), (std::vector<std::string> { "field", "has-addons", "is-expanded", "control", "mt-5" }));

    std::string_view const borrowed = "icon is-left";
    auto const from_view = Class::from_text(borrowed);
    // The characters come from a literal here too, but a string_view does not tell how long they
    // live, so they are copied and the addresses differ.
    EXPECT_NE(from_view.name(0).data(), borrowed.data());
    EXPECT_EQ(from_view.to_text(), "icon is-left");
}

TEST(Class, WritesTheNamespaceInFrontOfEveryName)
{
    auto const plain = Class::from_text("a b");
    struct Case {
        std::string_view label;
        Class value;
        std::string_view text;
    };
    // A dash joins namespace and name, and an empty namespace writes no dash at all. The value
    // "plain" serves two cases, which works because with_namespace leaves its object unchanged.
    Case const cases[] = {
        { "no names", Class().with_namespace("ns"), "" },
        { "one name", Class::from_text("button").with_namespace("ns"), "ns-button" },
        { "two names", plain.with_namespace("ns"), "ns-a ns-b" },
        { "empty namespace", plain.with_namespace(""), "a b" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.value.to_text(), c.text);
        // Starting from a text that is not empty shows that append_to adds to the end, without
        // clearing the target or adding a separator of its own.
        std::string appended = "x ";
        c.value.append_to(appended);
        EXPECT_EQ(appended, "x " + std::string(c.text));
    }
}

TEST(Class, EqualsByNamespaceAndNamesInOrder)
{
    auto const base = Class::from_text("a b");
    struct Case {
        std::string_view label;
        Class other;
        bool equal;
    };
    // The base and its copy with an empty namespace both write "a b", yet they are unequal, so
    // equality cannot be replaced by comparing texts.
    Case const cases[] = {
        { "same names from another text", Class::from_text(std::string(" a  b ")), true },
        { "other order", Class::from_text("b a"), false },
        { "fewer names", Class::from_text("a"), false },
        { "more names", Class::from_text("a b c"), false },
        { "present but empty namespace", base.with_namespace(""), false },
        { "namespace", base.with_namespace("ns"), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(base.equals(c.other), c.equal);
        // Asked in both directions, so that a shorter list on either side ("a" against "a b") is
        // covered.
        EXPECT_EQ(c.other.equals(base), c.equal);
    }
    // One namespace comes from a literal and the other from a string, so they must be compared by
    // content and not by address.
    EXPECT_TRUE(base.with_namespace("ns").equals(Class::from_text("a b").with_namespace(std::string("ns"))));
    EXPECT_FALSE(base.with_namespace("ns").equals(base.with_namespace("nt")));
}

} // namespace
} // namespace tarn_ui::class_list
