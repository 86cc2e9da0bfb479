// Keeps the notebook's view where the user works: saving (Ctrl+S) leaves the view where it was, and after Shift+Enter
// in the new input the new input, where the next cell is written, stays in view below the cell it ran while that
// cell's output arrives. Either stops at the user's own scrolling.
(function () {
    "use strict";

    const columnSelector = ".main-container > .notebook-container";
    let kept = null; // { top, until }: the view held after a save
    let reveal = null; // { column, until }: the new input kept in view after a run

    function now() {
        return performance.now();
    }

    function newInput(column) {
        const containers = column.querySelectorAll(".cell-container");
        return containers.length ? containers[containers.length - 1] : null;
    }

    function stop() {
        kept = null;
        reveal = null;
    }

    document.addEventListener(
        "keydown",
        (event) => {
            const column = document.querySelector(columnSelector);
            if (!column)
                return;
            if (!(event.shiftKey && event.key === "Enter") && event.key !== "Shift")
                reveal = null;
            if (event.key !== "Control")
                kept = null;
            const plain = !event.altKey && !event.metaKey;
            if (plain && event.ctrlKey && !event.shiftKey && (event.key === "s" || event.key === "S")) {
                kept = { top: column.scrollTop, until: now() + 5000, quiet: Infinity };
                reveal = null;
                return;
            }
            if (plain && !event.ctrlKey && event.shiftKey && event.key === "Enter") {
                const container = event.target instanceof Element ? event.target.closest(".cell-container") : null;
                if (container && container === newInput(column))
                    reveal = { column, until: now() + 10000 };
            }
        },
        true);

    // The user's own scrolling ends both, and so does any other key than the run's.
    for (const name of ["wheel", "mousedown", "touchstart", "click"])
        document.addEventListener(name, stop, { capture: true, passive: true });

    document.addEventListener(
        "scroll",
        (event) => {
            // The column may be drawn anew by the save: the one in the page now is held.
            if (kept && event.target instanceof Element && event.target.matches(columnSelector)) {
                if (now() > Math.min(kept.until, kept.quiet))
                    kept = null;
                else if (event.target.scrollTop !== kept.top)
                    event.target.scrollTop = kept.top;
            }
        },
        true);

    function follow() {
        // A save's view is held until its page changes have been quiet for a moment.
        if (kept)
            kept.quiet = now() + 400;
        if (!reveal)
            return;
        if (now() > reveal.until || !reveal.column.isConnected) {
            reveal = null;
            return;
        }
        const input = newInput(reveal.column);
        if (!input)
            return;
        const box = input.getBoundingClientRect();
        const view = reveal.column.getBoundingClientRect();
        if (box.bottom > view.bottom || box.top < view.top)
            input.scrollIntoView({ block: "nearest" });
    }

    function start() {
        new MutationObserver(follow).observe(document.body, { subtree: true, childList: true, attributes: true });
    }

    if (document.readyState === "loading")
        document.addEventListener("DOMContentLoaded", start, { once: true });
    else
        start();
})();
