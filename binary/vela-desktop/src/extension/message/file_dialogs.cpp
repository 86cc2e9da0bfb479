/*
 * Builds the requests for the open, save and download dialogs, with titles and filter names from a
 * translate function. The three public functions differ only in the kind, title key and filter
 * list they pass to one shared builder. Nothing is shown here: the caller gets a request to hand
 * on. A failed translation makes the request poorer but does not stop it.
 */
#include <vela_engine/extension/message/file_dialogs.hpp>

#include <initializer_list>
#include <string>
#include <utility>

namespace vela_engine::extension::message {

using platform::webview::FileDialogKind;
using platform::webview::FileDialogRequest;

namespace {

    struct FilterLayout {
        std::string_view name_key;
        // Written without a dot or star, except for "*" alone, which stands for all files.
        std::string_view extension;
    };

    FileDialogRequest build_dialog(FileDialogKind kind, std::string_view title_key,
        std::initializer_list<FilterLayout> filters, KeptTranslations::Translate const& translate)
    {
        FileDialogRequest request;
        request.kind = kind;
        if (auto title = translate(title_key); !title.is_error())
            request.title = title.release_value();
        for (auto const& filter : filters) {
            auto name = translate(filter.name_key);
            // A filter without a name is left out, and the others keep their order.
            if (name.is_error())
                continue;
            // "md" becomes "*.md", while "*" stays as it is, since "*.*" would ask for a dot in
            // the name.
            auto pattern = filter.extension == "*" ? std::string("*") : "*." + std::string(filter.extension);
            request.filters.push_back({ name.release_value(), { std::move(pattern) } });
        }
        return request;
    }

} // namespace

FileDialogRequest open_file_dialog(KeptTranslations::Translate const& translate)
{
    return build_dialog(FileDialogKind::Open, "open-file-dialog.title",
        {
            { "open-file-dialog.vela", "vela" },
            { "open-file-dialog.velad", "velad" },
            { "open-file-dialog.ipynb", "ipynb" },
            { "open-file-dialog.markdown", "md" },
            { "open-file-dialog.typst", "typ" },
            { "open-file-dialog.all", "*" },
        },
        translate);
}

FileDialogRequest save_file_dialog(KeptTranslations::Translate const& translate)
{
    return build_dialog(FileDialogKind::Save, "save-file-dialog.title",
        {
            { "save-file-dialog.vela", "vela" },
            { "save-file-dialog.velad", "velad" },
            { "save-file-dialog.markdown", "md" },
            { "save-file-dialog.typst", "typ" },
            { "save-file-dialog.html", "html" },
        },
        translate);
}

FileDialogRequest download_file_dialog(KeptTranslations::Translate const& translate)
{
    // A folder is chosen here, not a file, so there are no filters.
    return build_dialog(FileDialogKind::Folder, "download-file-dialog.title", {}, translate);
}

} // namespace vela_engine::extension::message
