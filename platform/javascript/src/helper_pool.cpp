#include "limit_error.hpp"
#include "wire.hpp"

#include <platform/javascript/helper_pool.hpp>

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

extern char** environ;

namespace platform::javascript {

namespace {

    // The helper's end of the channel, as the helper knows it.
    constexpr int helper_channel = 3;
    // A stop request is noticed within this long.
    constexpr auto stop_check_interval = std::chrono::milliseconds(20);
    // The helper stops its own script at the time limit; only a helper stuck past it by this much is killed.
    constexpr auto stuck_allowance = std::chrono::seconds(2);

    Error engine_error(std::string message)
    {
        return Error { ErrorKind::Engine, {}, std::move(message), std::nullopt, {} };
    }

    void write_console(ConsoleSink const& sink, wire::ConsoleMessage const& message)
    {
        if (sink) {
            sink(message.level, message.text);
            return;
        }
        std::FILE* stream = message.level == ConsoleLevel::Error ? stderr : stdout;
        std::fwrite(message.text.data(), 1, message.text.size(), stream);
        std::fputc('\n', stream);
        std::fflush(stream);
    }

    IsolatedEvaluation failed(Error error, bool ran = false)
    {
        IsolatedEvaluation result;
        result.ran = ran;
        result.evaluation.finished_at = std::chrono::steady_clock::now();
        result.evaluation.value = std::move(error);
        return result;
    }

} // namespace

/// One helper process and this process's end of its channel.
class HelperConnection {
public:
    static Result<std::unique_ptr<HelperConnection>> start(std::filesystem::path const& executable)
    {
        int sockets[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            return engine_error(std::string("fail to create the script helper's channel: ") + std::strerror(errno));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], helper_channel);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        sigaddset(&signals, SIGPIPE);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGINT);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::string program = executable.string();
        char* argv[] = { program.data(), nullptr };
        pid_t process_id = 0;
        int const spawned = posix_spawn(&process_id, program.c_str(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(sockets[1]);
        if (spawned != 0) {
            close(sockets[0]);
            return engine_error("fail to start " + program + ": " + std::strerror(spawned));
        }
        return std::make_unique<HelperConnection>(process_id, sockets[0]);
    }

    HelperConnection(pid_t process_id, int socket)
        : m_process_id(process_id)
        , m_socket(socket)
    {
    }

    // End of input ends an idle helper; one still at work is killed.
    ~HelperConnection()
    {
        close(m_socket);
        if (!m_busy && wait_for_end(WNOHANG))
            return;
        if (m_busy)
            kill(m_process_id, SIGKILL);
        wait_for_end(0);
    }

    HelperConnection(HelperConnection const&) = delete;
    HelperConnection& operator=(HelperConnection const&) = delete;

    // Sends the run and waits for its answer within the run's bounds.
    IsolatedEvaluation run(IsolatedRun const& run)
    {
        wire::Request const request { run.code, run.globals, run.time_limit, run.memory_limit };
        m_busy = true;
        if (!wire::write_frame(m_socket, wire::encode_request(request)))
            return ended(run);
        auto const deadline = std::chrono::steady_clock::now() + run.time_limit + stuck_allowance;
        while (true) {
            if (auto frame = wire::take_frame(m_buffer)) {
                auto answer = wire::decode_answer(*frame);
                if (!answer)
                    return failed(engine_error("the script helper gave an unreadable answer"));
                m_busy = false;
                for (auto const& message : answer->console)
                    write_console(run.console, message);
                return IsolatedEvaluation { answer->ran, std::move(answer->evaluation) };
            }
            if (run.stop.stop_requested())
                return failed(Error { ErrorKind::Cancelled, {}, "the script was cancelled", std::nullopt, {} }, true);
            auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return failed(time_limit_error(run.time_limit), true);
            pollfd watched { m_socket, POLLIN, 0 };
            if (poll(&watched, 1, static_cast<int>(std::min(left, stop_check_interval).count())) <= 0)
                continue;
            char chunk[65536];
            ssize_t const received = recv(m_socket, chunk, sizeof chunk, 0);
            if (received < 0 && errno == EINTR)
                continue;
            if (received <= 0)
                return ended(run);
            m_buffer.append(chunk, static_cast<std::size_t>(received));
        }
    }

    // Whether the helper can take another run.
    bool reusable() const { return !m_busy; }

    // Whether the helper still runs; one that ended while idle is reaped.
    bool alive() { return !wait_for_end(WNOHANG); }

    // Whether the helper ended after its last answer, before it read the request now sent: that run never started
    // and may go to another helper.
    bool ended_before_the_request() const { return m_ended_before_the_request; }

private:
    // The failure of a run whose helper ended before it answered. Only the helper's own word (its exit code) makes
    // that the memory limit; a signal is a fault of the helper and is named.
    IsolatedEvaluation ended(IsolatedRun const& run)
    {
        m_busy = false;
        auto const status = wait_for_end(0);
        if (!status)
            return failed(engine_error("the script helper ended before it answered"), true);
        if (WIFSIGNALED(*status)) {
            int const signal = WTERMSIG(*status);
            char const* const name = sigabbrev_np(signal);
            return failed(engine_error("the script helper ended by signal "
                              + (name ? "SIG" + std::string(name) : std::to_string(signal)) + " before it answered"),
                true);
        }
        int const code = WIFEXITED(*status) ? WEXITSTATUS(*status) : 0;
        switch (static_cast<wire::HelperExit>(code)) {
        case wire::HelperExit::MemoryLimit:
            return failed(memory_limit_error(run.memory_limit), true);
        case wire::HelperExit::EndedBetweenRuns:
            m_ended_before_the_request = true;
            return failed(engine_error("the script helper ended before it read the run"));
        case wire::HelperExit::NoEngine:
            return failed(engine_error("the script helper could not start its engine"));
        case wire::HelperExit::UnreadableRequest:
            return failed(engine_error("the script helper could not read the run"));
        case wire::HelperExit::AnswerUnwritten:
            return failed(engine_error("the script helper could not write its answer"), true);
        }
        return failed(
            engine_error("the script helper ended with exit code " + std::to_string(code) + " before it answered"),
            true);
    }

    // Reaps the helper; its wait status, none when `options` (WNOHANG) found it still running.
    std::optional<int> wait_for_end(int options)
    {
        if (m_reaped)
            return m_status;
        int status = 0;
        pid_t waited = 0;
        while ((waited = waitpid(m_process_id, &status, options)) < 0 && errno == EINTR) { }
        if (waited == 0)
            return std::nullopt;
        m_reaped = true;
        m_status = status;
        return status;
    }

    pid_t m_process_id;
    int m_socket;
    std::string m_buffer;
    bool m_busy { false };
    bool m_reaped { false };
    bool m_ended_before_the_request { false };
    int m_status { 0 };
};

HelperPool::HelperPool(std::filesystem::path executable)
    : m_executable(std::move(executable))
{
}

HelperPool::~HelperPool() = default;

IsolatedEvaluation HelperPool::run(IsolatedRun const& run)
{
    if (run.stop.stop_requested())
        return failed(Error { ErrorKind::Cancelled, {}, "the script was cancelled", std::nullopt, {} });
    // A helper may end between its last answer and this request (see `wire::HelperExit::EndedBetweenRuns`); the run
    // then goes to a new one.
    IsolatedEvaluation result;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::unique_ptr<HelperConnection> helper = attempt == 0 ? take_idle() : nullptr;
        if (!helper) {
            auto started = HelperConnection::start(m_executable);
            if (started.is_error())
                return failed(started.release_error());
            helper = started.release_value();
        }
        result = helper->run(run);
        if (helper->ended_before_the_request())
            continue;
        if (helper->reusable())
            keep_idle(std::move(helper));
        return result;
    }
    return result;
}

std::unique_ptr<HelperConnection> HelperPool::take_idle()
{
    std::scoped_lock const lock(m_mutex);
    while (!m_idle.empty()) {
        auto helper = std::move(m_idle.back());
        m_idle.pop_back();
        if (helper->alive())
            return helper;
    }
    return nullptr;
}

void HelperPool::keep_idle(std::unique_ptr<HelperConnection> helper)
{
    std::unique_ptr<HelperConnection> ended;
    std::scoped_lock const lock(m_mutex);
    m_idle.push_back(std::move(helper));
    if (m_idle.size() > max_idle) {
        ended = std::move(m_idle.front());
        m_idle.erase(m_idle.begin());
    }
}

} // namespace platform::javascript
