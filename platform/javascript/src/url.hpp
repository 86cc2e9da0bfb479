#pragma once

#include <JavaScriptCore/JavaScript.h>
#include <cstddef>

namespace platform::javascript {

/// The host function behind `URL`: parse(url, base?) gives [scheme, user, password, host, port, path, query,
/// fragment] (null for absent parts) or null when the text is no URL.
JSValueRef parse_url(JSContextRef context, JSObjectRef function, JSObjectRef receiver, std::size_t argument_count,
    JSValueRef const arguments[], JSValueRef* exception);

} // namespace platform::javascript
