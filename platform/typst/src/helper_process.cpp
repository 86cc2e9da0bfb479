#include "helper_process.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace platform::typst {

namespace {

    std::string system_error_text(int error_number)
    {
        return std::strerror(error_number);
    }

    // Spawn attributes that give the child default signal handling and an empty signal mask, whatever the calling
    // thread has blocked or ignored.
    class SpawnAttributes {
    public:
        SpawnAttributes()
        {
            posix_spawnattr_init(&m_attributes);
            sigset_t signals;
            sigemptyset(&signals);
            posix_spawnattr_setsigmask(&m_attributes, &signals);
            sigaddset(&signals, SIGPIPE);
            sigaddset(&signals, SIGTERM);
            sigaddset(&signals, SIGINT);
            posix_spawnattr_setsigdefault(&m_attributes, &signals);
            posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        }
        ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
        SpawnAttributes(SpawnAttributes const&) = delete;
        SpawnAttributes& operator=(SpawnAttributes const&) = delete;

        posix_spawnattr_t const* get() const { return &m_attributes; }

    private:
        posix_spawnattr_t m_attributes;
    };

    class FileActions {
    public:
        FileActions() { posix_spawn_file_actions_init(&m_actions); }
        ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
        FileActions(FileActions const&) = delete;
        FileActions& operator=(FileActions const&) = delete;

        posix_spawn_file_actions_t* get() { return &m_actions; }

    private:
        posix_spawn_file_actions_t m_actions;
    };

} // namespace

Result<std::unique_ptr<HelperProcess>> HelperProcess::start(std::filesystem::path const& executable,
    std::vector<std::string> const& arguments, std::map<std::string, std::string> const& environment,
    std::optional<std::size_t> memory_limit)
{
    // Close-on-exec keeps both ends out of any other child; dup2 onto 0 and 1 clears the flag for this one.
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return Error { "fail to create the helper's channel: " + system_error_text(errno) };
    int const parent_end = sockets[0];
    int const child_end = sockets[1];

    FileActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), child_end, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), child_end, STDOUT_FILENO);
    SpawnAttributes attributes;

    std::string const program = executable.string();
    std::vector<std::string> argument_texts { program };
    argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argument_texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<std::string> variable_texts;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        std::string_view const text(*variable);
        if (!environment.contains(std::string(text.substr(0, text.find('=')))))
            variable_texts.emplace_back(text);
    }
    for (auto const& [name, value] : environment)
        variable_texts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : variable_texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    pid_t process_id = 0;
    int const spawned
        = posix_spawn(&process_id, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
    close(child_end);
    if (spawned != 0) {
        close(parent_end);
        return Error { "fail to start " + program + ": " + system_error_text(spawned) };
    }
    auto process = std::make_unique<HelperProcess>(Key {}, process_id, parent_end);
    if (memory_limit) {
        // Set on the running child (the spawn cannot): it has read no request yet, only its runtime has started.
        rlimit const limit { static_cast<rlim_t>(*memory_limit), static_cast<rlim_t>(*memory_limit) };
        if (prlimit(process_id, RLIMIT_DATA, &limit, nullptr) != 0) {
            int const number = errno;
            process->kill_now();
            return Error { "fail to limit the memory of " + program + ": " + system_error_text(number) };
        }
    }
    return process;
}

HelperProcess::HelperProcess(Key, pid_t process_id, int socket)
    : m_process_id(process_id)
    , m_socket(socket)
{
}

HelperProcess::~HelperProcess()
{
    close(m_socket);
    if (m_reaped)
        return;
    // End of input alone would let the helper finish, but a helper busy with a long compile must not hold up
    // shutdown.
    kill(m_process_id, SIGTERM);
    int status = 0;
    while (waitpid(m_process_id, &status, 0) < 0 && errno == EINTR) { }
}

bool HelperProcess::running()
{
    if (m_reaped)
        return false;
    int status = 0;
    pid_t const waited = waitpid(m_process_id, &status, WNOHANG);
    if (waited == 0)
        return true;
    if (waited < 0 && errno == EINTR)
        return true;
    m_reaped = true; // ended, or no longer our child to wait for
    if (waited == m_process_id)
        m_status = status;
    return false;
}

bool HelperProcess::aborted()
{
    // A child whose output closed is ending; it is given a second to be reaped, never waited for without end.
    for (int attempt = 0; attempt < 100 && running(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return m_status && WIFSIGNALED(*m_status) && (WTERMSIG(*m_status) == SIGABRT || WTERMSIG(*m_status) == SIGTRAP);
}

std::optional<Error> HelperProcess::write_line(std::string_view line)
{
    std::string data(line);
    data += '\n';
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t const sent = send(m_socket, data.data() + written, data.size() - written, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return Error { "fail to write to the Typst helper: " + system_error_text(errno) };
        }
        written += static_cast<std::size_t>(sent);
    }
    return std::nullopt;
}

void HelperProcess::kill_now()
{
    if (m_reaped)
        return;
    kill(m_process_id, SIGKILL);
    int status = 0;
    while (waitpid(m_process_id, &status, 0) < 0 && errno == EINTR) { }
    m_reaped = true;
}

namespace {

    // A stop request is noticed within this long while a read waits.
    constexpr auto stop_check_interval = std::chrono::milliseconds(20);

    // Waits until the socket has something to read; an error of the limit that ended the wait first.
    std::optional<Error> wait_readable(int socket, RequestLimits const& limits)
    {
        while (true) {
            if (limits.stop.stop_requested())
                return Error { ErrorKind::Cancelled, std::string(cancelled_message) };
            int timeout = -1;
            if (limits.deadline) {
                auto const left
                    = std::chrono::ceil<std::chrono::milliseconds>(*limits.deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    return Error { ErrorKind::TimedOut, std::string(timed_out_message) };
                timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30));
            }
            if (limits.stop.stop_possible())
                timeout = timeout < 0 ? static_cast<int>(stop_check_interval.count())
                                      : std::min(timeout, static_cast<int>(stop_check_interval.count()));
            pollfd watched { socket, POLLIN, 0 };
            int const ready = poll(&watched, 1, timeout);
            if (ready > 0)
                return std::nullopt;
            if (ready < 0 && errno != EINTR)
                return Error { "fail to wait for the Typst helper: " + system_error_text(errno) };
        }
    }

} // namespace

Result<std::string> HelperProcess::read_line(RequestLimits const& limits, std::size_t max_bytes)
{
    // Only what arrived since the last look can hold the line feed; rescanning the whole of a long answer at every
    // chunk would make reading it quadratic.
    std::size_t searched = 0;
    while (true) {
        auto const end = m_pending.find('\n', searched);
        if (end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return line;
        }
        searched = m_pending.size();
        if (m_pending.size() > max_bytes)
            return Error { "the Typst helper's answer is longer than " + std::to_string(max_bytes >> 20) + " MiB" };
        if (auto ended = wait_readable(m_socket, limits))
            return std::move(*ended);
        char buffer[65536];
        ssize_t const received = recv(m_socket, buffer, sizeof buffer, 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            // A child that ends with our request unread resets the connection instead of closing it.
            if (errno == ECONNRESET)
                return Error { "the Typst helper stopped before it answered" };
            return Error { "fail to read from the Typst helper: " + system_error_text(errno) };
        }
        if (received == 0)
            return Error { "the Typst helper stopped before it answered" };
        m_pending.append(buffer, static_cast<std::size_t>(received));
    }
}

} // namespace platform::typst
