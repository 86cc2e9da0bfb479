#include "platform/typst/compiler.hpp"

#include "helper_process.hpp"

#include <platform/base/json/member.hpp>
#include <platform/base/json/parse.hpp>
#include <platform/base/json/write.hpp>
#include <platform/base/text/base64.hpp>

#include <algorithm>
#include <cstddef>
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

    // The most SVGs kept, and the most bytes they take together: a few open documents of many pages each. The SVG
    // of the last compile is kept whatever its size.
    constexpr std::size_t max_kept_svgs = 16;
    constexpr std::size_t max_kept_svg_bytes = std::size_t { 64 } << 20;

    // How many characters `a` and `b` share at their start and at their end, none counted twice.
    std::size_t shared_length(std::string_view a, std::string_view b)
    {
        auto const limit = std::min(a.size(), b.size());
        auto const prefix
            = static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + limit, b.begin()).first - a.begin());
        std::size_t suffix = 0;
        while (suffix < limit - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
            ++suffix;
        return prefix + suffix;
    }

    // The kept SVG a compile of `source` is sent against.
    struct Base {
        std::size_t index = 0;
        // Taken for an earlier version of the same document, which the new SVG then replaces: the two sources share
        // at least half of the longer one.
        bool replaced = false;
    };

    // The kept SVG whose source shares the most with `source`, the latest of equals; none when nothing is kept.
    template<typename Kept> std::optional<Base> base_for(std::vector<Kept> const& kept, std::string_view source)
    {
        std::optional<Base> base;
        std::size_t best = 0;
        for (std::size_t index = 0; index < kept.size(); ++index) {
            auto const shared = shared_length(kept[index].source, source);
            if (!base || shared >= best) {
                base = Base { index, 2 * shared >= std::max(kept[index].source.size(), source.size()) };
                best = shared;
            }
        }
        return base;
    }

    // What an SVG compile tells the helper beyond the request: the number of the document it is a version of, the
    // kept SVG the answer may give only the changes against, and the SVGs the helper keeps besides the new one (it
    // drops any other).
    struct SvgContext {
        std::uint64_t document = 0;
        std::optional<std::uint64_t> base;
        std::vector<std::uint64_t> keep;
    };

    std::string compile_request_json(
        std::uint64_t id, char const* format, CompileRequest const& request, SvgContext const* svg = nullptr)
    {
        std::string text = "{\"id\":" + std::to_string(id) + ",\"op\":\"compile\",\"format\":\"" + format
            + "\",\"source\":" + quote(request.main_source);
        if (svg) {
            text += ",\"document\":" + std::to_string(svg->document);
            if (svg->base)
                text += ",\"base\":" + std::to_string(*svg->base);
            text += ",\"keep\":[";
            char const* separator = "";
            for (auto const kept : svg->keep) {
                text += separator;
                text += std::to_string(kept);
                separator = ",";
            }
            text += "]";
        }
        if (request.root)
            text += ",\"root\":" + quote(request.root->string());
        if (request.main_path)
            text += ",\"main\":" + quote(*request.main_path);
        if (!request.inputs.empty()) {
            text += ",\"inputs\":{";
            char const* separator = "";
            for (auto const& [key, value] : request.inputs) {
                text += separator;
                text += quote(key) + ":" + quote(value);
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
                text += separator;
                text += quote(name) + ":" + quote(folder.string());
                separator = ",";
            }
            text += "}";
        }
        text += "}";
        return text;
    }

    std::optional<std::size_t> count_of(json::Value const* value)
    {
        if (!value || !value->is_number())
            return std::nullopt;
        auto const number = value->as_number().to_double();
        if (!(number >= 1 && number < 1e15))
            return std::nullopt;
        return static_cast<std::size_t>(number);
    }

    std::optional<Location> location_of(json::Value const* value)
    {
        if (!value || !value->is_map())
            return std::nullopt;
        auto const& map = value->as_map();
        auto const* path = map.find("path");
        auto const* main = map.find("main");
        auto const line = count_of(map.find("line"));
        auto const column = count_of(map.find("column"));
        if (!path || !path->is_string() || !line || !column)
            return std::nullopt;
        return Location { path->as_string(), main && main->is_bool() && main->as_bool(), *line, *column };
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
            if (auto const* hints = json::member(answer, "hints"); hints && hints->is_array()) {
                for (auto const& hint : hints->as_array()) {
                    if (hint.is_string())
                        error.hints.push_back(hint.as_string());
                }
            }
            error.location = location_of(json::member(answer, "location"));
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
                    { paths.script.string(), paths.npm_modules_dir.string() }, paths.environment, paths.memory_limit);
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
            if (acknowledged && process->aborted()) {
                process.reset();
                return Error { ErrorKind::OutOfMemory,
                    "the compile used more than " + std::to_string(paths.memory_limit >> 20)
                        + " MiB of memory and was stopped" };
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
    auto const base = base_for(m_kept_svgs, request.main_source);
    SvgContext context;
    context.document = base && base->replaced ? m_kept_svgs[base->index].document : m_next_document++;
    if (base)
        context.base = m_kept_svgs[base->index].id;
    for (std::size_t index = 0; index < m_kept_svgs.size(); ++index) {
        if (!base || !base->replaced || base->index != index)
            context.keep.push_back(m_kept_svgs[index].id);
    }
    auto answer
        = exchange(m_paths, m_process, id, compile_request_json(id, "svg", request, &context), Resend::No, limits);
    if (answer.is_error())
        return answer.release_error();
    auto svg = json::member(answer.value(), "svg_middle") != nullptr
        ? changed_svg(answer.value(), base ? &m_kept_svgs[base->index].svg : nullptr)
        : answer_text(answer.value(), "svg");
    if (svg.is_error())
        return svg.release_error();
    if (base && base->replaced)
        m_kept_svgs.erase(m_kept_svgs.begin() + static_cast<std::ptrdiff_t>(base->index));
    m_kept_svgs.push_back(KeptSvg { id, context.document, request.main_source, svg.value() });
    // The least recently made go first; the helper drops them on the next request.
    std::size_t bytes = 0;
    for (auto const& kept : m_kept_svgs)
        bytes += kept.svg.size();
    while (m_kept_svgs.size() > max_kept_svgs || (m_kept_svgs.size() > 1 && bytes > max_kept_svg_bytes)) {
        bytes -= m_kept_svgs.front().svg.size();
        m_kept_svgs.erase(m_kept_svgs.begin());
    }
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
