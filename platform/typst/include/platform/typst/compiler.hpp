#pragma once

#include "platform/typst/result.hpp"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace platform::typst {

class HelperProcess;

/// Where the helper's parts are: the node executable, the helper script and the node_modules folder that holds the
/// pinned Typst compiler package; and what the helper's environment has beyond this process's.
struct HelperPaths {
    std::filesystem::path node_executable;
    std::filesystem::path script;
    std::filesystem::path npm_modules_dir;
    /// Variables set (or replaced) in the helper's environment. The engine keeps downloaded packages in
    /// "typst/packages" below `XDG_CACHE_HOME` (else "~/.cache") and finds local ones below `XDG_DATA_HOME` (else
    /// "~/.local/share").
    std::map<std::string, std::string> environment;
    /// The most memory the helper may take for its data, its own start included (as the script helper's limit, two
    /// GiB for the work and room for the runtime). A compile that needs more ends the helper and fails with
    /// `ErrorKind::OutOfMemory`.
    std::size_t memory_limit { std::size_t { 2560 } << 20 };
};

/// The helper script's place below the project's source folder.
std::filesystem::path helper_script_path(std::filesystem::path const& source_root);

/// A file the document reads that is given in memory instead of on disk. `path` is as the document names it: relative
/// to the root, where a leading "/" also means the root.
struct SourceFile {
    std::string path;
    std::vector<std::uint8_t> content;
};

/// One document to compile: the main source text plus what it may read.
struct CompileRequest {
    std::string main_source;
    std::optional<std::filesystem::path> root; ///< folder for relative paths; the helper's current folder if none
    /// The main file's path below the root when the source is a file's text (as "/paper.typ"): the source stands in
    /// for that file during the compile, and its relative paths and the places of its errors are that file's.
    std::optional<std::string> main_path;
    std::vector<SourceFile> files;
    std::map<std::string, std::string> inputs; ///< seen by the document as `sys.inputs`
    /// Folders that serve the paths whose first component (below the root) is the key: with { "~", "/home/ada" },
    /// "~/data.csv" reads "/home/ada/data.csv". A file at that place below the root itself comes first; nothing read
    /// through a mount leaves its folder.
    std::map<std::string, std::filesystem::path> mounts;
};

/// When a request gives up: at a deadline, or when a stop is requested, whichever comes first; also while it waits
/// for the requests before it. The default waits for neither.
struct RequestLimits {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::stop_token stop;
};

/// The message of a request that passed its deadline (`ErrorKind::TimedOut`).
inline constexpr std::string_view timed_out_message = "the compile ran past its time limit and was stopped";
/// The message of a request whose stop was requested (`ErrorKind::Cancelled`).
inline constexpr std::string_view cancelled_message = "the compile was cancelled";

/// Compiles Typst documents in a long-lived node helper process. The helper starts on the first request and again on
/// the next request after it died; requests from several threads are served one at a time. The helper acknowledges
/// each request before working on it: one that ended before the acknowledgement (it died while idle) is replaced and
/// the request sent once more; one that ends after it fails that compile with `ErrorKind::HelperStopped` (the
/// document is not sent again, as it may be what ended it). A request past its limits kills a helper working on it.
/// The helper ends by itself when this process ends. The SVGs of the documents compiled last are kept on both sides,
/// so that a recompile after an edit carries only the part of the SVG that changed, also when several documents take
/// turns.
class Compiler {
public:
    /// Remembers where the helper is; starts nothing yet.
    explicit Compiler(HelperPaths paths);
    /// Stops the helper and waits for it to end.
    ~Compiler();
    Compiler(Compiler const&) = delete;
    Compiler& operator=(Compiler const&) = delete;

    /// The version of the Typst engine ("0.14.2"); fails when the helper cannot start or answer, or as
    /// `compile_svg` past `limits`.
    Result<std::string> version(RequestLimits const& limits = {});

    /// Compiles the request to one SVG text of all pages; fails with the compile's diagnostics or the helper's error,
    /// with `ErrorKind::TimedOut` (`timed_out_message`) past the deadline and `ErrorKind::Cancelled`
    /// (`cancelled_message`) once a stop is requested.
    Result<std::string> compile_svg(CompileRequest const& request, RequestLimits const& limits = {});

    /// Compiles the request to PDF bytes; fails like `compile_svg`.
    Result<std::vector<std::uint8_t>> compile_pdf(CompileRequest const& request, RequestLimits const& limits = {});

    /// The process id of the running helper, if one runs.
    std::optional<pid_t> helper_process_id() const;

private:
    // Waits for the requests before this one; the error of the limit that ended the wait first.
    std::optional<Error> acquire(RequestLimits const& limits);
    void release();

    HelperPaths m_paths;
    std::mutex m_mutex;
    std::condition_variable_any m_released;
    bool m_busy = false; // guarded by m_mutex; the request that set it owns m_process until it clears it
    std::unique_ptr<HelperProcess> m_process;
    /// The SVGs of recent compiles with the id of their request, the number of the document they are a version of
    /// and their source, least recently made first. The helper holds the same ones (it drops those left out here on
    /// the next SVG request) and answers a compile with what changed against the one whose source is most like the
    /// new one; a compile close enough to it is taken for the next version of its document. Owned like `m_process`.
    struct KeptSvg {
        std::uint64_t id = 0;
        std::uint64_t document = 0;
        std::string source;
        std::string svg;
    };
    std::vector<KeptSvg> m_kept_svgs;
    std::uint64_t m_next_document = 1; // owned like `m_process`
    std::atomic<pid_t> m_process_id = 0;
    std::atomic<std::uint64_t> m_next_id = 1;
};

} // namespace platform::typst
