#include "platform/base/loaded_library.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace platform::base {
namespace {

    // A library the loader cannot find fails with the loader's reason, which names it.
    TEST(LoadedLibrary, AnAbsentLibraryFailsWithTheLoadersReason)
    {
        auto const loaded = load_library("libvela-no-such-library.so.1");
        ASSERT_TRUE(loaded.is_error());
        EXPECT_NE(loaded.error().message.find("libvela-no-such-library.so.1"), std::string::npos)
            << loaded.error().message;
    }

    // Symbols found are the library's own; the first one it lacks is what the loader keeps, whatever follows.
    TEST(LoadedLibrary, TheLoaderFindsSymbolsAndKeepsTheFirstOneMissing)
    {
        auto const loaded = load_library("libc.so.6");
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
        SymbolLoader symbols(loaded.value());

        decltype(&std::strlen) length = nullptr;
        symbols.load(length, "strlen");
        ASSERT_NE(length, nullptr);
        EXPECT_EQ(length("seven c"), 7U);
        EXPECT_TRUE(symbols.missing().empty());

        decltype(&std::strlen) absent = &std::strlen;
        symbols.load(absent, "vela_no_such_function");
        EXPECT_EQ(absent, nullptr);
        EXPECT_EQ(symbols.find("vela_another_absent_one"), nullptr);
        EXPECT_NE(symbols.find("strchr"), nullptr);
        EXPECT_EQ(symbols.missing(), "vela_no_such_function");
    }

} // namespace
} // namespace platform::base
