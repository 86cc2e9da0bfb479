#pragma once

#include "platform/reactive/event.hpp"

#include <tarn_core/json/value.hpp>

namespace tarn_ui::form {

/// The JSON map of a submitted form, one entry per submitted name: one text becomes a JSON string ("null" becomes
/// JSON null), no text or several texts a JSON array of strings. A name the form did not submit (an unchecked
/// checkbox) has no entry. Texts are never turned into numbers or booleans.
tarn_core::json::Map form_values_map(platform::reactive::FormValues const& values);

} // namespace tarn_ui::form
