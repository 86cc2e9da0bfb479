#include "tarn_core/i18n/translation_error.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using tarn_core::i18n::TranslationError;

TEST(TranslationError, DisplayTextsOfEveryKind)
{
    struct Case {
        TranslationError error;
        std::string_view text;
    };
    Case const cases[] = {
        { TranslationError::bundle_not_found(), "localization bundle does not exits" },
        { TranslationError::message_not_found("usage-stats"), "no localization message `usage-stats`" },
        { TranslationError::attribute_not_found("a", "b.c"), "no localization message attribute `a.b.c`" },
        { TranslationError::format_failed("an error occurred when formatting an argument"),
            "format error: an error occurred when formatting an argument" },
        { TranslationError::resolver_errors({ { platform::fluent::ResolverErrorKind::UnknownVariable, "x" } }),
            "errors occurred for Fluent runtime system" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.to_string(), c.text);
        EXPECT_EQ(c.error.to_error().message(), c.text);
    }
}

} // namespace
