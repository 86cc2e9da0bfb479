#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_core/json/forward.hpp>

#include <cstdint>

namespace vela_notebook::chat {

/// The tokens one or more chat exchanges cost: the request's, the answer's and their total.
struct TokenStats {
    std::uint64_t input_tokens { 0 };
    std::uint64_t output_tokens { 0 };
    std::uint64_t total_tokens { 0 };

    /// A dict with `input_tokens`, `output_tokens` and `total_tokens`, each an integer or, above the largest signed
    /// 64-bit integer, its decimal text. Never fails.
    [[nodiscard]] value::Dict to_dict() const;

    /// Adds `other` field by field; a sum past the largest 64-bit count stays at that count.
    TokenStats& operator+=(TokenStats const& other);

    friend bool operator==(TokenStats const&, TokenStats const&) = default;
};

/// The sum of two counts, held at the largest 64-bit count instead of wrapping.
[[nodiscard]] std::uint64_t saturating_add(std::uint64_t left, std::uint64_t right);

/// The token keys a service's JSON answer reports: `input_tokens` from "/usage/prompt_tokens" (else
/// "/usage/input_tokens"), `output_tokens` from "/usage/completion_tokens" (else "/usage/output_tokens"),
/// `total_tokens` from "/usage/total_tokens", else the sum of the other two when both are there. A count must be a
/// JSON integer from 0 to 2^64 - 1; a first member holding anything else leaves its key out. Never fails.
[[nodiscard]] value::Dict token_stats_from_response(tarn_core::json::Value const& answer);

/// The counts of an answer dict: `input_tokens` and `output_tokens` must be integers that are not negative (else
/// "invalid number of input tokens" or "invalid number of output tokens"); `total_tokens` is taken when it is one
/// too, else the (saturated) sum of the other two.
[[nodiscard]] Result<TokenStats> parse_token_stats(value::Dict answer);

/// The counts of a stored JSON form: a map with the members `input_tokens`, `output_tokens` and `total_tokens`
/// (each an unsigned 64-bit integer; other members ignored) or an array of exactly those three counts. Fails with
/// "missing field `<name>`", "invalid length <n>, expected struct TokenStats with 3 elements", "invalid length <n>,
/// expected fewer elements in array" or "invalid type: ..., expected ...".
[[nodiscard]] Result<TokenStats> token_stats_from_json(tarn_core::json::Value const& json);

} // namespace vela_notebook::chat
