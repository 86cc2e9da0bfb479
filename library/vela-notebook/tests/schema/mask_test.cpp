/*
 * Checks that secret values in a schema source are hidden when it is shown. One test gives text
 * straight to mask_schema_text and compares the whole result, so a change to spacing, quotes or
 * neighbouring keys fails too. The other parses a source with schema_kind_of_source, masks the
 * input with mask_schema_secrets, and looks at both the shown text and the input.
 */
#include <vela_notebook/schema/mask.hpp>

#include <gtest/gtest.h>

using namespace vela_notebook;

TEST(MaskSchemaText, MasksEverySecretValueWhole)
{
    struct Case {
        std::string_view source;
        std::string_view shown;
    };
    // The mask is six stars whatever the length: `hunter2` has seven characters and `a` has one,
    // yet both give `******`. The quote style stays, even around a triple-quoted value of several
    // lines, and an empty string stays empty. Plural names such as `tokens` and `keys` do not
    // count as secret names.
    Case const cases[] = {
        { "password = \"hunter2\"", "password = \"******\"" },
        { "token=\"abc\"\nurl = \"https://x\"", "token=\"******\"\nurl = \"https://x\"" },
        { "secret_key = \"a\"\nsecret_access_key = \"b\"\naccess_key_secret = \"c\"",
            "secret_key = \"******\"\nsecret_access_key = \"******\"\naccess_key_secret = \"******\"" },
        { "refresh_token = \"r\"", "refresh_token = \"******\"" },
        { "Password = \"Cap\"\nAPI_KEY = \"k\"", "Password = \"******\"\nAPI_KEY = \"******\"" },
        { "client_secret = \"1\"\nsecret_id = \"2\"\napikey = \"3\"\nauthorization = \"4\"\ncookie = "
          "\"5\"\nprivate_key = \"6\"",
            "client_secret = \"******\"\nsecret_id = \"******\"\napikey = \"******\"\nauthorization = \"******\"\n"
            "cookie = \"******\"\nprivate_key = \"******\"" },
        { "password = 'literal'", "password = '******'" },
        { "password = \"with \\\"escaped\\\" quotes\"", "password = \"******\"" },
        { "private_key = \"\"\"\n-----BEGIN-----\nabc\n\"\"\"\nnext = 1",
            "private_key = \"\"\"******\"\"\"\nnext = 1" },
        { "private_key = '''\nline \"two\"\n'''", "private_key = '''******'''" },
        { "password = \"\"", "password = \"\"" },
        { "[headers]\n\"Authorization\" = \"Bearer x\"", "[headers]\n\"Authorization\" = \"******\"" },
        { "auth.token = \"t\"", "auth.token = \"******\"" },
        { "headers = { Cookie = \"c\", accept = \"x\" }", "headers = { Cookie = \"******\", accept = \"x\" }" },
        { "password = 12345", "password = 12345" },
        { "tokens = \"many\"\nurl = \"password = 'x'\"", "tokens = \"many\"\nurl = \"password = 'x'\"" },
        // Any name ending in key, token, secret or password, with dashes as well as underscores, and key ids.
        { "[headers]\nx-api-key = \"k\"\nX-Auth-Token = \"t\"",
            "[headers]\nx-api-key = \"******\"\nX-Auth-Token = \"******\"" },
        { "access_key_id = \"AKIA\"\nbucket = \"b\"", "access_key_id = \"******\"\nbucket = \"b\"" },
        { "webhook_secret = \"w\"\ndb_password = \"p\"\nsigning-key = \"s\"",
            "webhook_secret = \"******\"\ndb_password = \"******\"\nsigning-key = \"******\"" },
        { "headers = { \"X-Api-Key\" = \"k\", keys = \"not one\" }",
            "headers = { \"X-Api-Key\" = \"******\", keys = \"not one\" }" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(schema::mask_schema_text(c.source), c.shown);
    }
}

TEST(MaskSchemaSecrets, NeverShowsTheSecretAndKeepsTheStoredSource)
{
    auto const input = schema::schema_kind_of_source("schema = \"storage\"\npassword = \"hunter2\"");
    auto const shown = schema::mask_schema_secrets(input);
    // An empty result would pass this check alone; finding the stars as well proves that the value
    // was replaced.
    EXPECT_EQ(shown.find("hunter2"), std::string::npos);
    EXPECT_NE(shown.find("******"), std::string::npos);
    // Read after the call: masking must leave the real password in the stored source.
    EXPECT_NE(input.source.find("hunter2"), std::string::npos);
}
