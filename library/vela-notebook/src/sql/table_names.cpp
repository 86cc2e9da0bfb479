#include "sql/table_names.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vela_notebook::sql {

namespace {

    struct CodeDeleter {
        void operator()(pcre2_code* code) const { pcre2_code_free(code); }
    };
    struct MatchDataDeleter {
        void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
    };

    // The character after a name is looked at, not taken: a JOIN one space after the previous table name still has
    // that space in front of it, so `FROM a JOIN b` finds both tables. Names are ASCII, so the pattern works on bytes
    // and any text, valid UTF-8 or not, can be scanned.
    pcre2_code const& table_name_pattern()
    {
        static std::unique_ptr<pcre2_code, CodeDeleter> const pattern = [] {
            constexpr std::string_view source = R"(\s(FROM|JOIN)[\s\r\n]+([0-9A-Za-z_\.]+)(?=;|\s|$))";
            int error_code = 0;
            PCRE2_SIZE error_offset = 0;
            auto* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                PCRE2_CASELESS | PCRE2_MULTILINE, &error_code, &error_offset, nullptr);
            if (!compiled) {
                std::fputs("fail to create a regex for extracting table names in SQL\n", stderr);
                std::abort();
            }
            return std::unique_ptr<pcre2_code, CodeDeleter>(compiled);
        }();
        return *pattern;
    }

} // namespace

std::vector<std::string> sql_table_names(std::string_view source)
{
    std::vector<std::string> names;
    auto const& pattern = table_name_pattern();
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> const match(
        pcre2_match_data_create_from_pattern(&pattern, nullptr));
    if (!match)
        return names;
    auto const* subject = reinterpret_cast<PCRE2_SPTR>(source.data());
    PCRE2_SIZE offset = 0;
    while (offset <= source.size()) {
        int const result = pcre2_match(&pattern, subject, source.size(), offset, 0, match.get(), nullptr);
        if (result < 3)
            break;
        auto const* offsets = pcre2_get_ovector_pointer(match.get());
        names.emplace_back(source.substr(offsets[4], offsets[5] - offsets[4]));
        // A match always takes the white space before the keyword, so it is never empty and the scan advances.
        offset = offsets[1];
    }
    return names;
}

} // namespace vela_notebook::sql
