#pragma once

#include <string>

namespace platform::reactive {

/// A fresh per-launch token of 32 lowercase hex digits from the system's random device; a host's page must present
/// it with every message.
std::string random_token();

} // namespace platform::reactive
