#pragma once

#include <platform/base/file.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace test_support {

/// A fresh folder under the system's temporary folder, removed with everything in it at the end of the test. A folder
/// that cannot be made fails the test.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::error_code error;
        auto const base = std::filesystem::temp_directory_path(error);
        std::string pattern = ((error ? std::filesystem::path("/tmp") : base) / "vela-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary folder";
            return;
        }
        m_path = pattern;
    }
    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;
    ~TemporaryFolder()
    {
        if (m_path.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    /// The folder; empty when it could not be made.
    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }

    /// Writes `content` into the file at `relative`, making its folders; returns the file's path.
    std::filesystem::path write(std::filesystem::path const& relative, std::string_view content = {}) const
    {
        auto const path = m_path / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream stream(path, std::ios::binary);
        stream.write(content.data(), static_cast<std::streamsize>(content.size()));
        return path;
    }

    /// Makes the folder at `relative` with its parents; returns its path.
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
    return platform::base::read_file(path).value_or(std::string());
}

} // namespace test_support
