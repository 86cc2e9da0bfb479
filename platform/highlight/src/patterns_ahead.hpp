#pragma once

#include "platform/highlight/result.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::highlight::detail {

/// Writes into the folder `output` what a syntax set's cache folder would hold for the whole grammar of the built-in
/// syntax `name` read from `grammars` (what each pattern requires of a match, its translations for PCRE2 and their
/// compiled code, its spelling for Oniguruma, the grammar in compact form): the patterns written ahead, which a set
/// starts from where its own cache folder holds nothing yet.
///
/// With a `sample` of ordinary code of the syntax, the sample is first highlighted as a first use would, a few times
/// over and each time from nothing, in folders made under `scratch` and removed after: the patterns whose searches on
/// Oniguruma repaid PCRE2's machine code within the sample, in every one of those uses, are written as compiled for it
/// at once, so that a first use over code like it compiles them for the machine code when it first searches them
/// rather than after searching with them on Oniguruma (a syntax's own cache tells so only of those that repaid it
/// within a few searches). Which patterns repay it depends on how long some searches take, which a busy machine
/// lengthens: a pattern is kept only when every use found so. That decides which engine searches a pattern first,
/// never what it matches.
///
/// Gives how many patterns were written as compiled for the machine code at once; fails with "fail to write the
/// patterns of <name>: <error>".
Result<std::size_t> write_patterns_ahead(std::filesystem::path const& grammars, std::string const& name,
    std::optional<std::string_view> sample, std::filesystem::path const& output, std::filesystem::path const& scratch);

} // namespace platform::highlight::detail
