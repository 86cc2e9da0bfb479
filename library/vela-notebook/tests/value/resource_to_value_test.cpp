/*
 * Checks that resource_to_value turns a resource into a dict with its mime_type and content,
 * merged with extra entries, and that resource_value reads such a dict back into an equal
 * resource.
 */
#include "vela_notebook/value/resource_to_value.hpp"

#include "support/print_value.hpp"

#include <gtest/gtest.h>

using namespace vela_notebook::value;
using vela_notebook::media::Mime;

TEST(ResourceToValue, SetsTypeAndContentOverExtraEntries)
{
    auto const png = Mime::parse("image/png").value();
    Dict extra;
    // Clashes with the content of the resource, which must win. The dict then has three entries:
    // content, mime_type and name.
    extra.insert("content", Value("stale"));
    extra.insert("name", Value("a.png"));
    auto const bytes = Bytes(std::string_view("\x89PNG"));
    auto const value = resource_to_value(Resource { png, bytes }, extra);
    ASSERT_TRUE(value.is_dict());
    auto const& dict = value.as_dict();
    EXPECT_EQ(dict.size(), 3U);
    EXPECT_EQ(*dict.find("content"), Value(bytes));
    EXPECT_EQ(*dict.find("mime_type"), Value("image/png"));
    EXPECT_EQ(*dict.find("name"), Value("a.png"));

    // The inverse of resource_value: a text resource comes back as it went in.
    auto const text = Resource { Mime::parse("text/markdown; charset=utf-8").value(), std::string("# T") };
    // The resources are equal only if the charset parameter survives in mime_type and the content
    // comes back as text, not bytes.
    auto const round_trip = resource_value(resource_to_value(text).as_dict());
    ASSERT_FALSE(round_trip.is_error()) << round_trip.error().to_string();
    EXPECT_EQ(round_trip.value(), text);
    EXPECT_EQ(*resource_to_value(text).as_dict().find("mime_type"), Value("text/markdown; charset=utf-8"));
}
