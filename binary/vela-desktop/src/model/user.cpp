#include "row_fields.hpp"

#include <array>
#include <cstdlib>
#include <fmt/format.h>
#include <openssl/rand.h>
#include <tarn_orm/decode/decode_row.hpp>
#include <tarn_orm/schema/select.hpp>
#include <vela_engine/model/columns.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/user.hpp>
#include <vela_engine/model/values.hpp>

namespace vela_engine::model::user {

namespace {

    constexpr std::string_view access_key_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t access_key_length = 20;

    std::vector<tarn_orm::schema::Column> build_columns()
    {
        std::vector<tarn_orm::schema::Column> columns {
            primary_key_column(),
            ColumnBuilder("name", "String").flag("editable"),
            ColumnBuilder("status", "String").default_value("Active").index("hash"),
            ColumnBuilder("description", "String"),
            ColumnBuilder("access_key_id", "String").not_null().flag("unique").flag("write_only").flag("constructor"),
            ColumnBuilder("device_id", "String").not_null().flag("unique").flag("write_only"),
            ColumnBuilder("mobile", "String"),
            ColumnBuilder("email", "String").attribute("format", "email"),
            ColumnBuilder("avatar", "String").attribute("format", "uri"),
            ColumnBuilder("profile", "String").attribute("format", "uri"),
            ColumnBuilder("website", "String").attribute("format", "uri"),
            ColumnBuilder("gender", "String")
                .attribute("enum_values", "Female | Male | Unkown")
                .default_value("Unkown"),
            ColumnBuilder("birthdate", "Date"),
            ColumnBuilder("signature", "String").flag("editable"),
            ColumnBuilder("scenarios", "Vec<String>")
                .flag("editable")
                .flag("nonempty")
                .flag("unique_items")
                .flag("constructor"),
        };
        for (auto const* counter :
            { "num_projects", "num_qualified_projects", "num_tasks", "num_qualified_tasks", "estimated_manhours",
                "actual_manhours", "monthly_points", "quarterly_points", "yearly_points", "total_points" })
            columns.push_back(ColumnBuilder(counter, "u32").flag("generated").default_value("0"));
        for (auto const* counter : { "input_tokens", "output_tokens", "total_tokens", "execution_count" })
            columns.push_back(ColumnBuilder(counter, "u64").flag("generated").default_value("0"));
        columns.push_back(ColumnBuilder("total_execution_time", "f32").flag("generated"));
        columns.push_back(ColumnBuilder("usage_duration", "u64").flag("generated").default_value("0"));
        columns.push_back(extra_column());
        columns.push_back(created_at_column());
        columns.push_back(updated_at_column());
        columns.push_back(version_column());
        return columns;
    }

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
    while (key.size() < access_key_length) {
        if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
            std::abort(); // Without a working random source no key may be made.
        for (auto const byte : bytes) {
            if (byte >= accepted_below || key.size() == access_key_length)
                continue;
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

User User::create()
{
    User user;
    user.id = tarn_core::uuid::Uuid::now_v7();
    user.status = "Active";
    user.access_key_id = new_access_key_id();
    user.gender = "Unkown";
    user.scenarios = default_scenarios();
    auto const now = tarn_core::datetime::DateTime::now();
    user.birthdate = local_date(now);
    user.created_at = now;
    user.updated_at = tarn_core::datetime::DateTime::now();
    return user;
}

tarn_orm::schema::ModelDefinition User::definition()
{
    // The access key id and the device id identify the user to the hosted services: their values are never logged.
    return definition_of(build_columns(), { "access_key_id", "device_id" });
}

tarn_core::Result<tarn_core::validation::Validation> User::check_constraints(Tables const& tables) const
{
    tarn_core::validation::Validation validation;
    if (id.is_nil())
        validation.record("id", "should not be a default value");
    auto const own_id = id.to_string();
    for (auto const& [field, value] :
        { std::pair<std::string_view, std::string const*> { "access_key_id", &access_key_id },
            std::pair<std::string_view, std::string const*> { "device_id", &device_id } }) {
        if (value->empty())
            continue;
        auto const unique
            = TARN_TRY(tarn_orm::schema::fetch_by_ids_map(tables.user(), own_id, { { std::string(field), *value } }));
        if (!unique)
            validation.record(field, fmt::format("value `{}` is not unique", *value));
    }
    if (!email.empty())
        validation.validate_format("email", email, "email");
    for (auto const& [field, value] : { std::pair<std::string_view, std::string const*> { "avatar", &avatar },
             std::pair<std::string_view, std::string const*> { "profile", &profile },
             std::pair<std::string_view, std::string const*> { "website", &website } }) {
        if (!value->empty())
            validation.validate_format(field, *value, "uri");
    }
    if (!gender.empty() && gender != "Male" && gender != "Female" && gender != "Unkown")
        validation.record("gender", fmt::format("value `{}` is not allowed", gender));
    if (scenarios.empty())
        validation.record("scenarios", "it should be nonempty");
    else if (has_duplicate(scenarios))
        validation.record("scenarios", "array items should be unique");
    return validation;
}

tarn_core::json::Map User::serialize() const
{
    using tarn_core::json::MapEntry;
    tarn_core::json::Array scenario_items(scenarios.begin(), scenarios.end());
    return tarn_core::json::Map({
        MapEntry { "id", id.to_string() },
        MapEntry { "name", name },
        MapEntry { "status", status },
        MapEntry { "description", description },
        MapEntry { "access_key_id", access_key_id },
        MapEntry { "device_id", device_id },
        MapEntry { "mobile", mobile },
        MapEntry { "email", email },
        MapEntry { "avatar", avatar },
        MapEntry { "profile", profile },
        MapEntry { "website", website },
        MapEntry { "gender", gender },
        MapEntry { "birthdate", birthdate.to_string() },
        MapEntry { "signature", signature },
        MapEntry { "scenarios", std::move(scenario_items) },
        MapEntry { "num_projects", num_projects },
        MapEntry { "num_qualified_projects", num_qualified_projects },
        MapEntry { "num_tasks", num_tasks },
        MapEntry { "num_qualified_tasks", num_qualified_tasks },
        MapEntry { "estimated_manhours", estimated_manhours },
        MapEntry { "actual_manhours", actual_manhours },
        MapEntry { "monthly_points", monthly_points },
        MapEntry { "quarterly_points", quarterly_points },
        MapEntry { "yearly_points", yearly_points },
        MapEntry { "total_points", total_points },
        MapEntry { "input_tokens", input_tokens },
        MapEntry { "output_tokens", output_tokens },
        MapEntry { "total_tokens", total_tokens },
        MapEntry { "execution_count", execution_count },
        MapEntry { "total_execution_time", float_value(total_execution_time) },
        MapEntry { "usage_duration", usage_duration },
        MapEntry { "extra", extra },
        MapEntry { "created_at", date_time_value(created_at) },
        MapEntry { "updated_at", date_time_value(updated_at) },
        MapEntry { "version", version },
    });
}

tarn_core::Result<User> User::decode_row(tarn_orm::driver::Row const& row)
{
    using namespace row_fields;
    User user;
    user.id = TARN_TRY(read_uuid(row, "id"));
    user.name = TARN_TRY(read_text(row, "name"));
    user.status = TARN_TRY(read_text(row, "status"));
    user.description = TARN_TRY(read_text(row, "description"));
    user.mobile = TARN_TRY(read_text(row, "mobile"));
    user.email = TARN_TRY(read_text(row, "email"));
    user.avatar = TARN_TRY(read_text(row, "avatar"));
    user.profile = TARN_TRY(read_text(row, "profile"));
    user.website = TARN_TRY(read_text(row, "website"));
    user.gender = TARN_TRY(read_text(row, "gender"));
    user.birthdate = TARN_TRY(read_date(row, "birthdate"));
    user.signature = TARN_TRY(read_text(row, "signature"));
    user.scenarios = TARN_TRY(tarn_orm::decode::decode_string_list_column(row, "scenarios"));
    user.num_projects = TARN_TRY(read_u32(row, "num_projects"));
    user.num_qualified_projects = TARN_TRY(read_u32(row, "num_qualified_projects"));
    user.num_tasks = TARN_TRY(read_u32(row, "num_tasks"));
    user.num_qualified_tasks = TARN_TRY(read_u32(row, "num_qualified_tasks"));
    user.estimated_manhours = TARN_TRY(read_u32(row, "estimated_manhours"));
    user.actual_manhours = TARN_TRY(read_u32(row, "actual_manhours"));
    user.monthly_points = TARN_TRY(read_u32(row, "monthly_points"));
    user.quarterly_points = TARN_TRY(read_u32(row, "quarterly_points"));
    user.yearly_points = TARN_TRY(read_u32(row, "yearly_points"));
    user.total_points = TARN_TRY(read_u32(row, "total_points"));
    user.input_tokens = TARN_TRY(read_u64(row, "input_tokens"));
    user.output_tokens = TARN_TRY(read_u64(row, "output_tokens"));
    user.total_tokens = TARN_TRY(read_u64(row, "total_tokens"));
    user.execution_count = TARN_TRY(read_u64(row, "execution_count"));
    user.total_execution_time = TARN_TRY(read_f32(row, "total_execution_time"));
    user.usage_duration = TARN_TRY(read_u64(row, "usage_duration"));
    user.extra = TARN_TRY(read_json_map(row, "extra"));
    user.created_at = TARN_TRY(read_datetime(row, "created_at"));
    user.updated_at = TARN_TRY(read_datetime(row, "updated_at"));
    user.version = TARN_TRY(read_u64(row, "version"));
    return user;
}

} // namespace vela_engine::model::user
