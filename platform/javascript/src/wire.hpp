#pragma once

// The byte form in which a script run travels to the helper process and its outcome comes back. Binary rather than
// text, so that every script value crosses exactly: undefined apart from null, NaN, infinities and -0, bytes, and
// text that is not valid UTF-8.

#include <platform/javascript/context.hpp>
#include <platform/javascript/script_value.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::javascript::wire {

/// One run as the helper receives it.
struct Request {
    std::string code;
    std::vector<Entry> globals;
    std::chrono::milliseconds time_limit { 0 };
    std::size_t memory_limit { 0 };
};

/// What one run gave: `ran` is false when a global could not be defined (the script did not run, `evaluation`
/// holds that error).
/// One console message of a run.
struct ConsoleMessage {
    ConsoleLevel level { ConsoleLevel::Log };
    std::string text;
};

struct Answer {
    bool ran { false };
    Evaluation evaluation;
    /// The run's console messages in the order they were written.
    std::vector<ConsoleMessage> console;
};

/// How a helper process ends when it does not end at the end of its input (0) or by a signal.
enum class HelperExit : int {
    /// A request it could not read.
    UnreadableRequest = 2,
    /// The engine could not start.
    NoEngine = 3,
    /// The answer could not be written.
    AnswerUnwritten = 4,
    /// The run needed more memory than its limit: the engine's or the sanitizer's allocator refused it.
    MemoryLimit = 5,
    /// It ended after an answer, before it read another request: the jobs its last run queued outlived their
    /// allowance, or its data segment had grown more than it carries into later runs.
    EndedBetweenRuns = 6,
};

std::string encode_request(Request const& request);
std::optional<Request> decode_request(std::string_view bytes);

std::string encode_answer(Answer const& answer);
std::optional<Answer> decode_answer(std::string_view bytes);

/// Writes `payload` behind its length to the socket; false when the peer does not take it.
bool write_frame(int socket, std::string_view payload);

/// The payload of a frame the peer has written into `buffer` so far, taken out of it; none while it is incomplete.
std::optional<std::string> take_frame(std::string& buffer);

/// Reads the next frame, waiting as long as it takes; none when the peer closed the socket first.
std::optional<std::string> read_frame(int socket, std::string& buffer);

} // namespace platform::javascript::wire
