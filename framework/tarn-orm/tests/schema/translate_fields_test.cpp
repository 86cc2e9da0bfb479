/*
 * Checks that a translated value is moved to the key its column declares. Each case parses an
 * object, has it changed in place and compares it with the expected one.
 */
#include <tarn_orm/schema/translate_fields.hpp>

#include <support/schema_fixture.hpp>

#include <tarn_core/json/parse.hpp>

#include <gtest/gtest.h>

namespace {

tarn_core::json::Map map_of(std::string_view json)
{
    auto parsed = tarn_core::json::parse(json);
    EXPECT_FALSE(parsed.is_error());
    return parsed.is_error() ? tarn_core::json::Map() : parsed.value().as_map();
}

// Only `status` has a usable target key. `kind` shows that a declaration of the wrong type leaves
// the data as it was.
TEST(TranslateFields, MovesTranslatedValuesToTheirDeclaredKeys)
{
    auto status = tarn_orm::testing::column("status", "String");
    status.extra.insert_or_assign("translate_as", "status_label");
    auto kind = tarn_orm::testing::column("kind", "String");
    kind.extra.insert_or_assign("translate_as", 3); // not a text: ignored
    tarn_orm::testing::SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    tarn_orm::schema::Model const model(
        { "entry", "demo::entry", { status, kind }, tarn_orm::testing::column("id", "Uuid"), {} }, fixture.pools());

    struct Case {
        std::string_view data;
        std::string_view translated;
    };
    // In the first case `Open` replaces `old` under `status_label`, and `status_translated` is
    // gone. In the second there is no translated value, so nothing moves and no label is added.
    Case const cases[] = {
        { R"({"status_translated":"Open","status_label":"old","x":1})", R"({"status_label":"Open","x":1})" },
        { R"({"status":"open","x":1})", R"({"status":"open","x":1})" },
        { R"({"kind_translated":"K"})", R"({"kind_translated":"K"})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.data);
        auto data = map_of(c.data);
        tarn_orm::schema::translate_fields(model, data);
        EXPECT_EQ(data, map_of(c.translated));
    }
}

} // namespace
