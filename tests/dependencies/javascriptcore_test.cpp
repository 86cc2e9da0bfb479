// JavaScriptCore as the script cell evaluator uses it: the C API of a global context, scripts evaluated to strings,
// and host functions written in C++ that scripts call.

#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

struct StringDeleter {
    void operator()(OpaqueJSString* string) const { JSStringRelease(string); }
};
using String = std::unique_ptr<OpaqueJSString, StringDeleter>;

String make_string(char const* text)
{
    return String(JSStringCreateWithUTF8CString(text));
}

std::string to_utf8(JSStringRef string)
{
    std::string buffer(JSStringGetMaximumUTF8CStringSize(string), '\0');
    std::size_t written = JSStringGetUTF8CString(string, buffer.data(), buffer.size());
    buffer.resize(written > 0 ? written - 1 : 0); // the count includes the terminating NUL
    return buffer;
}

std::string to_utf8(JSContextRef context, JSValueRef value)
{
    String string(JSValueToStringCopy(context, value, nullptr));
    return string ? to_utf8(string.get()) : "<not convertible>";
}

class JavaScriptContext : public testing::Test {
protected:
    void SetUp() override
    {
        m_context = JSGlobalContextCreate(nullptr);
        ASSERT_NE(m_context, nullptr);
    }

    void TearDown() override
    {
        if (m_context)
            JSGlobalContextRelease(m_context);
    }

    // The script's value as text, or "exception: " and the exception's text.
    std::string evaluate(char const* script)
    {
        auto source = make_string(script);
        JSValueRef exception = nullptr;
        JSValueRef value = JSEvaluateScript(m_context, source.get(), nullptr, nullptr, 1, &exception);
        if (exception)
            return "exception: " + to_utf8(m_context, exception);
        return to_utf8(m_context, value);
    }

    JSGlobalContextRef m_context { nullptr };
};

TEST_F(JavaScriptContext, EvaluatesScripts)
{
    struct Case {
        char const* script;
        char const* expected;
    };
    Case const cases[] = {
        { "String(2n ** 64n)", "18446744073709551616" },
        { "[1, 2, 3].map(x => x * 2).join(',')", "2,4,6" },
        { "JSON.stringify({ a: [1, 'b'] })", R"({"a":[1,"b"]})" },
        { "'\\u00e9t\\u00e9'.toUpperCase()", "\xC3\x89T\xC3\x89" },
        { "null.x", "exception: TypeError: null is not an object (evaluating 'null.x')" },
        { "1 +", "exception: SyntaxError: Unexpected end of script" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(evaluate(c.script), c.expected);
    }
}

// The arguments the host function received, as text; tests run one at a time, so a plain global serves.
std::vector<std::string> received_arguments;

JSValueRef join_with_host(JSContextRef context, JSObjectRef, JSObjectRef, std::size_t argument_count,
    JSValueRef const arguments[], JSValueRef* exception)
{
    std::string joined;
    for (std::size_t i = 0; i < argument_count; ++i) {
        received_arguments.push_back(to_utf8(context, arguments[i]));
        joined += (i ? "+" : "") + received_arguments.back();
    }
    if (argument_count == 0) {
        auto message = make_string("no arguments");
        JSValueRef error_argument = JSValueMakeString(context, message.get());
        *exception = JSObjectMakeError(context, 1, &error_argument, nullptr);
        return JSValueMakeUndefined(context);
    }
    auto result = make_string(("host:" + joined).c_str());
    return JSValueMakeString(context, result.get());
}

TEST_F(JavaScriptContext, CallsAHostFunction)
{
    auto name = make_string("host");
    JSObjectRef function = JSObjectMakeFunctionWithCallback(m_context, name.get(), join_with_host);
    ASSERT_NE(function, nullptr);
    JSObjectSetProperty(
        m_context, JSContextGetGlobalObject(m_context), name.get(), function, kJSPropertyAttributeNone, nullptr);

    received_arguments.clear();
    EXPECT_EQ(evaluate("host('a\\u00e9', 40 + 2, 2n ** 70n).toUpperCase() + '!'"),
        "HOST:A\xC3\x89+42+1180591620717411303424!");
    EXPECT_EQ(received_arguments, (std::vector<std::string> { "a\xC3\xA9", "42", "1180591620717411303424" }));

    // The host function stays reachable through the global object across a collection, which scans this (sanitized)
    // thread's stack conservatively.
    EXPECT_EQ(evaluate("globalThis.kept = Array.from({ length: 10000 }, (_, i) => ({ i })); kept.length"), "10000");
    JSGarbageCollect(m_context);
    EXPECT_EQ(evaluate("kept[9999].i + ':' + host('again')"), "9999:host:again");

    // An exception set by the host function is thrown in the script, where it can be caught.
    received_arguments.clear();
    EXPECT_EQ(evaluate("try { host() } catch (e) { 'caught ' + e.message }"), "caught no arguments");
    EXPECT_TRUE(received_arguments.empty());
}

} // namespace
