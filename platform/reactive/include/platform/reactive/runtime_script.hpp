#pragma once

#include <string_view>

namespace platform::reactive {

/// The global a host sets before the page runtime to give it its settings; the runtime takes it away as it starts.
inline constexpr std::string_view runtime_config_name = "__pageRuntimeConfig";

/// The function a web view's bridge (`bridge` "webkit") calls with each batch for the page.
inline constexpr std::string_view runtime_receive_name = "__pageRuntimeReceive";

/// The function of the same bridge that puts the views back in place at once which the batches since the last frame
/// moved; a host calls it before a script of its own reads the page.
inline constexpr std::string_view runtime_settle_name = "__pageRuntimeSettle";

/// The source of the page runtime (resources/runtime.js) that every host loads into its page. It reads its
/// settings from `globalThis` at `runtime_config_name` when a host sets one before it: `bridge` ("webkit" for a web
/// view's script-message handler named `handler`, each message being the per-launch `token`, a line feed and the
/// JSON; otherwise HTTP to its own origin) and `root` (the id of the element it renders into, "main" by default).
std::string_view runtime_script();

} // namespace platform::reactive
