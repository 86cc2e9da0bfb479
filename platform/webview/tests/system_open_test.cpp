/*
 * Checks that opening a relative or empty path with the system gives an error whose message ends
 * in the path exactly as passed.
 */
#include "platform/webview/system_open.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SystemOpen, RefusesPathsThatAreNotAbsolute)
{
    for (char const* path : { "notes.md", "work/notes", "", "../up" }) {
        SCOPED_TRACE(path);
        auto const opened = platform::webview::open_with_system(path);
        ASSERT_TRUE(opened.is_error());
        EXPECT_EQ(opened.error().message, std::string("not an absolute path: ") + path);
    }
}

} // namespace
