#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <vela_notebook/error.hpp>

namespace vela_notebook::media {

/// A parsed MIME type: type "/" subtype with optional ";"-separated parameters. Type, subtype and parameter names
/// are held in lower case; parameter values as written.
class Mime {
public:
    struct Parameter {
        std::string name;
        std::string value;

        friend bool operator==(Parameter const&, Parameter const&) = default;
    };

    /// Parses a MIME type; fails with "invalid MIME type `<text>`" when the text is not one.
    static Result<Mime> parse(std::string_view text);

    /// The top-level type, such as "text".
    [[nodiscard]] std::string_view type() const { return m_type; }
    /// The subtype with any "+" suffix, such as "svg+xml".
    [[nodiscard]] std::string_view subtype() const { return m_subtype; }
    /// The subtype without its "+" suffix, such as "svg".
    [[nodiscard]] std::string_view subtype_base() const;
    [[nodiscard]] std::vector<Parameter> const& parameters() const { return m_parameters; }

    /// "type/subtype", without parameters.
    [[nodiscard]] std::string essence() const;

    /// Whether the essence is `essence` (compared without regard to ASCII case).
    [[nodiscard]] bool is(std::string_view essence) const;

    /// The text form: "type/subtype" followed by "; name=value" per parameter.
    [[nodiscard]] std::string to_string() const;

    friend bool operator==(Mime const&, Mime const&) = default;

private:
    Mime(std::string type, std::string subtype, std::vector<Parameter> parameters)
        : m_type(std::move(type))
        , m_subtype(std::move(subtype))
        , m_parameters(std::move(parameters))
    {
    }

    std::string m_type;
    std::string m_subtype;
    std::vector<Parameter> m_parameters;
};

} // namespace vela_notebook::media
