// Runs JavaScript cells for the desktop process, one script at a time, each in a fresh context, made ahead of its
// request. It reads framed requests from descriptor 3 and writes one framed answer per request back (see
// src/wire.hpp); its standard output and error are the console's. Before each run it bounds its data segment to what
// it holds plus the run's memory limit, so an allocation past the limit fails inside this process and ends it, never
// the parent. The answer leaves as soon as the script has ended and its value is exported; the jobs the script queued
// run after it, and the helper ends itself when they outlive their allowance. End of input ends it. Its exit codes
// are `wire::HelperExit`; any other end by a signal is a fault of its own.
#include "limit_error.hpp"
#include "wire.hpp"

#include <platform/javascript/context.hpp>

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

// Present in a sanitized build only: the sanitizer hands each report to the first callback, and calls the second
// before it ends the process.
extern "C" void __asan_set_error_report_callback(void (*callback)(char const*)) __attribute__((weak));
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

using namespace platform::javascript;

constexpr int channel = 3;
// A helper whose data segment grew this much beyond its start ends after its run, rather than carry the growth into
// later runs.
constexpr std::size_t retirement_growth = std::size_t { 256 } << 20;
// How long the jobs a script queued may run after its answer before the helper ends rather than wait for them.
constexpr std::chrono::milliseconds job_allowance { 20 };

[[noreturn]] void end(wire::HelperExit code)
{
    _exit(static_cast<int>(code));
}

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

// Whether the data segment is within this much of its limit: an allocator that fails there met the run's limit.
constexpr std::size_t full_margin = std::size_t { 16 } << 20;

// Whether the data segment is full, read with calls that are safe inside a signal handler.
bool data_segment_full()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    int const file = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char text[8192];
    std::size_t size = 0;
    ssize_t got = 0;
    while (size + 1 < sizeof text && (got = read(file, text + size, sizeof text - 1 - size)) > 0)
        size += static_cast<std::size_t>(got);
    close(file);
    text[size] = '\0';
    char const* const line = std::strstr(text, "VmData:");
    if (!line)
        return false;
    char const* digit = line + 7;
    while (*digit == ' ' || *digit == '\t')
        ++digit;
    std::size_t kibibytes = 0;
    for (; *digit >= '0' && *digit <= '9'; ++digit)
        kibibytes = kibibytes * 10 + static_cast<std::size_t>(*digit - '0');
    return kibibytes * 1024 + full_margin >= limit.rlim_cur;
}

// The engine's allocator stops the process on an allocation it cannot serve with a trapping instruction at the start
// of this function; a trap there is the memory limit.
std::uintptr_t out_of_memory_panic = 0;
constexpr std::uintptr_t panic_extent = 64;

void on_fault(int signal, siginfo_t* info, void*)
{
    auto const address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    bool const panic = out_of_memory_panic != 0 && (signal == SIGILL || signal == SIGTRAP)
        && address >= out_of_memory_panic && address < out_of_memory_panic + panic_extent;
    if (panic || data_segment_full())
        end(wire::HelperExit::MemoryLimit);
    // Any other fault ends the process by its signal, as it would have without this handler.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void on_sanitizer_report(char const* report)
{
    if (std::strstr(report, "out-of-memory") || std::strstr(report, "allocation-size-too-big"))
        end(wire::HelperExit::MemoryLimit);
}

// The sanitizer may fail to allocate for its own report at the limit, before the report reaches its callback.
void on_sanitizer_death()
{
    if (data_segment_full())
        end(wire::HelperExit::MemoryLimit);
}

void on_job_allowance_past(int)
{
    end(wire::HelperExit::EndedBetweenRuns);
}

void watch_endings()
{
    out_of_memory_panic = reinterpret_cast<std::uintptr_t>(dlsym(RTLD_DEFAULT, "pas_panic_on_out_of_memory_error"));
    if (__asan_set_error_report_callback && __sanitizer_set_death_callback) {
        // The sanitizer reports faults of its own; it is asked whether one was an allocation it refused.
        __asan_set_error_report_callback(on_sanitizer_report);
        __sanitizer_set_death_callback(on_sanitizer_death);
    }
    struct sigaction fault { };
    fault.sa_sigaction = on_fault;
    fault.sa_flags = SA_SIGINFO;
    sigemptyset(&fault.sa_mask);
    for (int const signal : { SIGILL, SIGTRAP })
        sigaction(signal, &fault, nullptr);
    // The sanitizer's own handler serves these in a sanitized build.
    if (!__asan_set_error_report_callback) {
        for (int const signal : { SIGSEGV, SIGBUS })
            sigaction(signal, &fault, nullptr);
    }
    struct sigaction alarm { };
    alarm.sa_handler = on_job_allowance_past;
    sigemptyset(&alarm.sa_mask);
    sigaction(SIGALRM, &alarm, nullptr);
}

// Starts (or, with zero, stops) the clock after which the queued jobs of the last run end the helper.
void set_job_clock(std::chrono::microseconds allowance)
{
    itimerval timer {};
    timer.it_value.tv_sec = static_cast<time_t>(allowance.count() / 1000000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(allowance.count() % 1000000);
    setitimer(ITIMER_REAL, &timer, nullptr);
}

// The answer of the context at work, which its console writes into.
wire::Answer* console_answer = nullptr;

// A context for the next run, made while no request waits: a run then pays only for its script. Its console writes
// into the answer of the run it serves.
Result<Context> next_context()
{
    ContextOptions options;
    options.shared_engine = true;
    options.console = [](ConsoleLevel level, std::string_view text) {
        if (console_answer)
            console_answer->console.push_back(wire::ConsoleMessage { level, std::string(text) });
    };
    return Context::create(std::move(options));
}

void send(wire::Answer const& answer)
{
    if (!wire::write_frame(channel, wire::encode_answer(answer)))
        end(wire::HelperExit::AnswerUnwritten);
}

// Runs the request and sends its answer, as soon as the script has ended; the queued jobs run after it, under the
// job clock.
void serve(wire::Request request, Result<Context>& created, std::size_t run_start_bytes)
{
    wire::Answer answer;
    if (created.is_error()) {
        answer.evaluation.value = created.error();
        send(answer);
        return;
    }
    auto& context = created.value();
    context.set_limits(request.time_limit, request.memory_limit);
    console_answer = &answer;
    for (auto const& global : request.globals) {
        auto defined = context.define_global(global.key, global.value);
        if (defined.is_error()) {
            console_answer = nullptr;
            answer.evaluation.value = defined.release_error();
            send(answer);
            return;
        }
    }
    answer.ran = true;
    auto const ended = [&](Evaluation& evaluation) {
        console_answer = nullptr;
        answer.evaluation = std::move(evaluation);
        auto const& value = answer.evaluation.value;
        if (value.is_error() && is_out_of_memory_at_the_limit(value.error(), run_start_bytes, request.memory_limit))
            answer.evaluation.value = memory_limit_error(request.memory_limit);
        send(answer);
        // The parent, woken by the answer, often waits for this processor; the jobs and the next context can wait.
        sched_yield();
        set_job_clock(job_allowance);
    };
    context.evaluate(request.code, ended);
    set_job_clock(std::chrono::microseconds(0));
}

} // namespace

int main()
{
    watch_endings();
    // The engine reserves its process-wide regions (executable memory, the caged heaps) when the first context is
    // made; made here, before any limit, they count as what the helper holds, and only the runs' own growth counts.
    std::optional<Result<Context>> prepared(next_context());
    if (prepared->is_error())
        end(wire::HelperExit::NoEngine);
    auto const start_bytes = data_segment_bytes();
    std::string buffer;
    while (true) {
        // Read while no request waits, as nothing changes the data segment until the request comes.
        auto const held = data_segment_bytes();
        auto frame = wire::read_frame(channel, buffer);
        if (!frame)
            break;
        auto request = wire::decode_request(*frame);
        if (!request)
            end(wire::HelperExit::UnreadableRequest);
        limit_data_segment(held, request->memory_limit);
        {
            auto used = std::move(*prepared);
            prepared.reset();
            serve(std::move(*request), used, held);
            // The used context goes after the answer, while the parent takes it.
        }
        if (data_segment_bytes() > start_bytes + retirement_growth)
            end(wire::HelperExit::EndedBetweenRuns);
        prepared.emplace(next_context());
    }
    return 0;
}
