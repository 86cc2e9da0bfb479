#pragma once

// The engine's C API and the small helpers every source of this layer shares.

#include <JavaScriptCore/JavaScript.h>

#include <initializer_list>
#include <string>
#include <string_view>

extern "C" {
// The execution time limit of a context group and the engine's lock. The engine exports these functions but ships
// their declarations in headers it does not install.
typedef bool (*JSShouldTerminateCallback)(JSContextRef context, void* callback_data);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(
    JSContextGroupRef group, double limit, JSShouldTerminateCallback callback, void* callback_data);
JS_EXPORT void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);
// The engine's lock, held across several calls; the jobs scripts queued run when its outermost holder lets it go.
JS_EXPORT void JSLock(JSContextRef context);
JS_EXPORT void JSUnlock(JSContextRef context);
}

namespace platform::javascript::jsc {

/// An owned engine string.
class String {
public:
    explicit String(JSStringRef string)
        : m_string(string)
    {
    }
    /// The engine string of UTF-8 text; invalid bytes become U+FFFD.
    explicit String(std::string_view utf8);
    String(String const&) = delete;
    String& operator=(String const&) = delete;
    ~String()
    {
        if (m_string)
            JSStringRelease(m_string);
    }

    [[nodiscard]] JSStringRef get() const { return m_string; }
    explicit operator bool() const { return m_string != nullptr; }

private:
    JSStringRef m_string;
};

/// Keeps a value alive across collections while it is held outside the stack (the collector scans stacks only).
class Protected {
public:
    Protected() = default;
    Protected(JSContextRef context, JSValueRef value)
        : m_context(context)
        , m_value(value)
    {
        if (m_value)
            JSValueProtect(m_context, m_value);
    }
    Protected(Protected&& other) noexcept
        : m_context(other.m_context)
        , m_value(other.m_value)
    {
        other.m_value = nullptr;
    }
    Protected& operator=(Protected&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_context = other.m_context;
            m_value = other.m_value;
            other.m_value = nullptr;
        }
        return *this;
    }
    Protected(Protected const&) = delete;
    Protected& operator=(Protected const&) = delete;
    ~Protected() { reset(); }

    void reset()
    {
        if (m_value)
            JSValueUnprotect(m_context, m_value);
        m_value = nullptr;
    }
    [[nodiscard]] JSValueRef get() const { return m_value; }
    [[nodiscard]] JSObjectRef object() const { return const_cast<JSObjectRef>(m_value); }

private:
    JSContextRef m_context { nullptr };
    JSValueRef m_value { nullptr };
};

/// UTF-8 of an engine string; a code unit of an unpaired surrogate is written as "\u" and four lower-case hex digits.
std::string to_utf8(JSStringRef string);

/// The text of String(value), or an empty text when that conversion throws.
std::string value_text(JSContextRef context, JSValueRef value);

/// The value of a property, or null when reading it throws (the exception is stored in `exception`).
JSValueRef get_property(JSContextRef context, JSObjectRef object, char const* name, JSValueRef* exception);

/// Calls `function` with `arguments` and no receiver.
JSValueRef call(
    JSContextRef context, JSObjectRef function, std::initializer_list<JSValueRef> arguments, JSValueRef* exception);

} // namespace platform::javascript::jsc
