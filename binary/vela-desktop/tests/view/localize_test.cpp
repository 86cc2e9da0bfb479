#include <vela_engine/view/localize.hpp>

#include <gtest/gtest.h>

namespace {

using vela_engine::view::localize;

TEST(Localize, TranslatesWithArgumentsAndNamesAMissingKey)
{
    auto const found = localize("page-not-found", tarn_core::i18n::Arguments { { "path", "a/b" } });
    ASSERT_FALSE(found.is_error()) << found.error().message();
    EXPECT_NE(found.value().find("a/b"), std::string::npos) << found.value();

    auto const missing = localize("no-such-key-anywhere");
    ASSERT_TRUE(missing.is_error());
    EXPECT_NE(missing.error().message().find("no-such-key-anywhere"), std::string::npos) << missing.error().message();
}

} // namespace
