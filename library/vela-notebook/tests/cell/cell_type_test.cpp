/*
 * Reads cell types from their names, checking that a known name converts back unchanged and that
 * other case, a leading space or an empty text gives an error quoting the input.
 */
#include <vela_notebook/cell/cell_type.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using vela_notebook::cell::CellType;

TEST(CellType, ReadsOnlyExactLowerCaseNames)
{
    struct Case {
        std::string_view name;
        std::optional<CellType> type;
    };
    Case const cases[] = {
        { "auto", CellType::Auto },
        { "markdown", CellType::Markdown },
        { "javascript", CellType::JavaScript },
        { "value", CellType::Value },
        { "Markdown", std::nullopt },
        { " sql", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const read = CellType::from_name(c.name);
        ASSERT_EQ(read.is_error(), !c.type);
        if (c.type) {
            EXPECT_EQ(read.value(), *c.type);
            EXPECT_EQ(read.value().name(), c.name); // round trip
        } else {
            EXPECT_EQ(read.error().message(), "invalid cell type `" + std::string(c.name) + "`");
        }
    }
    // A code is turned into a type without a name check, and 14 then has an empty name instead of
    // giving an error.
    EXPECT_EQ(CellType::from_code(14).name(), "");
}
