#pragma once

#include "platform/typst/compiler.hpp"
#include "platform/typst/result.hpp"

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::typst {

/// A child process spoken to in lines over its stdin and stdout (one socket, so a write to a dead child fails with
/// an error instead of raising SIGPIPE). Its stderr is the parent's.
class HelperProcess {
public:
    class Key {
        friend class HelperProcess;
        Key() = default;
    };

    /// Starts `executable` with `arguments` (no shell) in this process's environment with `environment` set on top;
    /// fails with the reason the process could not be spawned.
    /// With `memory_limit`, the child's data may not grow past that many bytes: an allocation past it fails there.
    static Result<std::unique_ptr<HelperProcess>> start(std::filesystem::path const& executable,
        std::vector<std::string> const& arguments, std::map<std::string, std::string> const& environment = {},
        std::optional<std::size_t> memory_limit = std::nullopt);

    HelperProcess(Key, pid_t process_id, int socket);
    /// Closes the channel, terminates the child if it still runs and reaps it.
    ~HelperProcess();
    HelperProcess(HelperProcess const&) = delete;
    HelperProcess& operator=(HelperProcess const&) = delete;

    /// Whether the child has not ended; reaps it when it has.
    bool running();

    /// Whether the child ended because it aborted (SIGABRT or SIGTRAP): what its runtime does when an allocation
    /// fails, as one past the memory limit does. Reaps it when it has ended.
    bool aborted();

    pid_t process_id() const { return m_process_id; }

    /// Writes `line` and a line feed; gives the error when the child does not take it.
    std::optional<Error> write_line(std::string_view line);

    /// The longest line `read_line` takes by default: far more than any page's SVG, and a bound on what a runaway
    /// child can make this process hold.
    static constexpr std::size_t default_max_line_bytes = std::size_t { 512 } << 20;

    /// Reads up to the next line feed (not included); fails when the child closed its output first, when the line
    /// passes `max_bytes`, and with `ErrorKind::TimedOut` or `ErrorKind::Cancelled` when `limits` end the wait first.
    Result<std::string> read_line(RequestLimits const& limits = {}, std::size_t max_bytes = default_max_line_bytes);

    /// Kills the child at once and reaps it.
    void kill_now();

private:
    pid_t m_process_id;
    int m_socket;
    bool m_reaped = false;
    std::optional<int> m_status;
    std::string m_pending;
};

} // namespace platform::typst
