#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// A fresh folder under the system's temporary directory, removed with everything in it when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::error_code error;
        auto base = std::filesystem::temp_directory_path(error);
        if (error)
            return;
        std::string pattern = (base / "vela-dependency-test-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }

    ~TemporaryFolder()
    {
        if (m_path.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }

    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;

    /// Empty when the folder could not be created.
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};
