/*
 * Checks which entries of a context Dict metadata_defaults takes over into a Metadata. Each row
 * gives the whole expected struct, so a key taken by mistake fails just like a key that was
 * missed.
 */
#include <vela_notebook/notebook/metadata.hpp>

#include <gtest/gtest.h>

using namespace vela_notebook;
using notebook::Metadata;
using value::Dict;
using value::Value;

TEST(TypstMetadata, TakesOnlyValuesOfTheExpectedKind)
{
    struct Case {
        char const* name;
        Dict context;
        Metadata expected;
    };
    // The expected structs are filled by position: width, project folder, main path, origin, then
    // the two booleans. Kinds are not converted: the number 210 is no width, the text "true" and
    // the number 1 are no booleans, and such entries leave the default.
    Case const cases[] = {
        { "empty context", Dict(), Metadata {} },
        { "every key",
            Dict({ { "page_width", Value("10cm") }, { "project_dir", Value("/p") },
                { "main_path", Value("/p/main.typ") }, { "standalone", Value(true) }, { "dark_mode", Value(true) },
                { "origin", Value("/x.typ") } }),
            Metadata { "10cm", "/p", "/p/main.typ", "/x.typ", true, true } },
        // A document read from an address has no folder on disk.
        { "an address as origin", Dict({ { "origin", Value("https://example.org/a.typ") } }), Metadata {} },
        { "a relative origin", Dict({ { "origin", Value("a.typ") } }), Metadata {} },
        { "wrong kinds",
            Dict({ { "page_width", Value(210) }, { "dark_mode", Value("true") }, { "project_dir", Value(false) },
                { "standalone", Value(1) } }),
            Metadata {} },
        { "width is not checked", Dict({ { "page_width", Value("wide") } }),
            Metadata { "wide", {}, {}, {}, false, false } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notebook::metadata_defaults(c.context), c.expected);
    }
}
