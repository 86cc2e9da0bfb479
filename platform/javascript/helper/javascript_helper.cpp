// Runs JavaScript cells for the desktop process, one script at a time, each in a fresh context, made ahead of its
// request. It reads framed
// requests from descriptor 3 and writes one framed answer per request back (see src/wire.hpp); its standard output
// and error are the console's. Before each run it bounds its data segment to what it holds plus the run's memory
// limit, so an allocation past the limit fails inside this process and ends it, never the parent. End of input ends
// it. Exit codes: 2 for a request it cannot read, 3 when the engine cannot start, 4 when the answer cannot be written;
// an allocation past the limit ends it by a signal (or, in a sanitized build, with the sanitizer's exit code 1).
#include "limit_error.hpp"
#include "wire.hpp"

#include <platform/javascript/context.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace {

using namespace platform::javascript;

constexpr int channel = 3;
// A helper whose data segment grew this much beyond its start retires after its answer, rather than carry the
// growth into later runs.
constexpr std::size_t retirement_growth = std::size_t { 256 } << 20;

std::size_t data_segment_bytes()
{
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (!file)
        return 0;
    char line[256];
    std::size_t kibibytes = 0;
    while (std::fgets(line, sizeof line, file)) {
        if (std::sscanf(line, "VmData: %zu kB", &kibibytes) == 1)
            break;
    }
    std::fclose(file);
    return kibibytes * 1024;
}

void limit_data_segment(std::size_t held, std::size_t memory_limit)
{
    rlimit limit {};
    if (getrlimit(RLIMIT_DATA, &limit) != 0)
        return;
    auto const wanted = static_cast<rlim_t>(held + memory_limit);
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_DATA, &limit);
}

// The engine reports some failed allocations as a RangeError rather than ending the process; one that comes while
// the run holds nearly all it may is the limit, and is reported as such.
bool is_out_of_memory_at_the_limit(Error const& error, std::size_t run_start_bytes, std::size_t memory_limit)
{
    if (error.kind != ErrorKind::Exception || error.name != "RangeError" || error.message != "Out of memory")
        return false;
    auto const held = data_segment_bytes();
    return held > run_start_bytes && held - run_start_bytes >= memory_limit / 10 * 9;
}

// The answer the console of the context at work writes into.
wire::Answer* console_answer = nullptr;

// A context for the next run, made while no request waits: a run then pays only for its script. Its console writes
// into the answer of the run it serves.
Result<Context> next_context()
{
    ContextOptions options;
    options.console = [](ConsoleLevel level, std::string_view text) {
        if (console_answer)
            console_answer->console.push_back(wire::ConsoleMessage { level, std::string(text) });
    };
    return Context::create(std::move(options));
}

wire::Answer run(wire::Request request, Result<Context>& created, std::size_t run_start_bytes)
{
    wire::Answer answer;
    if (created.is_error()) {
        answer.evaluation.value = created.error();
        return answer;
    }
    auto& context = created.value();
    context.set_limits(request.time_limit, request.memory_limit);
    console_answer = &answer;
    for (auto const& global : request.globals) {
        auto defined = context.define_global(global.key, global.value);
        if (defined.is_error()) {
            answer.evaluation.value = defined.release_error();
            console_answer = nullptr;
            return answer;
        }
    }
    answer.ran = true;
    answer.evaluation = context.evaluate(request.code);
    console_answer = nullptr;
    auto const& value = answer.evaluation.value;
    if (value.is_error() && is_out_of_memory_at_the_limit(value.error(), run_start_bytes, request.memory_limit)) {
        answer.evaluation.value = memory_limit_error(request.memory_limit);
    }
    return answer;
}

} // namespace

int main()
{
    // The engine reserves its process-wide regions (executable memory, the caged heaps) when the first context is
    // made; made here, before any limit, they count as what the helper holds, and only the runs' own growth counts.
    std::optional<Result<Context>> prepared(next_context());
    if (prepared->is_error())
        return 3;
    auto const start_bytes = data_segment_bytes();
    std::string buffer;
    while (auto frame = wire::read_frame(channel, buffer)) {
        auto request = wire::decode_request(*frame);
        if (!request)
            return 2;
        auto const held = data_segment_bytes();
        limit_data_segment(held, request->memory_limit);
        {
            auto used = std::move(*prepared);
            prepared.reset();
            auto answer = run(std::move(*request), used, held);
            answer.retiring = data_segment_bytes() > start_bytes + retirement_growth;
            if (!wire::write_frame(channel, wire::encode_answer(answer)))
                return 4;
            if (answer.retiring)
                return 0;
            // The used context goes after the answer, while the parent takes it.
        }
        prepared.emplace(next_context());
    }
    return 0;
}
