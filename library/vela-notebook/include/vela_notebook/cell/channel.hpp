#pragma once

#include <cstddef>
#include <vector>
#include <vela_notebook/cell/message.hpp>
#include <vela_notebook/error.hpp>

namespace vela_notebook::cell {

/// How many items the evaluation channel holds before a sender waits for room.
inline constexpr std::size_t cell_message_capacity = 1024;

/// Puts an evaluation's result into the process-wide evaluation channel (created on first use). Waits while the
/// channel holds `cell_message_capacity` items that no drain has taken; nothing is ever dropped. Called on evaluation
/// threads. Never fails in this implementation; the result type leaves room for a closed channel.
[[nodiscard]] Result<void> send_cell_message(CellMessageItem item);

/// Takes every item waiting in the evaluation channel, in the order they were sent, without waiting for more.
[[nodiscard]] std::vector<CellMessageItem> take_cell_messages();

/// Puts items a drain could not apply back in front of the channel, in their order, ahead of everything sent since
/// they were taken; they may exceed the capacity, so none is lost and the caller never waits.
void return_cell_messages(std::vector<CellMessageItem> items);

} // namespace vela_notebook::cell
