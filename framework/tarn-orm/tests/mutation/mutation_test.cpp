/*
 * Builds mutations through chained calls and checks which entry survives when a plain set and an
 * operator call meet under one name.
 */
#include <tarn_orm/mutation/mutation.hpp>

#include <support/json.hpp>

#include <gtest/gtest.h>

namespace {

using tarn_orm::mutation::MutationBuilder;
using tarn_orm::testing::map_of_json;

TEST(MutationBuilder, OperandMapsReplacePlainOperatorEntriesOnlyWhenFilled)
{
    struct Case {
        MutationBuilder builder;
        std::string_view updates;
    };
    // In the second case inc fills its own operand map, so {"a":5} is lost as a whole and not
    // merged; repeating inc leaves 1, not 2. The third case makes no inc call, so the plain $inc
    // entry stays.
    Case cases[] = {
        { MutationBuilder().set("status", "Open").set("status", "Done"), R"({"status":"Done"})" },
        { MutationBuilder()
                .set("$inc", map_of_json(R"({"a":5})"))
                .inc("version", 1)
                .inc("version", 1)
                .mul("n", 2)
                .min("low", 1)
                .max("high", 9),
            R"({"$inc":{"version":1},"$mul":{"n":2},"$min":{"low":1},"$max":{"high":9}})" },
        { MutationBuilder().set("$inc", map_of_json(R"({"a":5})")).set("name", "x"), R"({"$inc":{"a":5},"name":"x"})" },
    };
    // A non-const reference is needed because building moves the builder out of the case.
    for (auto& c : cases) {
        SCOPED_TRACE(c.updates);
        auto const mutation = tarn_orm::mutation::build_mutation(std::move(c.builder));
        EXPECT_EQ(mutation.updates, map_of_json(c.updates));
        EXPECT_TRUE(mutation.fields.empty());
    }
}

} // namespace
