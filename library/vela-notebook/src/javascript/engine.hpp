#pragma once

#include <filesystem>

namespace vela_notebook::javascript {

/// The helper executable JavaScript cells run in: the one set last by `set_helper_path`, else the one this build made.
[[nodiscard]] std::filesystem::path helper_path();

/// Makes later JavaScript runs use the helper at `path` (helpers already started for runs under way finish them).
void set_helper_path(std::filesystem::path path);

} // namespace vela_notebook::javascript
