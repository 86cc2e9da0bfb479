#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct re_pattern_buffer; // Oniguruma's compiled pattern

namespace platform::highlight::detail {

/// Every group's span of a match as byte offsets, -1 for both ends of a group that did not take part.
using Spans = std::vector<std::pair<long, long>>;

/// A pattern compiled by Oniguruma exactly as the highlighter compiles it, searched directly: what a translated
/// pattern is compared with. Kept apart from the tests themselves because the engine's header and the C library's
/// <regex.h>, which GoogleTest includes, both define `struct re_registers`.
class OnigurumaReference {
public:
    explicit OnigurumaReference(std::string const& pattern);
    /// `pattern` compiled as the highlighter compiles it for ASCII text alone (`ascii`) or any text.
    OnigurumaReference(std::string const& pattern, bool ascii);
    /// A pattern the highlighter compiled, which this then owns.
    explicit OnigurumaReference(re_pattern_buffer* regex);
    OnigurumaReference(OnigurumaReference const&) = delete;
    OnigurumaReference& operator=(OnigurumaReference const&) = delete;
    ~OnigurumaReference();

    bool compiled() const;
    /// The first match at or after `start`, or nothing.
    std::optional<Spans> search(std::string const& text, std::size_t start);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform::highlight::detail
