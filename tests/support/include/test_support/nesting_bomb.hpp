#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace test_support {

/// One megabyte: the size of the nesting bombs every reader of outside input is tested with.
inline constexpr std::size_t bomb_bytes = 1 << 20;

/// `open` repeated, then `inner`, then `close` repeated as often, with as many levels as fit in `bytes` (at least
/// one): the text that makes a reader which recurses once per level run out of stack.
inline std::string nesting_bomb(
    std::string_view open, std::string_view inner, std::string_view close, std::size_t bytes = bomb_bytes)
{
    auto const level = open.size() + close.size();
    auto const levels = bytes > inner.size() + level ? (bytes - inner.size()) / level : 1;
    std::string text;
    text.reserve(levels * level + inner.size());
    for (std::size_t i = 0; i < levels; ++i)
        text += open;
    text += inner;
    for (std::size_t i = 0; i < levels; ++i)
        text += close;
    return text;
}

/// `open` and `close` around `inner`, `levels` times: a document nested exactly that deep.
inline std::string nested(std::string_view open, std::string_view inner, std::string_view close, std::size_t levels)
{
    return nesting_bomb(open, inner, close, levels * (open.size() + close.size()) + inner.size());
}

} // namespace test_support
