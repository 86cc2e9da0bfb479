#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace platform::reactive::detail {

/// A vector whose first `Inline` elements sit inside it: a node's few children or attributes cost no allocation of
/// their own and lie beside the node that holds them. Past `Inline` elements, they move to memory of `Allocator` (one
/// that holds nothing) as a vector's do.
template<typename T, std::size_t Inline, typename Allocator = std::allocator<T>> class InlineVector {
    static_assert(std::is_empty_v<Allocator>, "an allocator that holds nothing");

public:
    InlineVector() = default;
    InlineVector(InlineVector const& other)
    {
        reserve(other.size());
        for (auto const& element : other)
            push_back(element);
    }
    InlineVector(InlineVector&& other) noexcept
    {
        if (other.on_heap()) {
            m_heap = other.m_heap;
            m_capacity = std::exchange(other.m_capacity, std::uint32_t { Inline });
            m_size = std::exchange(other.m_size, 0U);
            return;
        }
        for (auto& element : other)
            push_back(std::move(element));
        other.clear();
    }
    InlineVector& operator=(InlineVector const& other)
    {
        if (this == &other)
            return *this;
        clear();
        reserve(other.size());
        for (auto const& element : other)
            push_back(element);
        return *this;
    }
    InlineVector& operator=(InlineVector&& other) noexcept
    {
        if (this == &other)
            return *this;
        clear();
        release();
        new (this) InlineVector(std::move(other));
        return *this;
    }
    ~InlineVector()
    {
        clear();
        release();
    }

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    T* begin() { return data(); }
    T* end() { return data() + m_size; }
    T const* begin() const { return data(); }
    T const* end() const { return data() + m_size; }
    T& operator[](std::size_t index)
    {
        assert(index < m_size);
        return data()[index];
    }
    T const& operator[](std::size_t index) const
    {
        assert(index < m_size);
        return data()[index];
    }
    T const& front() const { return (*this)[0]; }
    T const& back() const { return (*this)[m_size - 1]; }
    operator std::span<T const>() const { return { data(), m_size }; }

    void reserve(std::size_t capacity)
    {
        if (capacity <= m_capacity)
            return;
        assert(capacity <= std::numeric_limits<std::uint32_t>::max() && "a count of 32 bits");
        T* moved = Allocator().allocate(capacity);
        T* current = data();
        for (std::size_t i = 0; i < m_size; ++i) {
            new (moved + i) T(std::move(current[i]));
            current[i].~T();
        }
        release();
        m_heap = moved;
        m_capacity = static_cast<std::uint32_t>(capacity);
    }
    void push_back(T element)
    {
        if (m_size == m_capacity)
            reserve(std::size_t { m_capacity } * 2);
        new (data() + m_size) T(std::move(element));
        ++m_size;
    }
    /// Appends copies of `elements`, in their order.
    void append(std::span<T const> elements)
    {
        reserve(m_size + elements.size());
        for (auto const& element : elements)
            push_back(element);
    }
    void clear()
    {
        T* elements = data();
        for (std::size_t i = 0; i < m_size; ++i)
            elements[i].~T();
        m_size = 0;
    }

private:
    bool on_heap() const { return m_capacity > Inline; }
    T* data() { return on_heap() ? m_heap : std::launder(reinterpret_cast<T*>(m_inline)); }
    T const* data() const { return on_heap() ? m_heap : std::launder(reinterpret_cast<T const*>(m_inline)); }
    // Gives back a heap array (the elements are gone by then).
    void release()
    {
        if (on_heap())
            Allocator().deallocate(m_heap, m_capacity);
        m_capacity = std::uint32_t { Inline };
    }

    // The elements on the heap, or in place: whichever the capacity says (more than `Inline` is the heap's).
    union {
        T* m_heap;
        alignas(T) std::byte m_inline[Inline * sizeof(T)];
    };
    // Counts of 32 bits: a node's children or attributes never come near, and its record is a word smaller.
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = Inline;
};

} // namespace platform::reactive::detail
