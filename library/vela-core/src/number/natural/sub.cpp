/*
 * Subtracts naturals and reports an overflow error when the result would be negative. Two small
 * values are compared and subtracted directly; otherwise the left side becomes a limb buffer that
 * is overwritten with the difference, then normalized.
 */
#include "number/natural/limbs.hpp"
#include "number/natural/natural_detail.hpp"

#include <utility>
#include <vela_core/number/natural.hpp>

namespace vela_core::number::natural {

bool sub_limbs(std::vector<Limb>& minuend, std::span<Limb const> subtrahend)
{
    // Extra zero limbs at the top of the subtrahend do not make it larger.
    std::size_t length = subtrahend.size();
    while (length > minuend.size() && subtrahend[length - 1] == 0)
        --length;
    if (length > minuend.size())
        return false;
    // The borrow runs on through the limbs above: {0, 1} less {1} gives {2^64 - 1, 0}. One left at
    // the top means the subtrahend was larger, and the minuend then holds a wrapped value.
    Limb const borrow = BinaryRadix::sub_n(minuend.data(), minuend.data(), subtrahend.data(), length);
    return BinaryRadix::sub_1(minuend.data() + length, minuend.size() - length, borrow) == 0;
}

Outcome<Natural> Natural::sub(Natural left, Natural const& right)
{
    if (left.is_small() && right.is_small()) {
        if (right.small_value() > left.small_value())
            return NumberError { overflow_message };
        return Natural(left.small_value() - right.small_value());
    }
    std::vector<Limb> minuend
        = left.is_small() ? small_to_limbs(left.small_value()) : std::move(*std::get_if<1>(&left.m_value));
    // Must outlive the span below, which points into it when right is small.
    std::vector<Limb> const subtrahend_storage
        = right.is_small() ? small_to_limbs(right.small_value()) : std::vector<Limb> {};
    std::span<Limb const> const subtrahend
        = right.is_small() ? std::span<Limb const>(subtrahend_storage) : right.limbs();
    if (!sub_limbs(minuend, subtrahend))
        return NumberError { overflow_message };
    return normalized(std::move(minuend));
}

} // namespace vela_core::number::natural
