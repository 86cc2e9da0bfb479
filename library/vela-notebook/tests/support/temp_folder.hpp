#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <system_error>

namespace vela_notebook::test_support {

/// A fresh folder under the system's temporary folder, removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vela-notebook-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr) << "cannot make a temporary folder";
        m_path = pattern;
    }
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;
    ~TempFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }

    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }

    /// Writes `content` into the file at `relative`, making its folders.
    std::filesystem::path write(std::filesystem::path const& relative, std::string_view content = {}) const
    {
        auto const path = m_path / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    /// Makes the folder at `relative` with its parents.
    std::filesystem::path folder(std::filesystem::path const& relative) const
    {
        auto const path = m_path / relative;
        std::filesystem::create_directories(path);
        return path;
    }

private:
    std::filesystem::path m_path;
};

/// The whole content of a file; empty when it cannot be read.
inline std::string read_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

} // namespace vela_notebook::test_support
