/*
 * Hands targets that must be refused to the openers and checks only the error they return.
 */
#include "platform/webview/desktop_services.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform::webview {
namespace {

    TEST(OpenUri, RefusesOtherSchemesAndMissingFilesBeforeLaunchingAnything)
    {
        // The last entry has an https scheme, so the space in its host must get it refused.
        for (auto const* uri : { "", "javascript:alert(1)", "data:text/html,x", "relative/path", "ftp://host/x",
                 "app://app/x", "https://exa mple.test/" }) {
            SCOPED_TRACE(uri);
            EXPECT_TRUE(open_uri(uri).is_error());
        }
        EXPECT_TRUE(open_path("/nonexistent/folder/file.txt").is_error());
    }

} // namespace
} // namespace platform::webview
