#include <tarn_orm/sql/quote.hpp>

namespace tarn_orm::sql {

namespace {

    void append_doubled(std::string& output, std::string_view text, char quote)
    {
        for (char const character : text) {
            output.push_back(character);
            if (character == quote)
                output.push_back(quote);
        }
    }

} // namespace

std::string quote_identifier(std::string_view name)
{
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted.push_back('`');
    for (char const character : name) {
        if (character == '.') {
            quoted.append("`.`");
            continue;
        }
        quoted.push_back(character);
        if (character == '`')
            quoted.push_back('`');
    }
    quoted.push_back('`');
    return quoted;
}

std::string quote_table_name(std::string_view name)
{
    return quote_identifier(name);
}

std::string quote_string(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('\'');
    append_doubled(quoted, text, '\'');
    quoted.push_back('\'');
    return quoted;
}

} // namespace tarn_orm::sql
