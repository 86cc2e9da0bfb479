#pragma once

#include <string>
#include <string_view>

namespace vela_notebook::schema {

/// `text` percent-encoded byte by byte over its UTF-8 form: every byte other than an ASCII letter, an ASCII digit or
/// one of !()*-._~ is written as "%" and two upper-case hexadecimal digits (a space as "%20", a comma as "%2C").
[[nodiscard]] std::string percent_encode_component(std::string_view text);

/// Appends `name`=`value`, both percent-encoded, to `query`, after a "&" when the query already holds a parameter.
void append_query_parameter(std::string& query, std::string_view name, std::string_view value);

} // namespace vela_notebook::schema
