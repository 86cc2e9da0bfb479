#include <vela_notebook/value/reference.hpp>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pcre2.h>

namespace vela_notebook::value {

namespace {

    struct CodeDeleter {
        void operator()(pcre2_code* code) const { pcre2_code_free(code); }
    };
    struct MatchDataDeleter {
        void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
    };

    pcre2_code const& reference_pattern()
    {
        // `$` matches only at the very end, as it does without a multi-line mode elsewhere; `\s` takes Unicode
        // white space.
        static std::unique_ptr<pcre2_code, CodeDeleter> const pattern = [] {
            constexpr std::string_view source = R"(^\#\{\s*([0-9A-Za-z_\.]+)\s*\}$)";
            int error_code = 0;
            PCRE2_SIZE error_offset = 0;
            auto* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error_code, &error_offset, nullptr);
            if (!compiled) {
                std::fputs("fail to create a regex for the reference parameters\n", stderr);
                std::abort();
            }
            return std::unique_ptr<pcre2_code, CodeDeleter>(compiled);
        }();
        return *pattern;
    }

} // namespace

std::optional<std::string_view> reference_name(std::string_view text)
{
    if (!text.starts_with("#{"))
        return std::nullopt;
    auto const& pattern = reference_pattern();
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> const match(
        pcre2_match_data_create_from_pattern(&pattern, nullptr));
    if (!match)
        return std::nullopt;
    // Invalid UTF-8 makes the match fail with an error, which counts as no reference.
    int const result
        = pcre2_match(&pattern, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match.get(), nullptr);
    if (result < 2)
        return std::nullopt;
    auto const* offsets = pcre2_get_ovector_pointer(match.get());
    return text.substr(offsets[2], offsets[3] - offsets[2]);
}

void resolve_value_references(Value& value, Dict& lookup)
{
    if (value.is_string()) {
        auto const name = reference_name(value.as_string());
        if (!name)
            return;
        if (auto replacement = lookup.take(*name))
            value = std::move(*replacement);
        return;
    }
    if (value.is_list()) {
        for (auto& item : value.as_list())
            resolve_value_references(item, lookup);
        return;
    }
    if (auto* dict = value.if_dict()) {
        for (auto& entry : *dict)
            resolve_value_references(entry.value, lookup);
    }
}

std::optional<Value> resolve_references(Dict& dict, std::string_view key, Dict& lookup)
{
    auto value = dict.take(key);
    if (!value)
        return std::nullopt;
    resolve_value_references(*value, lookup);
    return value;
}

} // namespace vela_notebook::value
