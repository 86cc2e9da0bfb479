// The page's menus: every open dropdown menu is placed where it is fully visible (below or above its trigger, aligned
// to its left or right edge, kept within the window and the column that holds it; not drawn while its trigger is out
// of view), and the keyboard works them: a trigger opens its menu with Enter, Space or Down, the arrows, Home and End
// move between the entries, Enter or Space chooses one, Escape closes the menu (the application hears the key too)
// and the focus goes back to the trigger.
// Controls drawn as buttons (role "button", "option" or "menuitem") act on Enter and Space as on a click.
(function () {
    "use strict";

    const columns = ".notebook-container, .file-explorer, .auxiliary-panel, .system-settings";
    const openDropdowns = ".dropdown.is-active, .dropdown.is-hoverable:hover, .dropdown[data-keyboard-open]";
    const seenOpen = new WeakSet();
    let focusOnOpen = null; // the dropdown whose first entry takes the focus once it opens
    let focusedMenu = null; // the dropdown whose menu holds the focus

    function menuOf(dropdown) {
        return dropdown.querySelector(":scope > .dropdown-menu");
    }

    function triggerOf(dropdown) {
        return dropdown.querySelector(":scope > .dropdown-trigger, :scope > [class*='dropdown-trigger']");
    }

    function entriesOf(dropdown) {
        const menu = menuOf(dropdown);
        // A text line among the entries (a count, a disabled entry) takes no focus.
        return menu
            ? Array.from(menu.querySelectorAll(".dropdown-item"))
                .filter((item) => item.offsetParent && item.matches("[tabindex], a[href], button"))
            : [];
    }

    function isOpen(dropdown) {
        const menu = menuOf(dropdown);
        return !!menu && getComputedStyle(menu).display !== "none";
    }

    function windowBox() {
        const root = document.documentElement;
        return { left: 0, top: 0, right: root.clientWidth, bottom: root.clientHeight };
    }

    // The window cut to the column that holds `dropdown`, in each direction where the menu fits into the column.
    function areaFor(dropdown, width, height) {
        const area = windowBox();
        const column = dropdown.closest(columns);
        if (!column)
            return area;
        const box = column.getBoundingClientRect();
        const left = Math.max(area.left, box.left);
        const right = Math.min(area.right, box.right);
        const top = Math.max(area.top, box.top);
        const bottom = Math.min(area.bottom, box.bottom);
        if (right - left >= width) {
            area.left = left;
            area.right = right;
        }
        if (bottom - top >= height) {
            area.top = top;
            area.bottom = bottom;
        }
        return area;
    }

    function clamp(value, low, high) {
        return Math.max(low, Math.min(value, high));
    }

    function setStyle(element, name, value) {
        if (element.style.getPropertyValue(name) !== value)
            element.style.setProperty(name, value);
    }

    function setAttribute(element, name, value) {
        if (element.getAttribute(name) !== value)
            element.setAttribute(name, value);
    }

    function release(menu) {
        if (!menu.hasAttribute("data-placed"))
            return;
        menu.removeAttribute("data-placed");
        menu.style.removeProperty("left");
        menu.style.removeProperty("top");
    }

    // Whether `box` (a menu's trigger, or the point a menu opened at) lies at least in part within the window and the
    // column that holds `dropdown`.
    function shows(box, dropdown) {
        const area = windowBox();
        const column = dropdown.closest(columns);
        const limit = column ? column.getBoundingClientRect() : area;
        return box.right >= Math.max(area.left, limit.left) && box.left <= Math.min(area.right, limit.right)
            && box.bottom >= Math.max(area.top, limit.top) && box.top <= Math.min(area.bottom, limit.bottom);
    }

    function place(dropdown) {
        const menu = menuOf(dropdown);
        if (!menu)
            return;
        // A menu whose trigger has left the view (its column scrolled or hid it) is not drawn away from it; it shows
        // again beside the trigger once the trigger is back.
        const trigger = (triggerOf(dropdown) || dropdown).getBoundingClientRect();
        if (!shows(trigger, dropdown)) {
            setAttribute(menu, "data-placed", "hidden");
            return;
        }
        if (menu.getAttribute("data-placed") === "hidden")
            menu.setAttribute("data-placed", "down");
        // Measured fixed, as it will stand: an absolute menu would wrap to the width of its small trigger.
        setAttribute(menu, "data-placed", menu.getAttribute("data-placed") || "down");
        const size = menu.getBoundingClientRect();
        const width = size.width;
        const height = size.height;
        const anchor = trigger;
        const area = areaFor(dropdown, width, height);

        let left = dropdown.classList.contains("is-right") ? anchor.right - width : anchor.left;
        if (left + width > area.right)
            left = anchor.right - width;
        if (left < area.left)
            left = anchor.left;
        left = width > area.right - area.left ? area.left : clamp(left, area.left, area.right - width);

        const below = area.bottom - anchor.bottom;
        const above = anchor.top - area.top;
        let up = dropdown.classList.contains("is-up");
        if (!up && height > below && above > below)
            up = true;
        else if (up && height > above && below > above)
            up = false;
        let top = up ? anchor.top - height : anchor.bottom;
        top = height > area.bottom - area.top ? area.top : clamp(top, area.top, area.bottom - height);

        setAttribute(menu, "data-placed", up ? "up" : "down");
        setStyle(menu, "left", Math.round(left) + "px");
        setStyle(menu, "top", Math.round(top) + "px");
    }

    function focusEntry(dropdown, which) {
        const entries = entriesOf(dropdown);
        if (entries.length === 0)
            return false;
        const current = entries.indexOf(document.activeElement);
        let next = 0;
        if (which === "last")
            next = entries.length - 1;
        else if (which === "next")
            next = current < 0 ? 0 : (current + 1) % entries.length;
        else if (which === "previous")
            next = current <= 0 ? entries.length - 1 : current - 1;
        entries[next].focus();
        return document.activeElement === entries[next];
    }

    // Places every open menu, releases those that closed, and moves the focus where a just opened or closed menu
    // wants it.
    function update() {
        const open = new Set(document.querySelectorAll(openDropdowns));
        for (const menu of document.querySelectorAll(".dropdown-menu[data-placed]")) {
            const dropdown = menu.parentElement;
            if (!dropdown || !open.has(dropdown) || !isOpen(dropdown)) {
                release(menu);
                if (dropdown)
                    seenOpen.delete(dropdown);
            }
        }
        for (const dropdown of open) {
            if (!isOpen(dropdown))
                continue;
            place(dropdown);
            const opened = !seenOpen.has(dropdown);
            seenOpen.add(dropdown);
            // A menu at the pointer (no trigger) takes the focus as the window's own context menus do.
            if (dropdown === focusOnOpen || (opened && !triggerOf(dropdown) && dropdown.classList.contains("is-active"))) {
                if (focusEntry(dropdown, "first"))
                    focusOnOpen = null;
            }
        }
        if (focusedMenu && (!focusedMenu.isConnected || !isOpen(focusedMenu))) {
            const dropdown = focusedMenu;
            focusedMenu = null;
            const trigger = dropdown.isConnected ? triggerOf(dropdown) : null;
            if (trigger && (document.activeElement === document.body || dropdown.contains(document.activeElement)))
                trigger.focus();
        }
    }

    let scheduled = false;
    function schedule() {
        if (scheduled)
            return;
        scheduled = true;
        queueMicrotask(() => {
            scheduled = false;
            update();
        });
    }

    function close(dropdown) {
        dropdown.removeAttribute("data-keyboard-open");
        const trigger = triggerOf(dropdown);
        if (trigger)
            trigger.focus();
        schedule();
    }

    function openFromKeyboard(dropdown, trigger) {
        if (dropdown.classList.contains("is-hoverable")) {
            dropdown.setAttribute("data-keyboard-open", "");
            update();
            focusEntry(dropdown, "first");
            return;
        }
        if (isOpen(dropdown)) {
            place(dropdown);
            focusEntry(dropdown, "first");
            return;
        }
        // The application opens it; its first entry takes the focus when the menu shows.
        focusOnOpen = dropdown;
        trigger.click();
    }

    const pressing = new Set(["Enter", " "]);
    const moves = { ArrowDown: "next", ArrowUp: "previous", Home: "first", End: "last" };

    document.addEventListener("keydown", (event) => {
        if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey)
            return;
        const target = event.target instanceof Element ? event.target : null;
        if (!target)
            return;
        const dropdown = target.closest(".dropdown");
        const inMenu = dropdown && target.closest(".dropdown-menu");
        if (inMenu) {
            if (event.key in moves) {
                event.preventDefault();
                focusEntry(dropdown, moves[event.key]);
                return;
            }
            if (pressing.has(event.key) && target.closest(".dropdown-item")) {
                event.preventDefault();
                target.closest(".dropdown-item").click();
                return;
            }
            if (event.key === "Escape") {
                event.preventDefault();
                close(dropdown);
                return;
            }
            return;
        }
        const trigger = dropdown && target.closest("[class*='dropdown-trigger']");
        if (trigger) {
            if (pressing.has(event.key) || event.key === "ArrowDown") {
                event.preventDefault();
                openFromKeyboard(dropdown, trigger);
            } else if (event.key === "Escape" && isOpen(dropdown)) {
                event.preventDefault();
                close(dropdown);
            }
            return;
        }
        const control = target.closest("[role='button'], [role='option'], [role='menuitem']");
        if (control && pressing.has(event.key) && !target.matches("button, a[href], input, textarea, select")) {
            event.preventDefault();
            control.click();
        }
    });

    document.addEventListener("focusin", (event) => {
        const target = event.target instanceof Element ? event.target : null;
        const dropdown = target && target.closest(".dropdown-menu") ? target.closest(".dropdown") : null;
        if (dropdown)
            focusedMenu = dropdown;
    });

    // A hover menu opened from the keyboard closes once the focus has left it.
    document.addEventListener("focusout", (event) => {
        const dropdown = event.target instanceof Element ? event.target.closest(".dropdown[data-keyboard-open]") : null;
        if (dropdown && !dropdown.contains(event.relatedTarget)) {
            dropdown.removeAttribute("data-keyboard-open");
            schedule();
        }
    });

    // A hover menu opened from the keyboard closes once one of its entries is chosen, by key or by click; the focus
    // goes back to its trigger unless the choice moved it elsewhere (a dialog it opened).
    document.addEventListener("click", (event) => {
        const target = event.target instanceof Element ? event.target : null;
        const item = target && target.closest(".dropdown-menu .dropdown-item");
        const dropdown = item ? item.closest(".dropdown[data-keyboard-open]") : null;
        if (!dropdown)
            return;
        dropdown.removeAttribute("data-keyboard-open");
        const trigger = triggerOf(dropdown);
        if (trigger && (dropdown.contains(document.activeElement) || document.activeElement === document.body))
            trigger.focus();
        schedule();
    });

    // Hover menus open by the stylesheet alone: placed as the pointer comes over them.
    document.addEventListener("mouseover", (event) => {
        if (event.target instanceof Element && event.target.closest(".dropdown"))
            update();
    }, true);
    document.addEventListener("scroll", schedule, true);
    window.addEventListener("resize", schedule);

    function start() {
        new MutationObserver(schedule).observe(document.body, {
            subtree: true, childList: true, attributes: true, attributeFilter: ["class"],
        });
        schedule();
    }

    if (document.readyState === "loading")
        document.addEventListener("DOMContentLoaded", start, { once: true });
    else
        start();
})();
