/*
 * Looks up the keys in turn and returns their texts in the same order, or the first failed
 * lookup's error alone.
 */
#include <vela_engine/view/explorer/localize.hpp>
#include <vela_engine/view/localize.hpp>

namespace vela_engine::view::explorer {

tarn_core::Result<std::vector<std::string>> localize_all(std::initializer_list<std::string_view> keys)
{
    std::vector<std::string> texts;
    texts.reserve(keys.size());
    for (auto const key : keys)
        texts.push_back(TARN_TRY(view::localize(key)));
    return texts;
}

} // namespace vela_engine::view::explorer
