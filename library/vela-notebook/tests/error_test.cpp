/*
 * Checks that io_error_to_string gives the bare system message, whether it gets an errno number,
 * an error_code built from one, or the error_code of a failed filesystem call.
 */
#include "vela_notebook/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

using vela_notebook::error::io_error_to_string;

TEST(IoErrorToString, GivesTheSystemsMessage)
{
    struct Case {
        int number;
        std::string_view text;
    };
    Case const cases[] = {
        { ENOENT, "No such file or directory" },
        { EACCES, "Permission denied" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(io_error_to_string(c.number), c.text);
        EXPECT_EQ(io_error_to_string(std::make_error_code(static_cast<std::errc>(c.number))), c.text);
    }
}

TEST(IoErrorToString, NamesTheFailureOfAFilesystemCall)
{
    std::error_code error;
    // This overload stores the failure in error instead of throwing. The folder must not exist for
    // the test to work.
    std::filesystem::directory_iterator const entries(
        std::filesystem::temp_directory_path() / "vela-missing-folder-for-io-error-test", error);
    ASSERT_TRUE(error);
    EXPECT_EQ(io_error_to_string(error), "No such file or directory");
}
