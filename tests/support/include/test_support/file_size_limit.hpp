#pragma once

// A full disk for one test, without privileges: while a `FileSizeLimit` lives, no file of the process may grow past
// its limit (the soft RLIMIT_FSIZE), so a write that would fails with EFBIG, as one on a full file system fails with
// ENOSPC, at the same point of the writer. The signal that such a write would raise is ignored meanwhile. The limit
// holds for the whole process: the test writes nothing else while it lives.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace test_support {

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes)
    {
        m_held = ::getrlimit(RLIMIT_FSIZE, &m_previous) == 0;
        EXPECT_TRUE(m_held) << "the file-size limit cannot be read";
        if (!m_held)
            return;
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_previous;
        limited.rlim_cur = static_cast<rlim_t>(bytes);
        m_held = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
        EXPECT_TRUE(m_held) << "the file-size limit cannot be set";
    }
    ~FileSizeLimit()
    {
        if (m_held)
            ::setrlimit(RLIMIT_FSIZE, &m_previous);
        if (m_handler != SIG_ERR)
            std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;

private:
    rlimit m_previous {};
    void (*m_handler)(int) = SIG_ERR;
    bool m_held = false;
};

} // namespace test_support
