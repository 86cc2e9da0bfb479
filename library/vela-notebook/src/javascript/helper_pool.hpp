#pragma once

// The helpers JavaScript cells share.

#include <platform/javascript/helper_pool.hpp>

#include <memory>

namespace vela_notebook::javascript {

/// The pool of helpers at `helper_path()`, made on first use; runs under way keep the pool they took.
std::shared_ptr<platform::javascript::HelperPool> helper_pool();

} // namespace vela_notebook::javascript
