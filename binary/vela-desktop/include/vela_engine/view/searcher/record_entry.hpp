#pragma once

#include <vela_engine/view/record/card.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <string_view>

namespace vela_engine::view::searcher {

/// The target of the search page's log records.
constexpr std::string_view searcher_target = "vela_engine::view::searcher";

/// One record hit of the search: the record's card with, in front, where it came from: the web notebook's address
/// (a link that opens it), else the notebook file's path (a link that opens it while the file exists, plain text
/// otherwise; plain text too until a worker thread has looked the file up). An empty output carries the attribute
/// `hidden`. An address that does not parse opens nothing; a failed open is logged ("fail to read a URL: ...", "fail to
/// read a file: ..."). Reads the clipboard and workspace contexts.
platform::reactive::Node RecordEntry(platform::reactive::Scope& scope, record::RecordEntryProps const& props);

} // namespace vela_engine::view::searcher
