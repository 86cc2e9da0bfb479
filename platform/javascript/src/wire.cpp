/*
 * Turns script runs and their outcomes into bytes and back, and moves them over a socket in frames
 * that start with a length. Fields carry no names, so the decoding side must read the same widths
 * in the same order as the encoding side wrote them. Script values are recursive: a kind byte
 * comes first, then a payload that may hold further values. Reading consumes a view from its
 * front, and a failed read travels up as an empty optional until the whole message is refused. A
 * receiver has to keep its buffer between calls, since bytes behind one frame belong to the next.
 */
#include "wire.hpp"

#include <sys/socket.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace platform::javascript::wire {

namespace {

    // Values nest at most this deep; the export stops earlier, so only damaged bytes reach the bound.
    constexpr std::size_t max_depth = Context::max_export_depth + 8;

    // Appends fields to one growing string. Each field written here has a counterpart in Reader,
    // so a change of width or order must be made in both.
    class Writer {
    public:
        // Copies the value's memory as it is, so both ends must share byte order and type layout.
        // On a little-endian machine the std::int32_t 1 becomes the bytes 01 00 00 00.
        template<typename T> void number(T value)
        {
            static_assert(std::is_trivially_copyable_v<T>);
            char bytes[sizeof(T)];
            std::memcpy(bytes, &value, sizeof(T));
            m_bytes.append(bytes, sizeof(T));
        }

        // Writes a 64-bit byte count and then the raw bytes, so zero bytes and invalid UTF-8 pass
        // unchanged. "ab" takes 8 + 2 = 10 bytes.
        void text(std::string_view value)
        {
            number<std::uint64_t>(value.size());
            m_bytes.append(value);
        }

        // The kind goes first because the reader picks its branch by it. The visit then selects
        // the payload overload for the alternative held, and arrays, objects and maps come back
        // here for their children.
        void value(ScriptValue const& value)
        {
            number<std::uint8_t>(static_cast<std::uint8_t>(value.kind()));
            std::visit([this](auto const& alternative) { payload(alternative); }, value.variant());
        }

        // Keeps the entries in their order and does not merge equal keys.
        void entries(std::vector<Entry> const& entries)
        {
            number<std::uint64_t>(entries.size());
            for (auto const& entry : entries) {
                text(entry.key);
                value(entry.value);
            }
        }

        void error(Error const& error)
        {
            number<std::uint8_t>(static_cast<std::uint8_t>(error.kind));
            text(error.name);
            text(error.message);
            // The flag and the number are both written even without a line, as 0 and 0, so the
            // reader can take the same fields in either case.
            number<std::uint8_t>(error.line ? 1 : 0);
            number<std::uint32_t>(error.line.value_or(0));
            text(error.stack);
        }

        // Moves the bytes out, so this is the last call on a writer.
        std::string take() { return std::move(m_bytes); }

    private:
        // Undefined and null have no payload; the kind byte alone keeps them apart.
        void payload(Undefined) { }
        void payload(std::nullptr_t) { }
        void payload(bool flag) { number<std::uint8_t>(flag ? 1 : 0); }
        void payload(std::int32_t integer) { number(integer); }
        void payload(double number_value) { number(number_value); }
        void payload(BigInt big) { number(big.value); }
        void payload(std::string const& string) { text(string); }
        // The flag separates Symbol() from Symbol(''), which would both give an empty text. The
        // text follows even when the flag is 0, and the reader counts on that.
        void payload(Symbol const& symbol)
        {
            number<std::uint8_t>(symbol.description ? 1 : 0);
            text(symbol.description.value_or(""));
        }
        // Takes the same form as a string; only the kind byte before it tells the two apart.
        void payload(Bytes const& bytes)
        {
            text(std::string_view(reinterpret_cast<char const*>(bytes.data.data()), bytes.data.size()));
        }
        void payload(Array const& array)
        {
            // This is the number of elements, not of bytes, because elements differ in size.
            number<std::uint64_t>(array.elements.size());
            for (auto const& element : array.elements)
                value(element);
        }
        void payload(Object const& object) { entries(object.properties); }
        void payload(Map const& map) { entries(map.entries); }

        std::string m_bytes;
    };

    // Reads what `Writer` wrote; every read fails softly on bytes that end early or do not fit.
    class Reader {
    public:
        explicit Reader(std::string_view bytes)
            : m_bytes(bytes)
        {
        }

        // Checks the length before it touches the bytes, and consumes nothing on failure. The copy
        // through memcpy is needed because a field can start at any address, aligned for T or not.
        template<typename T> std::optional<T> number()
        {
            if (m_bytes.size() < sizeof(T))
                return std::nullopt;
            T value;
            std::memcpy(&value, m_bytes.data(), sizeof(T));
            m_bytes.remove_prefix(sizeof(T));
            return value;
        }

        std::optional<std::string> text()
        {
            auto const size = number<std::uint64_t>();
            // The length prefix is already consumed here, so the size is compared with the bytes
            // that follow it. This keeps substr and remove_prefix within the view.
            if (!size || *size > m_bytes.size())
                return std::nullopt;
            std::string value(m_bytes.substr(0, *size));
            m_bytes.remove_prefix(*size);
            return value;
        }

        // A count of items that each take at least one byte; more than the bytes left cannot be right.
        std::optional<std::uint64_t> count()
        {
            auto const value = number<std::uint64_t>();
            if (!value || *value > m_bytes.size())
                return std::nullopt;
            return value;
        }

        // Reads one value with all that is nested in it. The outermost value has depth 0 and each
        // level inside adds one, which bounds the recursion whatever the bytes say.
        std::optional<ScriptValue> value(std::size_t depth = 0)
        {
            if (depth > max_depth)
                return std::nullopt;
            auto const tag = number<std::uint8_t>();
            if (!tag)
                return std::nullopt;
            switch (static_cast<ScriptKind>(*tag)) {
            case ScriptKind::Undefined:
                return ScriptValue(Undefined {});
            case ScriptKind::Null:
                return ScriptValue(nullptr);
            case ScriptKind::Boolean:
                return wrap<std::uint8_t>([](std::uint8_t flag) { return ScriptValue(flag != 0); });
            case ScriptKind::Integer:
                return wrap<std::int32_t>([](std::int32_t integer) { return ScriptValue(integer); });
            case ScriptKind::Number:
                return wrap<double>([](double number_value) { return ScriptValue(number_value); });
            case ScriptKind::BigInt:
                return wrap<std::int64_t>([](std::int64_t big) { return ScriptValue(BigInt { big }); });
            case ScriptKind::String: {
                auto string = text();
                return string ? std::optional<ScriptValue>(std::move(*string)) : std::nullopt;
            }
            case ScriptKind::Symbol: {
                // Both fields are read before either is checked, as the writer always puts the
                // text behind the flag. An empty description with the flag set stays a
                // description.
                auto const has_description = number<std::uint8_t>();
                auto description = text();
                if (!has_description || !description)
                    return std::nullopt;
                return ScriptValue(Symbol { *has_description ? std::optional(std::move(*description)) : std::nullopt });
            }
            case ScriptKind::Bytes: {
                auto data = text();
                if (!data)
                    return std::nullopt;
                return ScriptValue(Bytes { std::vector<std::uint8_t>(data->begin(), data->end()) });
            }
            case ScriptKind::Array: {
                auto const size = count();
                if (!size)
                    return std::nullopt;
                Array array;
                // The count was held against the bytes left, so damaged input cannot ask for more
                // elements than it has bytes.
                array.elements.reserve(*size);
                for (std::uint64_t index = 0; index < *size; ++index) {
                    auto element = value(depth + 1);
                    if (!element)
                        return std::nullopt;
                    array.elements.push_back(std::move(*element));
                }
                return ScriptValue(std::move(array));
            }
            case ScriptKind::Object: {
                // The depth is raised here because entries passes it on to its values unchanged.
                // An object in an array at the top is read at depth 1, and its properties at depth
                // 2.
                auto properties = entries(depth + 1);
                return properties ? std::optional<ScriptValue>(Object { std::move(*properties) }) : std::nullopt;
            }
            case ScriptKind::Map: {
                auto map_entries = entries(depth + 1);
                return map_entries ? std::optional<ScriptValue>(Map { std::move(*map_entries) }) : std::nullopt;
            }
            }
            return std::nullopt; // a tag no writer makes
        }

        // Depth 0 is for a request's globals, which sit in no outer value. One entry that fails to
        // read discards the whole list.
        std::optional<std::vector<Entry>> entries(std::size_t depth = 0)
        {
            auto const size = count();
            if (!size)
                return std::nullopt;
            std::vector<Entry> result;
            result.reserve(*size);
            for (std::uint64_t index = 0; index < *size; ++index) {
                auto key = text();
                if (!key)
                    return std::nullopt;
                auto entry_value = value(depth);
                if (!entry_value)
                    return std::nullopt;
                result.push_back(Entry { std::move(*key), std::move(*entry_value) });
            }
            return result;
        }

        // Reads all six fields in the writer's order and checks them together afterwards. A kind
        // above Cancelled is refused before the cast to ErrorKind.
        std::optional<Error> error()
        {
            auto const kind = number<std::uint8_t>();
            auto name = text();
            auto message = text();
            auto const has_line = number<std::uint8_t>();
            auto const line = number<std::uint32_t>();
            auto stack = text();
            if (!kind || *kind > static_cast<std::uint8_t>(ErrorKind::Cancelled) || !name || !message || !has_line
                || !line || !stack)
                return std::nullopt;
            return Error { static_cast<ErrorKind>(*kind), std::move(*name), std::move(*message),
                *has_line ? std::optional<unsigned>(*line) : std::nullopt, std::move(*stack) };
        }

        // Lets a decoder refuse a message with bytes left over, which would mean that the two ends
        // disagree on its form.
        bool at_end() const { return m_bytes.empty(); }

    private:
        // Reads a T of fixed size and passes it to `make`, or hands on the failure without calling
        // it.
        template<typename T, typename Make> std::optional<ScriptValue> wrap(Make make)
        {
            auto const read = number<T>();
            return read ? std::optional<ScriptValue>(make(*read)) : std::nullopt;
        }

        // Only a view, so the caller's bytes must outlive the reader. Text is copied out, and
        // results stay valid afterwards.
        std::string_view m_bytes;
    };

} // namespace

// The order is code, globals, time limit in milliseconds, memory limit in bytes; decode_request
// reads just this sequence.
std::string encode_request(Request const& request)
{
    Writer writer;
    writer.text(request.code);
    writer.entries(request.globals);
    writer.number<std::int64_t>(request.time_limit.count());
    writer.number<std::uint64_t>(request.memory_limit);
    return writer.take();
}

std::optional<Request> decode_request(std::string_view bytes)
{
    Reader reader(bytes);
    auto code = reader.text();
    auto globals = reader.entries();
    auto const time_limit = reader.number<std::int64_t>();
    auto const memory_limit = reader.number<std::uint64_t>();
    // One check at the end is enough: every failed read left its own optional empty, and a request
    // is built only when all are filled.
    if (!code || !globals || !time_limit || !memory_limit || !reader.at_end())
        return std::nullopt;
    return Request { std::move(*code), std::move(*globals), std::chrono::milliseconds(*time_limit),
        static_cast<std::size_t>(*memory_limit) };
}

// Writes the console messages ahead of the evaluation, and a flag before the outcome: 1 for a
// value, 0 for an error. decode_answer chooses its reader by that flag.
std::string encode_answer(Answer const& answer)
{
    Writer writer;
    writer.number<std::uint8_t>(answer.ran ? 1 : 0);
    writer.number<std::uint64_t>(answer.console.size());
    for (auto const& message : answer.console) {
        writer.number<std::uint8_t>(static_cast<std::uint8_t>(message.level));
        writer.text(message.text);
    }
    writer.number<std::uint8_t>(answer.evaluation.completed ? 1 : 0);
    // Raw ticks of the steady clock, which mean something only to a process on the same machine.
    writer.number<std::int64_t>(answer.evaluation.finished_at.time_since_epoch().count());
    if (answer.evaluation.value.is_error()) {
        writer.number<std::uint8_t>(0);
        writer.error(answer.evaluation.value.error());
    } else {
        writer.number<std::uint8_t>(1);
        writer.value(answer.evaluation.value.value());
    }
    return writer.take();
}

std::optional<Answer> decode_answer(std::string_view bytes)
{
    Reader reader(bytes);
    auto const ran = reader.number<std::uint8_t>();
    auto const console_count = reader.count();
    // Checked at once because the loop below needs the count; the other leading fields can wait
    // until after it.
    if (!console_count)
        return std::nullopt;
    std::vector<ConsoleMessage> console;
    for (std::uint64_t index = 0; index < *console_count; ++index) {
        auto const level = reader.number<std::uint8_t>();
        auto text = reader.text();
        // The level is bounded before the cast, so a byte above ConsoleLevel::Error rejects the
        // answer.
        if (!level || *level > static_cast<std::uint8_t>(ConsoleLevel::Error) || !text)
            return std::nullopt;
        console.push_back(ConsoleMessage { static_cast<ConsoleLevel>(*level), std::move(*text) });
    }
    auto const completed = reader.number<std::uint8_t>();
    auto const finished_at = reader.number<std::int64_t>();
    auto const has_value = reader.number<std::uint8_t>();
    if (!ran || !completed || !finished_at || !has_value)
        return std::nullopt;
    Answer answer;
    answer.ran = *ran != 0;
    answer.console = std::move(console);
    answer.evaluation.completed = *completed != 0;
    // The monotonic clock is the same in every process of the machine.
    answer.evaluation.finished_at
        = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(*finished_at));
    if (*has_value != 0) {
        auto value = reader.value();
        if (!value)
            return std::nullopt;
        answer.evaluation.value = std::move(*value);
    } else {
        auto error = reader.error();
        if (!error)
            return std::nullopt;
        answer.evaluation.value = std::move(*error);
    }
    if (!reader.at_end())
        return std::nullopt;
    return answer;
}

bool write_frame(int socket, std::string_view payload)
{
    Writer writer;
    // The writer's text form, a 64-bit length and then the bytes, is the frame itself; take_frame
    // relies on it.
    writer.text(payload);
    auto const frame = writer.take();
    std::size_t written = 0;
    while (written < frame.size()) {
        // A send may take only part of the frame, so the loop goes on from `written`. If 6 of 10
        // bytes went out, the next call starts at offset 6 with 4 left. MSG_NOSIGNAL turns a
        // closed peer into an error return instead of a SIGPIPE that would end the process.
        ssize_t const sent = send(socket, frame.data() + written, frame.size() - written, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        written += static_cast<std::size_t>(sent);
    }
    return true;
}

std::optional<std::string> take_frame(std::string& buffer)
{
    std::uint64_t size = 0;
    if (buffer.size() < sizeof size)
        return std::nullopt;
    std::memcpy(&size, buffer.data(), sizeof size);
    // Subtracting from the buffer's size is sound after the check above, while adding 8 to a huge
    // `size` could wrap round and pass. An incomplete frame leaves the buffer untouched.
    if (buffer.size() - sizeof size < size)
        return std::nullopt;
    std::string payload = buffer.substr(sizeof size, size);
    // Removes the length and the payload only; what follows is the start of the next frame.
    buffer.erase(0, sizeof size + size);
    return payload;
}

std::optional<std::string> read_frame(int socket, std::string& buffer)
{
    while (true) {
        // Looks in the buffer before receiving, since an earlier call may have read more than one
        // frame. Waiting first could block on a peer that has nothing more to send.
        if (auto frame = take_frame(buffer))
            return frame;
        char chunk[65536];
        ssize_t const received = recv(socket, chunk, sizeof chunk, 0);
        if (received < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed the socket, and a negative result is an error other than an
        // interrupted call. Both end the wait, even with part of a frame in the buffer.
        if (received <= 0)
            return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(received));
    }
}

} // namespace platform::javascript::wire
