/*
 * Checks how loosely typed values become typed columns and frames. One test turns a flat list into
 * a single column, one turns a list of row dicts into a frame, and the last two hand over a single
 * value of some other shape. The results are compared with literal expectations. Together the
 * cases separate three outcomes that callers must tell apart: no result at all, an empty frame,
 * and an error with a message.
 */
#include "sql/frame.hpp"

#include "support/print_value.hpp"

#include <gtest/gtest.h>

namespace vela_notebook::sql {
namespace {

    using value::Dict;
    using value::List;
    using value::Value;

    TEST(SqlFrame, TypesAColumnByItsFirstPresentValueAndKeepsTheRest)
    {
        struct Case {
            char const* name;
            List values;
            ColumnType type;
            List stored;
        };
        // The first value that is not null picks the type, and later values have to fit it: in {
        // 2.5, "x" } the column is Float, so "x" is stored as null. Text converts instead, storing
        // 7 as "7". Integer can still change, since { 1, 2.5 } ends as Float with 1 stored as 1.0.
        Case const cases[] = {
            { "integers", { 1, 2, 3 }, ColumnType::Integer, { 1, 2, 3 } },
            { "leading null", { nullptr, 4, nullptr }, ColumnType::Integer, { nullptr, 4, nullptr } },
            { "integer then float widens", { 1, 2.5 }, ColumnType::Float, { 1.0, 2.5 } },
            { "float then integer widens", { 2.5, 1 }, ColumnType::Float, { 2.5, 1.0 } },
            { "float then text", { 2.5, "x" }, ColumnType::Float, { 2.5, nullptr } },
            { "text keeps other kinds as text", { "a", nullptr, 7, true }, ColumnType::Text,
                { "a", nullptr, "7", "true" } },
            { "booleans", { true, 1, false }, ColumnType::Boolean, { true, nullptr, false } },
            { "all nulls", { nullptr, nullptr }, ColumnType::Text, { nullptr, nullptr } },
            // A list item spelled as a Value: a lone braced List would copy-initialise the outer list under Clang.
            { "lists as text", { Value(List { 1, 2 }) }, ColumnType::Text, { "[1, 2]" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto column = values_to_column(c.values);
            // Fatal, because the expectations below dereference the optional.
            ASSERT_TRUE(column.has_value());
            EXPECT_EQ(column->type, c.type);
            EXPECT_EQ(column->values, c.stored);
        }
        // With no values there is no column, whereas a list of nulls still gives a Text column.
        EXPECT_FALSE(values_to_column({}).has_value());
    }

    TEST(SqlFrame, BuildsRowsIntoColumnsByKeyWithoutLosingAnyKey)
    {
        // The first row has only b, so the expected order a, b, c cannot come from first
        // appearance.
        List rows {
            Dict({ { "b", 1 } }),
            Dict({ { "a", 1 }, { "b", 2 } }),
            Dict({ { "a", 2.5 }, { "c", "x" } }),
        };
        auto frame = data_frame_from_values(rows);
        ASSERT_TRUE(frame.has_value());
        // Each column has one slot for each row, and a row without the key leaves null there. The
        // later 2.5 widens the whole of a, so the 1 from the second row is stored as 1.0.
        Frame const expected { {
            { "a", ColumnType::Float, { nullptr, 1.0, 2.5 } },
            { "b", ColumnType::Integer, { 1, 2, nullptr } },
            { "c", ColumnType::Text, { nullptr, nullptr, "x" } },
        } };
        EXPECT_EQ(*frame, expected);

        // A single item that is not a dict refuses the whole list, while an empty list succeeds
        // with no columns.
        EXPECT_FALSE(data_frame_from_values({ Dict({ { "a", 1 } }), 3 }).has_value());
        auto empty = data_frame_from_values({});
        ASSERT_TRUE(empty.has_value());
        EXPECT_TRUE(empty->columns.empty());
    }

    TEST(SqlFrame, BuildsValuesOfEveryShapeIntoFrames)
    {
        struct Case {
            char const* name;
            Value value;
            std::vector<std::string> columns;
            std::size_t rows;
        };
        // An explicit columns list decides the order, y before x, where a plain dict goes by key.
        // Values that hold no table, such as 42, give an empty frame and not an error.
        Case const cases[] = {
            { "data frame keeps its column order",
                Dict({ { "columns", List { "y", "x" } },
                    { "series", Dict({ { "x", List { 1, 2 } }, { "y", List { true, false } } }) } }),
                { "y", "x" }, 2 },
            { "dict of columns in key order", Dict({ { "y", List { "a", "b" } }, { "x", List { 1, 2 } } }),
                { "x", "y" }, 2 },
            { "a text columns entry is dropped", Dict({ { "columns", "x" }, { "a", List { 1 } }, { "b", List { 2 } } }),
                { "a", "b" }, 1 },
            { "non-list entries are left out", Dict({ { "a", List { 1 } }, { "b", 2 } }), { "a" }, 1 },
            { "list holding a number", List { Dict({ { "a", 1 } }), 3 }, {}, 0 },
            { "number", 42, {}, 0 },
            { "text", "path.csv", {}, 0 },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto frame = value_to_data_frame(c.value);
            ASSERT_FALSE(frame.is_error()) << frame.error().to_string();
            std::vector<std::string> names;
            for (auto const& column : frame.value().columns)
                names.push_back(column.name);
            EXPECT_EQ(names, c.columns);
            EXPECT_EQ(frame.value().row_count(), c.rows);
        }
    }

    TEST(SqlFrame, RefusesColumnsOfDifferentLengths)
    {
        // Two lists of 2 and 1 values share no row count, so this shape is an error that names
        // both columns.
        auto frame = value_to_data_frame(Dict({ { "x", List { 1, 2 } }, { "y", List { 1 } } }));
        ASSERT_TRUE(frame.is_error());
        EXPECT_EQ(frame.error().to_string(), "columns of different lengths: `x` has 2 values, `y` has 1");
    }

} // namespace
} // namespace vela_notebook::sql
