/*
 * Holds the user model: it makes access key ids, sets up new users, lists the columns and checks a
 * user against its constraints. One static field list drives the table definition, the serialized
 * row and the decoding of a row. `check_constraints` first queries the user table about the access
 * key id and the device id, then checks formats, gender and scenarios without the database.
 * Findings are gathered and returned together; only a failed query ends the check early. A new
 * user gets its random key in `create`, while `decode_row` starts from the plain constructor and
 * so draws none.
 */
#include "vela_engine/model/user.hpp"

#include <vela_engine/model/columns.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/values.hpp>

#include <tarn_orm/schema/select.hpp>

#include <platform/base/random.hpp>

#include <fmt/format.h>

#include <array>
#include <cstdlib>

namespace vela_engine::model::user {

namespace {

    // The sampling below takes its divisor from this string's length, so characters can be added
    // or removed here alone, up to 256 in all. A repeated character would come up more often than
    // the others.
    constexpr std::string_view access_key_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t access_key_length = 20;

    // Compares each pair once, which needs no copy or sorting but grows with the square of the
    // list length, so it suits short lists. The comparison is exact: `Learning` and `learning`
    // count as different.
    bool has_duplicate(std::vector<std::string> const& items)
    {
        for (std::size_t first = 0; first < items.size(); ++first) {
            for (std::size_t second = first + 1; second < items.size(); ++second) {
                if (items[first] == items[second])
                    return true;
            }
        }
        return false;
    }

} // namespace

std::string new_access_key_id()
{
    // Rejection sampling: bytes of 248 and above are drawn again, so each of the 62 characters is equally likely.
    constexpr unsigned accepted_below = 256 - 256 % access_key_alphabet.size();
    std::string key;
    key.reserve(access_key_length);
    std::array<unsigned char, 32> bytes {};
    // One round draws 32 bytes for 20 characters and on average 31 of them are accepted, so a
    // second round is rarely needed; the loop covers the case where too many were rejected.
    while (key.size() < access_key_length) {
        if (platform::base::fill_secure_random(bytes.data(), bytes.size()).is_error())
            std::abort(); // Without a working random source no key may be made.
        for (auto const byte : bytes) {
            // The length test matters inside a batch: once the key has 20 characters, the
            // remaining bytes are skipped instead of making it longer.
            if (byte >= accepted_below || key.size() == access_key_length)
                continue;
            // Four accepted bytes lead to each character: 0, 62, 124 and 186 all give `A`, and
            // 247, the highest accepted byte, gives 247 - 186 = 61, the final `9`.
            key.push_back(access_key_alphabet[byte % access_key_alphabet.size()]);
        }
    }
    return key;
}

std::vector<std::string> default_scenarios()
{
    return { "Learning" };
}

User::User()
    : birthdate(today())
    , created_at(tarn_core::datetime::DateTime::now())
    , updated_at(tarn_core::datetime::DateTime::now())
{
}

// Draws a fresh key on each call, so it ends the process if the random source fails. The device id
// is not set here and remains for the caller to fill.
User User::create()
{
    User user;
    user.id = tarn_core::uuid::Uuid::now_v7();
    user.status = "Active";
    user.access_key_id = new_access_key_id();
    user.gender = "Unkown";
    user.scenarios = default_scenarios();
    // The birthdate and the creation time come from one reading of the clock, so they cannot fall
    // on different sides of midnight. `updated_at` is read again and may be slightly later than
    // `created_at`.
    auto const now = tarn_core::datetime::DateTime::now();
    user.birthdate = local_date(now);
    user.created_at = now;
    user.updated_at = tarn_core::datetime::DateTime::now();
    return user;
}

tarn_orm::schema::FieldList<User> const& User::fields()
{
    // Built once at the first call. The names `access_key_id` and `device_id` are repeated as text
    // in `definition` and `check_constraints`, so renaming either column has to reach those places
    // too.
    static tarn_orm::schema::FieldList<User> const fields {
        { primary_key_column(), &User::id },
        { ColumnBuilder("name", "String").flag("editable"), &User::name },
        { ColumnBuilder("status", "String").default_value("Active").index("hash"), &User::status },
        { ColumnBuilder("description", "String"), &User::description },
        { ColumnBuilder("access_key_id", "String").not_null().flag("unique").flag("write_only").flag("constructor"),
            &User::access_key_id },
        { ColumnBuilder("device_id", "String").not_null().flag("unique").flag("write_only"), &User::device_id },
        { ColumnBuilder("mobile", "String"), &User::mobile },
        { ColumnBuilder("email", "String").attribute("format", "email"), &User::email },
        { ColumnBuilder("avatar", "String").attribute("format", "uri"), &User::avatar },
        { ColumnBuilder("profile", "String").attribute("format", "uri"), &User::profile },
        { ColumnBuilder("website", "String").attribute("format", "uri"), &User::website },
        { ColumnBuilder("gender", "String").attribute("enum_values", "Female | Male | Unkown").default_value("Unkown"),
            &User::gender },
        { ColumnBuilder("birthdate", "Date"), &User::birthdate },
        { ColumnBuilder("signature", "String").flag("editable"), &User::signature },
        { ColumnBuilder("scenarios", "Vec<String>")
                .flag("editable")
                .flag("nonempty")
                .flag("unique_items")
                .flag("constructor"),
            &User::scenarios },
        { ColumnBuilder("num_projects", "u32").flag("generated").default_value("0"), &User::num_projects },
        { ColumnBuilder("num_qualified_projects", "u32").flag("generated").default_value("0"),
            &User::num_qualified_projects },
        { ColumnBuilder("num_tasks", "u32").flag("generated").default_value("0"), &User::num_tasks },
        { ColumnBuilder("num_qualified_tasks", "u32").flag("generated").default_value("0"),
            &User::num_qualified_tasks },
        { ColumnBuilder("estimated_manhours", "u32").flag("generated").default_value("0"), &User::estimated_manhours },
        { ColumnBuilder("actual_manhours", "u32").flag("generated").default_value("0"), &User::actual_manhours },
        { ColumnBuilder("monthly_points", "u32").flag("generated").default_value("0"), &User::monthly_points },
        { ColumnBuilder("quarterly_points", "u32").flag("generated").default_value("0"), &User::quarterly_points },
        { ColumnBuilder("yearly_points", "u32").flag("generated").default_value("0"), &User::yearly_points },
        { ColumnBuilder("total_points", "u32").flag("generated").default_value("0"), &User::total_points },
        { ColumnBuilder("input_tokens", "u64").flag("generated").default_value("0"), &User::input_tokens },
        { ColumnBuilder("output_tokens", "u64").flag("generated").default_value("0"), &User::output_tokens },
        { ColumnBuilder("total_tokens", "u64").flag("generated").default_value("0"), &User::total_tokens },
        { ColumnBuilder("execution_count", "u64").flag("generated").default_value("0"), &User::execution_count },
        { ColumnBuilder("total_execution_time", "f32").flag("generated"), &User::total_execution_time },
        { ColumnBuilder("usage_duration", "u64").flag("generated").default_value("0"), &User::usage_duration },
        { extra_column(), &User::extra },
        { created_at_column(), &User::created_at },
        { updated_at_column(), &User::updated_at },
        { version_column(), &User::version },
    };
    return fields;
}

tarn_orm::schema::ModelDefinition User::definition()
{
    // The access key id and the device id identify the user to the hosted services: their values are never logged.
    return definition_of(fields().columns(), { "access_key_id", "device_id" });
}

tarn_core::Result<tarn_core::validation::Validation> User::check_constraints(Tables const& tables) const
{
    tarn_core::validation::Validation validation;
    // A nil id does not stop the check; its text is still passed to the uniqueness queries below.
    if (id.is_nil())
        validation.record("id", "should not be a default value");
    auto const own_id = id.to_string();
    // The pairs hold pointers to the members because an initializer list copies its elements, and
    // this way the strings themselves are not copied. They stay valid as the loop ends within this
    // call.
    for (auto const& [field, value] :
        { std::pair<std::string_view, std::string const*> { "access_key_id", &access_key_id },
            std::pair<std::string_view, std::string const*> { "device_id", &device_id } }) {
        // Empty values are skipped before the query, so users without a device id are not reported
        // as clashing over it.
        if (value->empty())
            continue;
        auto const unique
            = TARN_TRY(tarn_orm::schema::fetch_by_ids_map(tables.user(), own_id, { { std::string(field), *value } }));
        if (!unique)
            validation.record(field, fmt::format("value `{}` is not unique", *value));
    }
    // The contact fields and links are optional: the format check runs only on text that is
    // present, so an empty value leaves no message.
    if (!email.empty())
        validation.validate_format("email", email, "email");
    for (auto const& [field, value] : { std::pair<std::string_view, std::string const*> { "avatar", &avatar },
             std::pair<std::string_view, std::string const*> { "profile", &profile },
             std::pair<std::string_view, std::string const*> { "website", &website } }) {
        if (!value->empty())
            validation.validate_format(field, *value, "uri");
    }
    // An empty gender passes. The accepted values are also listed in the column's `enum_values` in
    // `fields`, so a new one has to be added in both places.
    if (!gender.empty() && gender != "Male" && gender != "Female" && gender != "Unkown")
        validation.record("gender", fmt::format("value `{}` is not allowed", gender));
    // At most one message is recorded for the scenarios, as duplicates are looked for only when
    // the list has items.
    if (scenarios.empty())
        validation.record("scenarios", "it should be nonempty");
    else if (has_duplicate(scenarios))
        validation.record("scenarios", "array items should be unique");
    return validation;
}

tarn_core::json::Map User::serialize() const
{
    return fields().write(*this);
}

tarn_core::Result<User> User::decode_row(tarn_orm::driver::Row const& row)
{
    // The columns are read over a default user, and a column that fails to read discards it and
    // returns the error.
    User user;
    TARN_TRY(fields().read(row, user));
    return user;
}

} // namespace vela_engine::model::user
