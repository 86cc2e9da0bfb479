#pragma once

#include <vela_engine/view/record/card.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <string_view>

namespace vela_engine::view::history {

/// The target of the history's log records.
constexpr std::string_view history_target = "vela_engine::view::history";

/// One past run of a cell in its history: the record's card, an empty output hidden by the class "is-hidden".
/// Reads the clipboard context.
platform::reactive::Node RecordEntry(platform::reactive::Scope& scope, record::RecordEntryProps const& props);

} // namespace vela_engine::view::history
