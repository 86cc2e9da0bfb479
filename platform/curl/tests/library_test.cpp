#include <platform/curl/library.hpp>

#include <gtest/gtest.h>
#include <test_support/library_loaded.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::curl {

namespace {

    bool is_loaded()
    {
        return test_support::library_loaded("libcurl.so.4");
    }

    // The host of `url` as the loaded parser reads it, or the parser's complaint.
    std::string host_of(Library const& library, char const* url)
    {
        CURLU* handle = library.url();
        std::string host;
        if (auto const code = library.url_set(handle, CURLUPART_URL, url, 0); code != CURLUE_OK) {
            host = std::string("error: ") + library.url_strerror(code);
        } else {
            char* part = nullptr;
            if (library.url_get(handle, CURLUPART_HOST, &part, 0) == CURLUE_OK)
                host = part;
            library.free(part);
        }
        library.url_cleanup(handle);
        return host;
    }

} // namespace

TEST(CurlLibrary, LoadsAtTheFirstCallAndServesEveryCaller)
{
    // In a process of its own, started afresh: the test does not link libcurl, as the programs do not.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto const check = [] {
        if (is_loaded()) {
            std::fputs("libcurl was loaded before the first call\n", stderr);
            std::_Exit(1);
        }
        auto const first = library();
        if (first.is_error() || !is_loaded()) {
            std::fputs("the first call did not load libcurl\n", stderr);
            std::_Exit(2);
        }
        auto const second = library();
        if (second.is_error() || second.value() != first.value()) {
            std::fputs("a second call loaded libcurl again\n", stderr);
            std::_Exit(3);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");

    auto const loaded = library();
    ASSERT_FALSE(loaded.is_error()) << loaded.error().message;
    // The functions are the library's own: its parser answers, and refuses what it should.
    EXPECT_EQ(host_of(*loaded.value(), "https://user@example.org:8080/a?b"), "example.org");
    EXPECT_EQ(host_of(*loaded.value(), "https://exa mple.org/").rfind("error: ", 0), 0U);
}

TEST(CurlLibrary, OutlivesTheStaticsMadeBeforeItsFirstCall)
{
    // A client kept in a static is made before its first transfer loads the library, so it is destroyed after the
    // library's own statics would be; its handle must still be cleaned up through the library at exit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct KeptTransfer {
        CURL* handle = nullptr;
        ~KeptTransfer()
        {
            if (handle != nullptr)
                (*library().value()).easy_cleanup(handle);
        }
    };
    auto const check = [] {
        static KeptTransfer kept;
        auto const loaded = library();
        if (loaded.is_error())
            std::_Exit(1);
        kept.handle = loaded.value()->easy_init();
        std::exit(kept.handle != nullptr ? 0 : 2); // runs the static destructors
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

} // namespace platform::curl
