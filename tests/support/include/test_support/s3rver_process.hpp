#pragma once

// An S3-compatible server for the tests of the storage layer and of its users: s3rver under node, storing into a fresh
// temporary folder, listening on a free loopback port that it announces on its standard output. It exits when its
// standard input closes, so it never outlives the test process.

#include "project_paths.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

extern char** environ;

namespace test_support {

class S3rverProcess {
public:
    S3rverProcess()
    {
        std::error_code error;
        auto const base = std::filesystem::temp_directory_path(error);
        if (error)
            return;
        std::string pattern = (base / "vela-s3rver-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        m_folder = pattern;

        int stdin_pipe[2];
        int stdout_pipe[2];
        if (pipe2(stdin_pipe, O_CLOEXEC) != 0)
            return;
        if (pipe2(stdout_pipe, O_CLOEXEC) != 0) {
            close(stdin_pipe[0]);
            close(stdin_pipe[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, stdin_pipe[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, stdout_pipe[1], STDOUT_FILENO);
        std::string node = NODE_EXECUTABLE_PATH;
        std::string script = PROJECT_SOURCE_ROOT "/tests/dependencies/s3rver_fixture.js";
        std::string directory = m_folder.string();
        std::string modules = PROJECT_NPM_MODULES_DIR;
        char* argv[] = { node.data(), script.data(), directory.data(), modules.data(), nullptr };
        int const spawned = posix_spawnp(&m_child, node.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(stdin_pipe[0]);
        close(stdout_pipe[1]);
        m_stdin = stdin_pipe[1];
        m_stdout = stdout_pipe[0];
        if (spawned != 0) {
            m_child = -1;
            return;
        }
        auto const line = read_line(30'000);
        if (!line.empty())
            m_port = std::atoi(line.c_str());
    }

    ~S3rverProcess()
    {
        if (m_stdin >= 0)
            close(m_stdin);
        if (m_stdout >= 0)
            close(m_stdout);
        if (m_child > 0) {
            kill(m_child, SIGTERM);
            int status = 0;
            while (waitpid(m_child, &status, 0) < 0 && errno == EINTR) { }
        }
        if (!m_folder.empty()) {
            std::error_code error;
            std::filesystem::remove_all(m_folder, error);
        }
    }

    S3rverProcess(S3rverProcess const&) = delete;
    S3rverProcess& operator=(S3rverProcess const&) = delete;

    /// 0 when the server did not start.
    int port() const { return m_port; }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    /// The server's process (a test may stop it to see its users fail); -1 when it did not start.
    pid_t pid() const { return m_child; }

private:
    // One line of the child's output without its end; empty at the end of output, on an error or at the deadline.
    std::string read_line(int timeout_ms)
    {
        std::string line;
        char c = 0;
        pollfd descriptor { m_stdout, POLLIN, 0 };
        while (poll(&descriptor, 1, timeout_ms) == 1 && read(m_stdout, &c, 1) == 1) {
            if (c == '\n')
                return line;
            line.push_back(c);
        }
        return {};
    }

    std::filesystem::path m_folder;
    pid_t m_child { -1 };
    int m_stdin { -1 };
    int m_stdout { -1 };
    int m_port { 0 };
};

} // namespace test_support
