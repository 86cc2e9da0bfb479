#include <gtest/gtest.h>
#include <string>
#include <vela_notebook/storage/service.hpp>

namespace {

namespace storage = vela_notebook::storage;
using storage::EntryPoint;

TEST(StorageService, EntriesAcceptTheirSchemesExactly)
{
    struct Case {
        std::string_view scheme;
        bool synchronous;
        bool asynchronous;
    };
    Case const cases[] = {
        { "fs", true, false },
        { "memory", true, false },
        { "onedrive", true, false },
        { "aliyun-drive", true, false },
        { "s3", true, true },
        { "oss", true, true },
        { "cos", true, true },
        { "obs", true, true },
        { "default", true, true },
        { "S3", false, false },
        { " s3", false, false },
        { "", false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.scheme));
        EXPECT_EQ(storage::accepts_scheme(EntryPoint::Synchronous, c.scheme), c.synchronous);
        EXPECT_EQ(storage::accepts_scheme(EntryPoint::Asynchronous, c.scheme), c.asynchronous);
    }
}

TEST(StorageService, DeviceFolderRootTakesEightBytesLowerCased)
{
    struct Case {
        std::string_view device_id;
        std::string_view root;
    };
    Case const cases[] = {
        { "5e0fd1c3aa7b", "/dev/5e0fd1c3/" },
        { "9F2AC1D7XYZ", "/dev/9f2ac1d7/" },
        { "ABC", "/dev/abc/" },
        { "", "/dev//" },
        { "12345678", "/dev/12345678/" },
        // The ninth byte continues the character that starts at the eighth: the whole identifier is kept.
        { "abcdefg\xC3\xA9z", "/dev/abcdefg\xC3\xA9z/" },
        { "ABCDEFGH\xC3\xA9", "/dev/abcdefgh/" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.device_id));
        EXPECT_EQ(storage::device_folder_root(c.device_id), c.root);
    }
}

} // namespace
