// Runs one SQL, one JavaScript and one Typst cell with the resources this process finds and prints each result as
// "<kind>: <value>" (the Typst result as its length), or the first failure on standard error with exit status 1.
// The install test starts an installed copy of it away from the checkout.
#include <vela_notebook/cell/message.hpp>
#include <vela_notebook/javascript/evaluator.hpp>
#include <vela_notebook/resources.hpp>
#include <vela_notebook/sql/evaluator.hpp>
#include <vela_notebook/typst/evaluator.hpp>

#include <tarn_core/uuid.hpp>

#include <cstdio>
#include <string>

namespace {

namespace cell = vela_notebook::cell;

template<typename Run> bool report(char const* kind, Run run)
{
    auto message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
    auto result = run(message);
    if (result.is_error()) {
        std::fprintf(stderr, "%s: %s\n", kind, result.error().to_string().c_str());
        return false;
    }
    auto text = result.value().to_string();
    if (std::string(kind) == "typst")
        text = text.find("<svg") == std::string::npos ? "no svg" : "svg";
    std::printf("%s: %s\n", kind, text.c_str());
    return true;
}

} // namespace

int main()
{
    std::printf("resources: %s\n", vela_notebook::process_resources().root.c_str());
    bool ok = report("sql", [](cell::CellMessage& message) {
        return vela_notebook::sql::evaluate_sql(cell::SqlInput { "SELECT 40 + 2 AS answer", {} }, message, {});
    });
    ok = report("javascript", [](cell::CellMessage& message) {
        cell::JavaScriptInput input { "6 * 7", {} };
        return vela_notebook::javascript::run_javascript(input, message);
    }) && ok;
    ok = report("typst", [](cell::CellMessage& message) {
        return vela_notebook::typst::evaluate_typst(cell::TypstInput { "= Installed", {}, {} }, message);
    }) && ok;
    return ok ? 0 : 1;
}
