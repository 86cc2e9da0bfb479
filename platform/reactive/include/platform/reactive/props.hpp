#pragma once

#include "platform/reactive/handler.hpp"

#include <concepts>
#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace platform::reactive {

namespace detail {

    // Converts to any field type: `T { AnyField {}, ... }` compiles for as many initialisers as T has fields. The
    // conversion yields a reference, so that a field's own converting constructors (std::optional's) do not compete.
    struct AnyField {
        template<typename T> operator T&() const&& noexcept;
    };

    template<typename T, std::size_t... Indices>
    constexpr bool brace_constructible_with(std::index_sequence<Indices...>)
    {
        return requires
        {
            T { (static_cast<void>(Indices), AnyField {})... };
        };
    }

    // The most fields a props record may have for the derived comparison; larger records write `memoize`.
    constexpr std::size_t max_props_fields = 24;

    // Searched from the most down: a record whose later fields cannot be left out (a handler without a default) only
    // takes the full count.
    template<typename T, std::size_t Count = max_props_fields + 1> constexpr std::size_t field_count()
    {
        if constexpr (Count == 0)
            return 0;
        else if constexpr (brace_constructible_with<T>(std::make_index_sequence<Count>()))
            return Count;
        else
            return field_count<T, Count - 1>();
    }

    // The fields of an aggregate as a tuple of references, in declaration order.
    template<typename T> auto fields_of(T& record)
    {
        constexpr auto count = field_count<std::remove_const_t<T>>();
        static_assert(count <= max_props_fields, "a props record this large writes its own memoize");
        // clang-format off
    if constexpr (count == 0) {
        return std::tie();
    } else if constexpr (count == 1) {
        auto& [a] = record;
        return std::tie(a);
    } else if constexpr (count == 2) {
        auto& [a, b] = record;
        return std::tie(a, b);
    } else if constexpr (count == 3) {
        auto& [a, b, c] = record;
        return std::tie(a, b, c);
    } else if constexpr (count == 4) {
        auto& [a, b, c, d] = record;
        return std::tie(a, b, c, d);
    } else if constexpr (count == 5) {
        auto& [a, b, c, d, e] = record;
        return std::tie(a, b, c, d, e);
    } else if constexpr (count == 6) {
        auto& [a, b, c, d, e, f] = record;
        return std::tie(a, b, c, d, e, f);
    } else if constexpr (count == 7) {
        auto& [a, b, c, d, e, f, g] = record;
        return std::tie(a, b, c, d, e, f, g);
    } else if constexpr (count == 8) {
        auto& [a, b, c, d, e, f, g, h] = record;
        return std::tie(a, b, c, d, e, f, g, h);
    } else if constexpr (count == 9) {
        auto& [a, b, c, d, e, f, g, h, i] = record;
        return std::tie(a, b, c, d, e, f, g, h, i);
    } else if constexpr (count == 10) {
        auto& [a, b, c, d, e, f, g, h, i, j] = record;
        return std::tie(a, b, c, d, e, f, g, h, i, j);
    } else if constexpr (count == 11) {
        auto& [a, b, c, d, e, f, g, h, i, j, k] = record;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k);
    } else if constexpr (count == 12) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l] = record;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k, l);
    } else if constexpr (count == 13) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m] = record;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k, l, m);
    } else if constexpr (count == 14) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n] = record;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k, l, m, n);
    } else if constexpr (count == 15) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o] = record;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o);
    } else if constexpr (count == 16) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p] = record;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p);
    } else if constexpr (count == 17) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q] = record;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q);
    } else if constexpr (count == 18) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r] = record;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r);
    } else if constexpr (count == 19) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s] = record;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s);
    } else if constexpr (count == 20) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t] = record;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t);
    } else if constexpr (count == 21) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u] = record;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u);
    } else if constexpr (count == 22) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v] = record;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v);
    } else if constexpr (count == 23) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w] = record;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w);
    } else {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x] = record;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x);
    }
        // clang-format on
    }

    template<typename T> struct IsHandler : std::false_type {
    };
    template<typename Argument> struct IsHandler<Handler<Argument>> : std::true_type {
    };
    template<typename T> struct IsOptionalHandler : std::false_type {
    };
    template<typename Argument> struct IsOptionalHandler<std::optional<Handler<Argument>>> : std::true_type {
    };

    template<typename Argument> void repoint_field(Handler<Argument> const& stored, Handler<Argument> const& fresh)
    {
        stored.repoint(fresh);
    }

    template<typename Argument>
    void repoint_field(std::optional<Handler<Argument>> const& stored, std::optional<Handler<Argument>> const& fresh)
    {
        repoint_handler(stored, fresh);
    }

    // Brings one stored field up to date and says whether it was equal. A handler stays the stored object, re-pointed
    // at the fresh function, so it counts as equal unless it appears or disappears; a field without `==` (a function)
    // always counts as changed.
    template<typename Field> bool memoize_field(Field& stored, Field const& fresh)
    {
        if constexpr (IsHandler<Field>::value) {
            repoint_field(stored, fresh);
            return true;
        } else if constexpr (IsOptionalHandler<Field>::value) {
            if (stored.has_value() != fresh.has_value()) {
                stored = fresh;
                return false;
            }
            repoint_field(stored, fresh);
            return true;
        } else if constexpr (std::equality_comparable<Field>) {
            if (stored == fresh)
                return true;
            stored = fresh;
            return false;
        } else {
            stored = fresh;
            return false;
        }
    }

} // namespace detail

/// Whether a props record's comparison can be derived field by field: an aggregate without a `memoize` of its own.
template<typename Props>
concept DerivableProps = std::is_aggregate_v<Props> && std::is_copy_assignable_v<Props> && detail::field_count<Props>()
<= detail::max_props_fields;

/// Brings the stored props of a mounted component up to date from a fresh render's props, field by field, and says
/// whether they were equal (the component then does not render again). Handler fields are re-pointed at the fresh
/// function instead of compared, so a parent that makes its handlers anew at each render does not re-render its
/// children; other fields compare with `==`, and a field without one counts as changed.
template<DerivableProps Props> bool memoize_props(Props& stored, Props const& fresh)
{
    auto stored_fields = detail::fields_of(stored);
    auto fresh_fields = detail::fields_of(fresh);
    return [&]<std::size_t... Indices>(std::index_sequence<Indices...>)
    {
        // Every field is visited (no short circuit): the later ones still need updating.
        bool const equal[]
            = { true, detail::memoize_field(std::get<Indices>(stored_fields), std::get<Indices>(fresh_fields))... };
        for (bool field_equal : equal) {
            if (!field_equal)
                return false;
        }
        return true;
    }
    (std::make_index_sequence<std::tuple_size_v<decltype(stored_fields)>>());
}

} // namespace platform::reactive
