#pragma once

namespace vela_notebook::schema {

/// Whether the schema run on this thread has been stopped; false on any other thread. Kinds that block on the
/// network ask it to give up early.
[[nodiscard]] bool current_run_cancelled();

} // namespace vela_notebook::schema
