/*
 * Holds one process-wide set of names that the base addresses are built from; a reference from
 * `page_names` also shows names set later.
 */
#include "platform/webview/page_names.hpp"

#include <utility>

namespace platform::webview {

namespace {

    PageNames& named()
    {
        static PageNames names;
        return names;
    }

} // namespace

void set_page_names(PageNames names)
{
    named() = std::move(names);
}

PageNames const& page_names()
{
    return named();
}

std::string page_base_url()
{
    return named().scheme + "://app/";
}

std::string frame_base_url()
{
    return named().frame_scheme + "://local/";
}

} // namespace platform::webview
