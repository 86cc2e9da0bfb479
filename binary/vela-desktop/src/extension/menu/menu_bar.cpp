/*
 * Builds the menu bar from a fixed table of menus, groups and entries, with labels from a
 * translate function. Control goes from the bar to each menu, then to each group, and a label that
 * does not translate removes something at each level: a failed title drops its menu, and a failed
 * entry drops its whole group. Groups are joined without anything added between them, so each
 * separator shown comes from the table.
 */
#include <vela_engine/extension/menu/menu_bar.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace vela_engine::extension::menu {

using platform::webview::MenuBar;
using platform::webview::MenuItem;
using platform::webview::MenuRole;

namespace {

    // One entry of a group: a program item (an id), a standard item (a role) or a separator (no label key).
    struct EntryLayout {
        std::string_view id;
        MenuRole role { MenuRole::None };
        // An empty key marks a separator, so an item or a standard entry must have a key, or it
        // would turn into a line.
        std::string_view label_key;
    };

    constexpr EntryLayout separator {};

    constexpr EntryLayout item(std::string_view id, std::string_view label_key)
    {
        return { id, MenuRole::None, label_key };
    }

    constexpr EntryLayout standard(MenuRole role, std::string_view label_key)
    {
        // The id stays empty: the entry is known by its role alone.
        return { {}, role, label_key };
    }

    using Group = std::vector<EntryLayout>;

    // What happens to a menu whose title translates but whose groups all drop out.
    enum class WithoutEntries : std::uint8_t {
        // The title stays in the bar with nothing under it.
        Shown,
        // The menu is removed from the bar.
        LeftOut,
    };

    struct MenuLayout {
        std::string_view title_key;
        // A group is the unit that is kept or dropped, so a separator belongs in the group with
        // which it should disappear.
        std::vector<Group> groups;
        WithoutEntries without_entries { WithoutEntries::Shown };
    };

    std::vector<MenuLayout> const& menu_layouts()
    {
        // Built at the first call and then shared. The layouts hold views, so the ids and keys put
        // here must live as long as the program, as string literals do.
        static std::vector<MenuLayout> const layouts {
            { "file-submenu",
                {
                    { item(command::new_file, "file-submenu.new"), item(command::open_file, "file-submenu.open"),
                        separator },
                    { item(command::save_file, "file-submenu.save"), separator },
                    { standard(MenuRole::Quit, "file-submenu.quit") },
                } },
            { "edit-submenu",
                {
                    { standard(MenuRole::Cut, "edit-submenu.cut"), standard(MenuRole::Copy, "edit-submenu.copy"),
                        standard(MenuRole::Paste, "edit-submenu.paste"),
                        standard(MenuRole::SelectAll, "edit-submenu.select-all") },
                    { separator, item(command::search_resources, "edit-submenu.search") },
                } },
            { "cell-submenu",
                {
                    { item(command::fold_all, "cell-submenu.fold-all"),
                        item(command::unfold_all, "cell-submenu.unfold-all"), separator,
                        item(command::clear_all, "cell-submenu.clear-all"), separator,
                        item(command::enable_multicol, "cell-submenu.enable-multicol"),
                        item(command::disable_multicol, "cell-submenu.disable-multicol") },
                } },
            { "run-submenu",
                {
                    { item(command::run_all, "run-submenu.run-all"),
                        item(command::run_chats, "run-submenu.run-chats") },
                } },
            { "panel-submenu",
                {
                    { item(command::toggle_explorer, "panel-submenu.explorer"),
                        item(command::toggle_auxiliary, "panel-submenu.auxiliary"),
                        item(command::toggle_settings, "panel-submenu.settings") },
                },
                WithoutEntries::LeftOut },
            { "window-submenu",
                {
                    { standard(MenuRole::Minimize, "window-submenu.minimize"),
                        standard(MenuRole::Maximize, "window-submenu.maximize") },
                    { separator, standard(MenuRole::CloseWindow, "window-submenu.close") },
                } },
            { "help-submenu",
                {
                    { item(command::open_docs, "help-submenu.docs"), separator },
                    { item(command::contact_us, "help-submenu.contact"),
                        standard(MenuRole::About, "help-submenu.about") },
                } },
        };
        return layouts;
    }

    // The entries of a group, or none when one of its labels does not translate.
    std::optional<std::vector<MenuItem>> build_group(Group const& group, KeptTranslations::Translate const& translate)
    {
        std::vector<MenuItem> entries;
        for (auto const& layout : group) {
            if (layout.label_key.empty()) {
                entries.push_back(MenuItem::make_separator());
                continue;
            }
            auto label = translate(layout.label_key);
            if (label.is_error())
                return std::nullopt;
            MenuItem entry;
            // Empty for a standard entry, as its layout carries only a role.
            entry.id = std::string(layout.id);
            entry.label = label.release_value();
            entry.role = layout.role;
            entries.push_back(std::move(entry));
        }
        return entries;
    }

} // namespace

// Does not fail: in the worst case, when no title translates, the bar comes back without menus.
MenuBar build_menu_bar(KeptTranslations::Translate const& translate)
{
    MenuBar bar;
    for (auto const& layout : menu_layouts()) {
        auto title = translate(layout.title_key);
        // Help is the last menu, so a bar without it ends before it.
        if (title.is_error())
            continue;
        MenuItem menu;
        menu.label = title.release_value();
        for (auto const& group : layout.groups) {
            auto entries = build_group(group, translate);
            // Only this group is skipped, and the next ones are still tried.
            if (!entries)
                continue;
            menu.items.insert(
                menu.items.end(), std::make_move_iterator(entries->begin()), std::make_move_iterator(entries->end()));
        }
        // Only the panel menu asks for this. It has a single group, so one failed label there
        // empties it and removes the menu, while the run menu, also with one group, would keep its
        // bare title.
        if (menu.items.empty() && layout.without_entries == WithoutEntries::LeftOut)
            continue;
        // Menus are appended in table order, so the order of the table is the order on screen.
        bar.menus.push_back(std::move(menu));
    }
    return bar;
}

} // namespace vela_engine::extension::menu
