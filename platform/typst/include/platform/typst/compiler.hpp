#pragma once

#include "platform/typst/result.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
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
    std::vector<SourceFile> files;
    std::map<std::string, std::string> inputs; ///< seen by the document as `sys.inputs`
    /// Folders that serve the paths whose first component (below the root) is the key: with { "~", "/home/ada" },
    /// "~/data.csv" reads "/home/ada/data.csv". A file at that place below the root itself comes first; nothing read
    /// through a mount leaves its folder.
    std::map<std::string, std::filesystem::path> mounts;
};

/// Compiles Typst documents in a long-lived node helper process. The helper starts on the first request and again on
/// the next request after it died; requests from several threads are served one at a time. A helper that ends while
/// it compiles fails that compile with `ErrorKind::HelperStopped` (the document is not sent again, as it may be what
/// ended it).
class Compiler {
public:
    /// Remembers where the helper is; starts nothing yet.
    explicit Compiler(HelperPaths paths);
    /// Stops the helper and waits for it to end.
    ~Compiler();
    Compiler(Compiler const&) = delete;
    Compiler& operator=(Compiler const&) = delete;

    /// The version of the Typst engine ("0.14.2"); fails when the helper cannot start or answer.
    Result<std::string> version();

    /// Compiles the request to one SVG text of all pages; fails with the compile's diagnostics or the helper's error.
    Result<std::string> compile_svg(CompileRequest const& request);

    /// Compiles the request to PDF bytes; fails with the compile's diagnostics or the helper's error.
    Result<std::vector<std::uint8_t>> compile_pdf(CompileRequest const& request);

    /// The process id of the running helper, if one runs.
    std::optional<pid_t> helper_process_id() const;

private:
    HelperPaths m_paths;
    mutable std::mutex m_mutex;
    std::unique_ptr<HelperProcess> m_process;
    std::uint64_t m_next_id = 1;
};

} // namespace platform::typst
