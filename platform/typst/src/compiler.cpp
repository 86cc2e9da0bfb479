#include "platform/typst/compiler.hpp"

#include "helper_process.hpp"

#include <platform/base/json/member.hpp>
#include <platform/base/json/parse.hpp>
#include <platform/base/json/write.hpp>
#include <platform/base/text/base64.hpp>

#include <utility>

namespace platform::typst {

namespace {

    namespace json = platform::base::json;

    std::string quote(std::string_view text)
    {
        std::string quoted;
        json::write_string(quoted, text);
        return quoted;
    }

    // As many root folders as the helper keeps compilers for.
    constexpr std::size_t max_last_svgs = 8;

    std::string compile_request_json(std::uint64_t id, char const* format, CompileRequest const& request,
        std::optional<std::uint64_t> base = std::nullopt)
    {
        std::string text = "{\"id\":" + std::to_string(id) + ",\"op\":\"compile\",\"format\":\"" + format
            + "\",\"source\":" + quote(request.main_source);
        if (base)
            text += ",\"base\":" + std::to_string(*base);
        if (request.root)
            text += ",\"root\":" + quote(request.root->string());
        if (!request.inputs.empty()) {
            text += ",\"inputs\":{";
            char const* separator = "";
            for (auto const& [key, value] : request.inputs) {
                text += separator + quote(key) + ":" + quote(value);
                separator = ",";
            }
            text += "}";
        }
        if (!request.files.empty()) {
            text += ",\"files\":[";
            char const* separator = "";
            for (auto const& file : request.files) {
                text += separator;
                text += "{\"path\":" + quote(file.path) + ",\"base64\":\""
                    + platform::base::text::base64_encode(file.content) + "\"}";
                separator = ",";
            }
            text += "]";
        }
        if (!request.mounts.empty()) {
            text += ",\"mounts\":{";
            char const* separator = "";
            for (auto const& [name, folder] : request.mounts) {
                text += separator + quote(name) + ":" + quote(folder.string());
                separator = ",";
            }
            text += "}";
        }
        text += "}";
        return text;
    }

    // The named string of a successful answer, or the answer's error.
    Result<std::string> answer_text(json::Value& answer, std::string_view field)
    {
        auto const* ok = json::member(answer, "ok");
        if (ok == nullptr || !ok->is_bool())
            return Error { "the Typst helper gave an answer without a status" };
        if (!ok->as_bool()) {
            Error error;
            error.message = json::string_member(answer, "error");
            if (auto const* diagnostics = json::member(answer, "diagnostics"); diagnostics && diagnostics->is_array()) {
                for (auto const& diagnostic : diagnostics->as_array()) {
                    if (diagnostic.is_string())
                        error.diagnostics.push_back(diagnostic.as_string());
                }
            }
            if (error.message.empty())
                error.message = "the Typst helper failed without a message";
            return error;
        }
        auto* text = answer.as_map().find(field);
        if (text == nullptr || !text->is_string())
            return Error { "the Typst helper's answer has no " + std::string(field) };
        return std::move(text->as_string()); // a document's SVG may be megabytes
    }

    // Whether a request the helper acknowledged is sent again to a new helper when the old one ends.
    enum class Resend : std::uint8_t {
        // Asking again is harmless (the version).
        Yes,
        // A document the helper started on may be what ended it: the next helper would end the same way.
        No,
    };

    // Whether the answer's "id" is the number `id`.
    bool has_id(json::Value const& answer, std::uint64_t id)
    {
        auto const* answer_id = json::member(answer, "id");
        return answer_id != nullptr && answer_id->is_number() && answer_id->as_number().text() == std::to_string(id);
    }

    bool is_acknowledgement(json::Value const& line, std::uint64_t id)
    {
        return json::bool_member(line, "received") && has_id(line, id);
    }

    // Sends one request and reads its answer. A helper that ended before it acknowledged the request (it died while
    // idle, however long ago) is replaced and the request sent once more; past `limits` the helper is killed.
    Result<json::Value> exchange(HelperPaths const& paths, std::unique_ptr<HelperProcess>& process, std::uint64_t id,
        std::string const& request_json, Resend resend, RequestLimits const& limits)
    {
        Error last_error;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (process && !process->running())
                process.reset();
            if (!process) {
                auto started = HelperProcess::start(paths.node_executable,
                    { paths.script.string(), paths.npm_modules_dir.string() }, paths.environment);
                if (started.is_error())
                    return started.release_error();
                process = started.release_value();
            }
            if (auto failed = process->write_line(request_json)) {
                last_error = std::move(*failed);
                process.reset();
                continue;
            }
            bool acknowledged = false;
            while (true) {
                auto line = process->read_line(limits);
                if (line.is_error()) {
                    last_error = line.release_error();
                    break;
                }
                auto answer = json::parse(line.value());
                if (!answer.is_error() && !acknowledged && is_acknowledgement(answer.value(), id)) {
                    acknowledged = true;
                    continue;
                }
                if (answer.is_error() || !has_id(answer.value(), id)) {
                    // The stream is out of step; a fresh helper is the only way back in step.
                    process.reset();
                    return Error { "the Typst helper gave an unreadable answer: " + line.value().substr(0, 200) };
                }
                return answer.release_value();
            }
            bool const limited = last_error.kind == ErrorKind::TimedOut || last_error.kind == ErrorKind::Cancelled;
            if (limited) {
                // Whatever the helper still does for this request is not wanted: it goes, and the next request
                // starts a fresh one.
                process->kill_now();
                process.reset();
                return last_error;
            }
            process.reset();
            if (acknowledged && resend == Resend::No)
                return Error { ErrorKind::HelperStopped, last_error.message };
        }
        return last_error;
    }

    std::optional<std::size_t> byte_count(json::Value const& answer, std::string_view field)
    {
        auto const* number = json::member(answer, field);
        if (number == nullptr || !number->is_number())
            return std::nullopt;
        auto const text = number->as_number().text();
        if (text.empty() || text.size() > 12)
            return std::nullopt;
        std::size_t count = 0;
        for (char const digit : text) {
            if (digit < '0' || digit > '9')
                return std::nullopt;
            count = count * 10 + static_cast<std::size_t>(digit - '0');
        }
        return count;
    }

    // The SVG of an answer that gives only what changed against `last`, the SVG of its base.
    Result<std::string> changed_svg(json::Value& answer, std::string const* last)
    {
        auto const prefix = byte_count(answer, "svg_prefix");
        auto const suffix = byte_count(answer, "svg_suffix");
        auto middle = answer_text(answer, "svg_middle");
        if (middle.is_error())
            return middle.release_error();
        if (last == nullptr || !prefix || !suffix || *prefix + *suffix > last->size())
            return Error { "the Typst helper's SVG changes do not fit the SVG they change" };
        std::string svg;
        svg.reserve(*prefix + middle.value().size() + *suffix);
        svg.append(*last, 0, *prefix);
        svg.append(middle.value());
        svg.append(*last, last->size() - *suffix, *suffix);
        return svg;
    }

} // namespace

std::filesystem::path helper_script_path(std::filesystem::path const& source_root)
{
    return source_root / "platform" / "typst" / "helper" / "typst-helper.mjs";
}

Compiler::Compiler(HelperPaths paths)
    : m_paths(std::move(paths))
{
}

Compiler::~Compiler() = default;

std::optional<pid_t> Compiler::helper_process_id() const
{
    auto const process_id = m_process_id.load();
    if (process_id == 0)
        return std::nullopt;
    return process_id;
}

std::optional<Error> Compiler::acquire(RequestLimits const& limits)
{
    if (limits.stop.stop_requested())
        return Error { ErrorKind::Cancelled, std::string(cancelled_message) };
    std::unique_lock lock(m_mutex);
    auto const free = [this] { return !m_busy; };
    bool const acquired = limits.deadline ? m_released.wait_until(lock, limits.stop, *limits.deadline, free)
                                          : m_released.wait(lock, limits.stop, free);
    if (acquired) {
        m_busy = true;
        return std::nullopt;
    }
    if (limits.stop.stop_requested())
        return Error { ErrorKind::Cancelled, std::string(cancelled_message) };
    return Error { ErrorKind::TimedOut, std::string(timed_out_message) };
}

void Compiler::release()
{
    m_process_id = m_process ? m_process->process_id() : 0;
    {
        std::scoped_lock const lock(m_mutex);
        m_busy = false;
    }
    m_released.notify_one();
}

namespace {

    // Holds the compiler for one request and lets the next one in when it goes.
    template<typename Release> class Turn {
    public:
        explicit Turn(Release release)
            : m_release(std::move(release))
        {
        }
        ~Turn() { m_release(); }
        Turn(Turn const&) = delete;
        Turn& operator=(Turn const&) = delete;

    private:
        Release m_release;
    };

} // namespace

Result<std::string> Compiler::version(RequestLimits const& limits)
{
    if (auto waited = acquire(limits))
        return std::move(*waited);
    Turn const turn([this] { release(); });
    auto const id = m_next_id++;
    auto answer = exchange(
        m_paths, m_process, id, "{\"id\":" + std::to_string(id) + ",\"op\":\"version\"}", Resend::Yes, limits);
    if (answer.is_error())
        return answer.release_error();
    return answer_text(answer.value(), "version");
}

Result<std::string> Compiler::compile_svg(CompileRequest const& request, RequestLimits const& limits)
{
    if (auto waited = acquire(limits))
        return std::move(*waited);
    Turn const turn([this] { release(); });
    auto const id = m_next_id++;
    auto const key = request.root ? request.root->string() : std::string();
    // Taken out: a failed compile leaves no base, and the next one gets the whole SVG.
    auto last = m_last_svgs.extract(key);
    std::optional<std::uint64_t> base;
    if (!last.empty())
        base = last.mapped().id;
    auto answer = exchange(m_paths, m_process, id, compile_request_json(id, "svg", request, base), Resend::No, limits);
    if (answer.is_error())
        return answer.release_error();
    auto svg = json::member(answer.value(), "svg_middle") != nullptr
        ? changed_svg(answer.value(), last.empty() ? nullptr : &last.mapped().svg)
        : answer_text(answer.value(), "svg");
    if (svg.is_error())
        return svg.release_error();
    // The helper keeps as many; which ones go matters little, as a root without a base gets the whole SVG.
    if (m_last_svgs.size() >= max_last_svgs)
        m_last_svgs.erase(m_last_svgs.begin());
    m_last_svgs.insert_or_assign(key, LastSvg { id, svg.value() });
    return svg;
}

Result<std::vector<std::uint8_t>> Compiler::compile_pdf(CompileRequest const& request, RequestLimits const& limits)
{
    if (auto waited = acquire(limits))
        return std::move(*waited);
    Turn const turn([this] { release(); });
    auto const id = m_next_id++;
    auto answer = exchange(m_paths, m_process, id, compile_request_json(id, "pdf", request), Resend::No, limits);
    if (answer.is_error())
        return answer.release_error();
    auto text = answer_text(answer.value(), "pdf");
    if (text.is_error())
        return text.release_error();
    auto bytes = platform::base::text::base64_decode(text.value());
    if (bytes.is_error())
        return Error { "the Typst helper's PDF is not valid base64" };
    return bytes.release_value();
}

} // namespace platform::typst
