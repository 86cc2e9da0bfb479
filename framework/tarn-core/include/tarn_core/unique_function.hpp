#pragma once

#include <cassert>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tarn_core {

template<typename Signature> class UniqueFunction;

/// A callable that owns what it captured and can only be moved, so that work holding move-only values (results,
/// connections, channels) can be handed over. Calling an empty function asserts.
template<typename Return, typename... Arguments> class UniqueFunction<Return(Arguments...)> {
public:
    UniqueFunction() = default;
    UniqueFunction(std::nullptr_t) { } // NOLINT(google-explicit-constructor)

    template<typename Function>
    requires(!std::is_same_v<std::remove_cvref_t<Function>,
                 UniqueFunction> && std::is_invocable_r_v<Return, std::decay_t<Function>&, Arguments...>)
        UniqueFunction(Function&& function) // NOLINT(google-explicit-constructor): lambdas convert in place.
        : m_callable(std::make_unique<Holder<std::decay_t<Function>>>(std::forward<Function>(function)))
    {
    }

    explicit operator bool() const { return m_callable != nullptr; }

    Return operator()(Arguments... arguments)
    {
        assert(m_callable && "call of an empty UniqueFunction");
        return m_callable->call(std::forward<Arguments>(arguments)...);
    }

private:
    struct Callable {
        virtual ~Callable() = default;
        virtual Return call(Arguments... arguments) = 0;
    };

    template<typename Function> struct Holder final : Callable {
        template<typename Source>
        explicit Holder(Source&& source)
            : function(std::forward<Source>(source))
        {
        }
        Return call(Arguments... arguments) override
        {
            return std::invoke(function, std::forward<Arguments>(arguments)...);
        }
        Function function;
    };

    std::unique_ptr<Callable> m_callable;
};

} // namespace tarn_core
