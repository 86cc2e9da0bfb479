#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tarn_core/state/variables.hpp>

namespace tarn_core::state {

/// The application environment: `Dev` ("dev"), `Prod` ("prod") or a custom environment named by any text.
class Env {
public:
    enum class Kind : std::uint8_t {
        Dev,
        Prod,
        Custom,
    };

    /// The environment a name stands for: "dev" and "prod" (exactly, case-sensitive), else a custom environment.
    static Env from_name(std::string_view name);

    [[nodiscard]] Kind kind() const { return m_kind; }
    /// The name used in the configuration file name and in the `env` log field.
    [[nodiscard]] std::string_view name() const { return m_name; }

    friend bool operator==(Env const&, Env const&) = default;

private:
    Env(Kind kind, std::string name)
        : m_kind(kind)
        , m_name(std::move(name))
    {
    }

    Kind m_kind;
    std::string m_name;
};

/// Chooses the environment from the command-line arguments that follow the program's name (the first that begins
/// with "--env=" decides; arguments that are not valid UTF-8 are skipped), else from `TARN_APP_ENV`, else `Prod`.
[[nodiscard]] Env choose_env(std::span<std::string const> arguments, VariableLookup const& variables);

/// The environment of this process, chosen at the first call from its command line and environment.
[[nodiscard]] Env const& app_env();

} // namespace tarn_core::state
