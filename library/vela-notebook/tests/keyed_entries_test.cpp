#include <vela_notebook/keyed_entries.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook {
namespace {

    struct Entry {
        std::string key;
        int value;

        friend bool operator==(Entry const&, Entry const&) = default;
    };

    template<KeyOrder Order> using Entries = KeyedEntries<Entry, int, Order>;

    template<KeyOrder Order> std::string listing(Entries<Order> const& entries)
    {
        std::string text;
        for (auto const& entry : entries)
            text += entry.key + "=" + std::to_string(entry.value) + " ";
        return text;
    }

    // The same steps in both orders: the ascending list sorts its keys, the insertion list keeps them where they were
    // first stored; a stored key keeps its place when its value is replaced.
    template<KeyOrder Order> std::vector<std::string> steps_of()
    {
        std::vector<std::string> seen;
        Entries<Order> entries({ { "b", 1 }, { "a", 2 }, { "b", 3 }, { "c", 4 } });
        seen.push_back(listing(entries));
        EXPECT_EQ(entries.insert("a", 5), std::optional<int>(2));
        EXPECT_EQ(entries.insert("0", 6), std::nullopt);
        seen.push_back(listing(entries));
        EXPECT_EQ(entries.take("b"), std::optional<int>(3));
        EXPECT_EQ(entries.take("b"), std::nullopt);
        EXPECT_EQ(entries.find("b"), nullptr);
        EXPECT_EQ(*entries.find("c"), 4);
        EXPECT_EQ(entries.find("c "), nullptr);
        seen.push_back(listing(entries));
        return seen;
    }

    TEST(KeyedEntries, BothOrdersFindReplaceAndTakeByKey)
    {
        EXPECT_EQ(steps_of<KeyOrder::Ascending>(),
            (std::vector<std::string> { "a=2 b=3 c=4 ", "0=6 a=5 b=3 c=4 ", "0=6 a=5 c=4 " }));
        EXPECT_EQ(steps_of<KeyOrder::Insertion>(),
            (std::vector<std::string> { "b=3 a=2 c=4 ", "b=3 a=5 c=4 0=6 ", "a=5 c=4 0=6 " }));
    }

    TEST(KeyedEntries, EqualListsHoldEqualEntriesInEqualOrder)
    {
        using Insertion = Entries<KeyOrder::Insertion>;
        using Ascending = Entries<KeyOrder::Ascending>;
        EXPECT_EQ(Insertion({ { "a", 1 }, { "b", 2 } }), Insertion({ { "a", 1 }, { "b", 2 } }));
        EXPECT_FALSE(Insertion({ { "a", 1 }, { "b", 2 } }) == Insertion({ { "b", 2 }, { "a", 1 } }));
        EXPECT_EQ(Ascending({ { "a", 1 }, { "b", 2 } }), Ascending({ { "b", 2 }, { "a", 1 } }));
        EXPECT_FALSE(Ascending({ { "a", 1 } }) == Ascending({ { "a", 2 } }));
    }

} // namespace
} // namespace vela_notebook
