#pragma once

// The whole content of a file as the tests compare it; empty when the file cannot be read.

#include <test_support/temporary_folder.hpp>

namespace vela_engine::testing {

inline std::string file_text(std::filesystem::path const& path)
{
    return test_support::read_file(path);
}

} // namespace vela_engine::testing
