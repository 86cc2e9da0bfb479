#include <vela_engine/view/localize.hpp>

#include <gtest/gtest.h>

namespace {

using vela_engine::view::localize;
using vela_engine::view::localize_all;

TEST(Localize, TranslatesWithArgumentsAndNamesAMissingKey)
{
    auto const found = localize("page-not-found", tarn_core::i18n::Arguments { { "path", "a/b" } });
    ASSERT_FALSE(found.is_error()) << found.error().message();
    EXPECT_NE(found.value().find("a/b"), std::string::npos) << found.value();

    auto const missing = localize("no-such-key-anywhere");
    ASSERT_TRUE(missing.is_error());
    EXPECT_NE(missing.error().message().find("no-such-key-anywhere"), std::string::npos) << missing.error().message();
}

TEST(Localize, TranslatesKeysInTheirOrderAndFailsWithTheFirstMissingOne)
{
    auto const texts = localize_all({ "file-explorer.local", "file-explorer.hosting", "file-explorer.local" });
    ASSERT_FALSE(texts.is_error()) << texts.error().message();
    ASSERT_EQ(texts.value().size(), 3U);
    EXPECT_EQ(texts.value()[0], localize("file-explorer.local").value());
    EXPECT_EQ(texts.value()[1], localize("file-explorer.hosting").value());
    EXPECT_EQ(texts.value()[2], texts.value()[0]);
    EXPECT_NE(texts.value()[0], texts.value()[1]);

    auto const missing = localize_all({ "file-explorer.local", "no-such-key-first", "no-such-key-second" });
    ASSERT_TRUE(missing.is_error());
    EXPECT_NE(missing.error().message().find("no-such-key-first"), std::string::npos) << missing.error().message();
    EXPECT_TRUE(localize_all({}).value().empty());
}

} // namespace
