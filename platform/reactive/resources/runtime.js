// The page side of the reactive UI runtime: applies the batches of DOM operations that the application sends,
// keeping a map from the application's integer ids to DOM nodes (the DOM itself carries no extra attributes), and
// reports the events that the application listens to, with the id of their target.
(function () {
    "use strict";

    const config = globalThis.__pageRuntimeConfig || {};
    delete globalThis.__pageRuntimeConfig;

    const nodes = new Map();
    const ids = new WeakMap();
    const listening = new Map(); // id -> Map(event name -> { prevent, keys: Set of chord texts or null })
    let documentKeys = null; // chord texts of the document's key-down listeners; null while none listens
    const installed = new Set();
    const inputSequences = new WeakMap();
    let root = null;

    // --- Transport -------------------------------------------------------------------------------------------

    let post;
    // Posts an event whose answer the page shows in the same frame as the event itself.
    let postAtOnce;
    if (config.bridge === "webkit") {
        const handler = window.webkit.messageHandlers[config.handler];
        const token = config.token;
        const eventUrl = config.eventUrl;
        // The per-launch token comes first, on a line of its own: the host drops messages without it.
        post = (message) => {
            handler.postMessage(token + "\n" + JSON.stringify(message));
        };
        // A posted message is handled once the page's current task is over, and its answer comes in a later one:
        // by then the page has drawn the event's own change (the typed character) and draws the answer in the next
        // frame. The host answers a request to the event address within the event's task instead: it handles the
        // event, renders what changed and gives the batches back as the response, applied here before the page
        // draws. The request travels the same way as the posted messages, so it reaches the host after them.
        postAtOnce = (message) => {
            if (eventUrl) {
                let request;
                try {
                    request = new XMLHttpRequest();
                    request.open("POST", eventUrl, false);
                    request.send(token + "\n" + JSON.stringify(message));
                } catch (error) {
                    request = undefined;
                }
                // Any other answer: the host did not handle the event, which goes the usual way then.
                if (request && request.status === 200) {
                    let answer;
                    try {
                        answer = JSON.parse(request.responseText);
                    } catch (error) {
                        return;
                    }
                    if (answer && Array.isArray(answer.batches) && typeof answer.after === "number")
                        receiveAnswer(answer);
                    return;
                }
            }
            post(message);
        };
    } else {
        const parameters = new URLSearchParams(location.search);
        const token = parameters.get("token") || "";
        const query = "?token=" + encodeURIComponent(token);
        // Messages leave one at a time, so the application sees them in the order they happened.
        let queue = Promise.resolve();
        post = (message) => {
            const body = JSON.stringify(message);
            queue = queue.then(() => fetch("/message" + query, { method: "POST", body }).catch(() => {}));
            return queue;
        };
        const poll = async () => {
            let after = 0;
            for (;;) {
                let reply;
                try {
                    const response = await fetch("/poll" + query + "&after=" + after);
                    if (!response.ok)
                        return;
                    reply = await response.json();
                } catch (error) {
                    return;
                }
                after = reply.next;
                for (const message of reply.messages)
                    receive(message);
            }
        };
        config.startPolling = poll;
        postAtOnce = post;
    }

    function answer(request, ok, value, error) {
        post({ type: "answer", request, ok, value: value || "", error: error || "" });
    }

    // --- Operations ------------------------------------------------------------------------------------------

    function register(id, node) {
        nodes.set(id, node);
        ids.set(node, id);
    }

    function forget(node) {
        const walker = document.createTreeWalker(node, NodeFilter.SHOW_ALL);
        for (let current = node; current; current = walker.nextNode()) {
            const id = ids.get(current);
            if (id === undefined)
                continue;
            nodes.delete(id);
            listening.delete(id);
            viewed.delete(id);
        }
    }

    function listen(id, listened) {
        let events = listening.get(id);
        if (!events) {
            events = new Map();
            listening.set(id, events);
        }
        events.set(listened.event, { prevent: listened.prevent, keys: listened.keys ? new Set(listened.keys) : null });
        if (listened.event === "viewport")
            watchView(id);
        else
            install(listened.event);
    }

    function apply(op) {
        const node = nodes.get(op.id);
        switch (op.op) {
        case "reset":
            root.replaceChildren();
            nodes.clear();
            listening.clear();
            viewed.clear();
            documentKeys = null;
            register(0, root);
            return;
        case "create": {
            const element = op.ns ? document.createElementNS(op.ns, op.tag) : document.createElement(op.tag);
            for (const [name, value, ns] of op.attrs || []) {
                if (ns)
                    element.setAttributeNS(ns, name, value);
                else
                    element.setAttribute(name, value);
            }
            register(op.id, element);
            for (const listened of op.listen || [])
                listen(op.id, listened);
            return;
        }
        case "text":
            register(op.id, document.createTextNode(op.text));
            return;
        case "document":
            documentKeys = op.listen ? new Set(op.keys || []) : null;
            if (op.listen)
                install(op.event);
            return;
        case "eval": {
            // The script reads the page as the batches so far left it, its views back in place; the ops after it
            // are kept in place with the frame again.
            settleViews();
            holdViews();
            let result;
            try {
                result = JSON.stringify((new Function(op.script))());
            } catch (error) {
                answer(op.request, false, "", String(error));
                return;
            }
            answer(op.request, true, result === undefined ? "null" : result, "");
            return;
        }
        }
        if (!node) {
            if (op.op === "focus")
                answer(op.request, false, "", "the element is no longer in the page");
            return;
        }
        switch (op.op) {
        case "set_text":
            node.data = op.text;
            return;
        case "attr":
            if (op.ns)
                node.setAttributeNS(op.ns, op.name, op.value);
            else
                node.setAttribute(op.name, op.value);
            return;
        case "remove_attr":
            if (op.ns)
                node.removeAttributeNS(op.ns, op.name.slice(op.name.indexOf(":") + 1));
            else
                node.removeAttribute(op.name);
            return;
        case "prop":
            // Skipped while input events of this element are on their way to the application: it rendered
            // before seeing them, and applying its value would drop what the user typed since.
            if (op.seq !== undefined && (inputSequences.get(node) || 0) > op.seq)
                return;
            if (node[op.name] !== op.value)
                node[op.name] = op.value;
            return;
        case "style":
            node.style.setProperty(op.name, op.value);
            return;
        case "remove_style":
            node.style.removeProperty(op.name);
            return;
        case "html":
            for (const child of Array.from(node.childNodes))
                forget(child);
            node.innerHTML = op.html;
            return;
        case "insert": {
            const parent = nodes.get(op.parent);
            if (parent)
                parent.insertBefore(node, op.before ? nodes.get(op.before) || null : null);
            return;
        }
        case "remove":
            forget(node);
            node.remove();
            return;
        case "listen":
            listen(op.id, op);
            return;
        case "unlisten": {
            const events = listening.get(op.id);
            if (events)
                events.delete(op.event);
            if (op.event === "viewport")
                viewed.delete(op.id);
            return;
        }
        case "focus":
            // The view stays where the user left it: an editor that takes the focus as it mounts (the new input at a
            // notebook's end, on every return to its tab) must not scroll the notebook away.
            node.focus({ preventScroll: true });
            if (document.activeElement === node)
                answer(op.request, true, "", "");
            else
                answer(op.request, false, "", "the element cannot take the focus");
            return;
        }
    }

    // The host numbers the batches it sends the usual way. Those sent before an event's answer may still wait for
    // this thread when the answer arrives; the answer names how many were sent before it and is applied once the
    // last of them is, and before any later one.
    let lastSent = 0;
    const heldAnswers = [];

    function receiveSent(message, sequence) {
        try {
            receive(message);
        } finally {
            // Counted even when the batch failed, so that no answer waits for it forever.
            if (typeof sequence === "number") {
                lastSent = sequence;
                while (heldAnswers.length !== 0 && heldAnswers[0].after <= lastSent)
                    applyAnswer(heldAnswers.shift());
            }
        }
    }

    function receiveAnswer(answer) {
        if (heldAnswers.length === 0 && answer.after <= lastSent)
            applyAnswer(answer);
        else
            heldAnswers.push(answer);
    }

    function applyAnswer(answer) {
        for (const batch of answer.batches)
            receive(batch);
    }

    function receive(message) {
        if (!message || message.type !== "batch")
            return;
        holdViews();
        for (const op of message.ops)
            apply(op);
        keepRanges();
        // What the batch changed may have moved or resized the items of a view: they are put back in the frame,
        // once for every batch that came before it.
        scheduleViews();
    }

    // --- Views -----------------------------------------------------------------------------------------------

    // Elements listening to where they stand in the view of their scrolling ancestor: id -> { started, last }.
    const viewed = new Map();
    let viewFrame = 0;
    let viewsInstalled = false;

    function watchView(id) {
        viewed.set(id, { started: false, last: "" });
        if (!viewsInstalled) {
            viewsInstalled = true;
            document.addEventListener("scroll", scheduleViews, { capture: true, passive: true });
            window.addEventListener("resize", scheduleViews, { passive: true });
        }
        scheduleViews();
    }

    // At most one report per element and frame, after the frame's layout, and the views held by the batches put
    // back first.
    function scheduleViews() {
        if (viewFrame === 0 && (viewed.size !== 0 || held !== null))
            viewFrame = requestAnimationFrame(onFrame);
    }

    function onFrame() {
        viewFrame = 0;
        settleViews();
        reportViews();
    }

    function scrollerOf(node) {
        for (let current = node.parentElement; current; current = current.parentElement) {
            const overflow = getComputedStyle(current).overflowY;
            if (overflow === "auto" || overflow === "scroll")
                return current;
        }
        return document.scrollingElement || document.documentElement;
    }

    // The top and the height of a scroller's view, in the window's coordinates.
    function frameOf(scroller) {
        const whole = scroller === document.scrollingElement || scroller === document.documentElement;
        return {
            top: whole ? 0 : scroller.getBoundingClientRect().top + scroller.clientTop,
            height: whole ? window.innerHeight : scroller.clientHeight,
        };
    }

    // The index of the first element reaching below `edge`: found by halving, since elements in document order
    // stand top to bottom.
    function firstBelow(elements, edge) {
        let start = 0;
        let end = elements.length;
        while (start < end) {
            const middle = (start + end) >> 1;
            if (elements[middle].getBoundingClientRect().bottom <= edge)
                start = middle + 1;
            else
                end = middle;
        }
        return start;
    }

    // The elements of a view's items in order: an item shown is an element of its own (`data-view-key`); a run of
    // items not shown is one element of their whole height (`data-view-run`: the key of its first item, then the
    // items' heights in order, "height" for one item or "count*height" for that many of one height). The page
    // knows an item of a run by its place in the run: the item `index` places after the first is "key#index".
    function itemElements(node) {
        return node.querySelectorAll("[data-view-key], [data-view-run]");
    }

    // A run's items as [key, height], made when the run is first walked and kept while its text stands.
    function runRows(element) {
        const text = element.getAttribute("data-view-run");
        if (element.viewRun && element.viewRun.text === text)
            return element.viewRun.rows;
        const rows = [];
        const entries = text.split(" ");
        const first = entries[0];
        for (let entry = 1; entry < entries.length; ++entry) {
            const star = entries[entry].indexOf("*");
            const count = star < 0 ? 1 : Number(entries[entry].slice(0, star)) || 0;
            const height = Number(entries[entry].slice(star + 1)) || 0;
            for (let row = 0; row < count; ++row)
                rows.push([rows.length === 0 ? first : first + "#" + rows.length, height]);
        }
        element.viewRun = { text, rows };
        return rows;
    }

    // The key of a run's first item: the text up to its first blank.
    function runKey(element) {
        const text = element.getAttribute("data-view-run");
        const blank = text.indexOf(" ");
        return blank < 0 ? text : text.slice(0, blank);
    }

    // The height an item shown takes in the view: its box and the gap below it (its bottom margin). A run of items
    // not shown is made of these heights, so it takes the place its items take once shown, and painting them moves
    // nothing below.
    function takenHeight(element, box) {
        const gap = parseFloat(getComputedStyle(element).marginBottom);
        return box.height + (Number.isFinite(gap) ? gap : 0);
    }

    // Calls visit(key, top, height) for each item from the element at `index` on, in the window's coordinates,
    // until it answers false.
    function eachItem(elements, index, visit) {
        for (; index < elements.length; ++index) {
            const element = elements[index];
            const box = element.getBoundingClientRect();
            if (!element.hasAttribute("data-view-run")) {
                if (!visit(element.getAttribute("data-view-key"), box.top, takenHeight(element, box)))
                    return;
                continue;
            }
            let top = box.top;
            for (const [key, height] of runRows(element)) {
                if (!visit(key, top, height))
                    return;
                top += height;
            }
        }
    }

    // The items within a screen of the view, and the item at the view's top edge with how far into it the edge
    // stands: where the view is among the items, which the page's own moves that keep that item in place leave
    // as it was.
    function viewOf(node, scroller) {
        const frame = frameOf(scroller);
        const low = frame.top - frame.height;
        const high = frame.top + 2 * frame.height;
        const elements = itemElements(node);
        const sizes = [];
        let topKey = "";
        let topOffset = 0;
        eachItem(elements, firstBelow(elements, low), (key, top, height) => {
            if (top >= high)
                return false;
            if (top + height > low)
                sizes.push([key, height]);
            if (topKey === "" && top + height > frame.top) {
                topKey = key;
                topOffset = Math.round(frame.top - top);
            }
            return true;
        });
        return {
            top: scroller.scrollTop,
            height: frame.height,
            scroll_height: scroller.scrollHeight,
            first: sizes.length ? sizes[0][0] : "",
            last: sizes.length ? sizes[sizes.length - 1][0] : "",
            sizes,
            top_key: topKey,
            top_offset: topOffset,
        };
    }

    // Where the item of `key` stands in the window's coordinates, shown or within a run; null when it is not there.
    // An item named by its place after another ("key#index") is found by walking from that one, wherever the batches
    // since have put the items between: shown, in rows of their own or within runs.
    function itemTop(node, key) {
        const item = node.querySelector('[data-view-key="' + CSS.escape(key) + '"]');
        if (item)
            return item.getBoundingClientRect().top;
        const mark = key.lastIndexOf("#");
        const base = mark > 0 && /^[0-9]+$/.test(key.slice(mark + 1)) ? key.slice(0, mark) : key;
        let steps = base === key ? 0 : Number(key.slice(mark + 1));
        const elements = itemElements(node);
        let start = -1;
        for (let index = 0; index < elements.length && start < 0; ++index) {
            const element = elements[index];
            const run = element.hasAttribute("data-view-run");
            if ((run ? runKey(element) : element.getAttribute("data-view-key")) === base)
                start = index;
        }
        if (start < 0)
            return null;
        let found = null;
        eachItem(elements, start, (row, top) => {
            if (steps-- > 0)
                return true;
            found = top;
            return false;
        });
        return found;
    }

    // Batches that paint or resize the items above the top of a scrolled view leave the item at its top where the
    // user sees it (the page's own anchoring does not know the items that replace others). Where each view's top
    // item stands is read once before the first batch of a frame and put back once as the frame starts, however
    // many batches came between: each read after a batch would lay the page out again. Until then a view's scroller
    // keeps at least the scroll range it had, so that the page does not clamp a view near its end while some batch
    // has shrunk the list and a later one grows it again; once the scroller lets go of that range, the page clamps
    // the view only where the list really ends shorter.
    let held = null; // null, or the views' top items while batches wait for the frame
    let floors = []; // what keeps the held views' scroll ranges, given back as the frame comes

    // The floor of a scroller's range is an element of the runtime's own, out of the flow and unseen, whose bottom
    // stands at the range's end: moving it lays out and repaints nothing of the page, where a height given to the
    // list would have the page lay out and repaint the whole list at each batch and again as the frame comes. It
    // counts for the range only within a containing block inside the scroller, and leaves the containing blocks of
    // the application's own positioned elements as they are: it stands in a holder of its own, an empty block of no
    // height at the start of a scroller that lays its children out as blocks, where it moves nothing (a flex or grid
    // container would give it a gap); in a scroller that is itself a containing block (positioned) or in the
    // document, it stands there directly. In any other scroller the list itself keeps the height it had. The floor
    // or its holder comes first among the scroller's children (the document's floor after its body), where the
    // application's own ops (an insert before one of its nodes or at the end, markup that replaces the children)
    // leave it or drop it; a batch that drops it puts it back. It has no id and takes no events.
    const rangeFloors = new WeakMap(); // scroller -> { kind, element, holder }

    function isWholeDocument(scroller) {
        return scroller === document.scrollingElement || scroller === document.documentElement;
    }

    // Where an element of the runtime's own positioned absolutely counts for the scroller's range: the scroller's
    // child in a scroller that is its containing block, a holder of its own in one that lays out blocks, else none.
    function floorParentKind(scroller) {
        if (isWholeDocument(scroller))
            return "document";
        const style = getComputedStyle(scroller);
        if (style.position !== "static" || style.transform !== "none"
            || /layout|paint|strict|content/.test(style.contain))
            return "scroller";
        return style.display === "block" || style.display === "flow-root" ? "holder" : "";
    }

    const unseen = " margin: 0 !important; padding: 0 !important; border: 0 !important; visibility: hidden !important;"
        + " pointer-events: none !important; float: none !important;";

    function rangeFloorOf(scroller, kind) {
        const known = rangeFloors.get(scroller);
        if (known && known.kind === kind)
            return known;
        const element = document.createElement("div");
        element.style.cssText = "position: absolute !important; display: block !important; top: 0 !important;"
            + " left: 0 !important; width: 1px !important; height: 1px !important;" + unseen;
        let holder = null;
        if (kind === "holder") {
            holder = document.createElement("div");
            holder.style.cssText = "position: relative !important; display: block !important; top: 0 !important;"
                + " left: 0 !important; height: 0 !important; min-height: 0 !important;" + unseen;
            holder.append(element);
        }
        const floor = { kind, element, holder };
        floor.element.setAttribute("aria-hidden", "true");
        if (holder)
            holder.setAttribute("aria-hidden", "true");
        rangeFloors.set(scroller, floor);
        return floor;
    }

    function placeRangeFloor(floor) {
        const scroller = floor.scroller;
        if (floor.kind === "document") {
            if (floor.element.parentNode !== document.documentElement)
                document.documentElement.append(floor.element);
            return;
        }
        const child = floor.holder || floor.element;
        if (child.parentNode !== scroller)
            scroller.insertBefore(child, scroller.firstChild);
    }

    // Keeps the scroll range of the view's scroller at least as long as it is, until `releaseRanges`.
    function holdRange(node, scroller) {
        if (floors.some((floor) => floor.scroller === scroller && (floor.element || floor.node === node)))
            return;
        const kind = floorParentKind(scroller);
        if (kind === "") {
            floors.push({ scroller, node, height: holdHeight(node) });
            return;
        }
        const floor = { scroller, ...rangeFloorOf(scroller, kind) };
        placeRangeFloor(floor);
        // The floor stands in its containing block's coordinates: the document's, the scroller's content, or its
        // holder, which stands where the scroller's content starts.
        let origin = 0;
        if (floor.holder) {
            const frame = frameOf(scroller);
            origin = floor.holder.getBoundingClientRect().top - frame.top + scroller.scrollTop;
        }
        floor.element.style.setProperty("top", scroller.scrollHeight - 1 - origin + "px", "important");
        floors.push(floor);
    }

    // Puts back the floors that a batch's ops took out of their scrollers.
    function keepRanges() {
        for (const floor of floors) {
            if (floor.element && floor.scroller.isConnected)
                placeRangeFloor(floor);
        }
    }

    function releaseRanges() {
        for (const floor of floors) {
            if (floor.element)
                floor.element.style.setProperty("top", "0px", "important");
            else
                releaseHeight(floor.node, floor.height);
        }
        floors = [];
    }

    function holdViews() {
        if (held !== null)
            return;
        held = [];
        for (const [id, state] of viewed) {
            const node = nodes.get(id);
            if (!state.started || !node || !node.isConnected)
                continue;
            const scroller = scrollerOf(node);
            const scrollTop = scroller.scrollTop;
            if (scrollTop === 0)
                continue;
            const edge = frameOf(scroller).top;
            const elements = itemElements(node);
            eachItem(elements, firstBelow(elements, edge), (key, top, height) => {
                if (top + height <= edge)
                    return true;
                // Where the item stands within the scrolled content: a scroll of the user's before the frame moves
                // the view, not the item.
                held.push({ node, scroller, key, offset: top - edge + scrollTop });
                holdRange(node, scroller);
                return false;
            });
        }
    }

    // Gives `node` a minimum height of the height it has, and what to give back.
    function holdHeight(node) {
        const style = node.style;
        const floor = {
            value: node.getBoundingClientRect().height + "px",
            previous: style.getPropertyValue("min-height"),
            priority: style.getPropertyPriority("min-height"),
            styled: node.hasAttribute("style"),
        };
        style.setProperty("min-height", floor.value, "important");
        return floor;
    }

    function releaseHeight(node, floor) {
        const style = node.style;
        // A height the application set meanwhile stays.
        if (style.getPropertyValue("min-height") !== floor.value)
            return;
        if (floor.previous)
            style.setProperty("min-height", floor.previous, floor.priority);
        else
            style.removeProperty("min-height");
        if (!floor.styled && style.length === 0)
            node.removeAttribute("style");
    }

    // Puts the held views back: one layout for all of them, read while the scrollers still keep their ranges.
    function settleViews() {
        if (held === null)
            return;
        const anchors = held;
        held = null;
        const moves = [];
        for (const anchor of anchors) {
            if (!anchor.node.isConnected)
                continue;
            const top = itemTop(anchor.node, anchor.key);
            if (top === null)
                continue;
            const scrollTop = anchor.scroller.scrollTop;
            const moved = top - frameOf(anchor.scroller).top + scrollTop - anchor.offset;
            if (moved !== 0)
                moves.push([anchor.scroller, scrollTop + moved]);
        }
        // Set within the held ranges, where nothing clamps them yet; the page clamps them as it lays the page out
        // without them.
        for (const [scroller, scrollTop] of moves)
            scroller.scrollTop = scrollTop;
        releaseRanges();
    }

    function reportViews() {
        viewFrame = 0;
        for (const [id, state] of viewed) {
            const node = nodes.get(id);
            if (!node || !node.isConnected)
                continue;
            const scroller = scrollerOf(node);
            if (!state.started) {
                state.started = true;
                const top = node.getAttribute("data-view-top");
                if (top !== null && Number.isFinite(Number(top)))
                    scroller.scrollTop = Number(top);
            }
            const data = viewOf(node, scroller);
            const text = JSON.stringify(data);
            // Only news is sent.
            if (text === state.last)
                continue;
            state.last = text;
            post({ type: "event", name: "viewport", id, data });
        }
    }

    // --- Events ----------------------------------------------------------------------------------------------

    const pointerEvents = new Set(["click", "dblclick", "contextmenu", "mouseenter", "mouseleave", "wheel"]);
    const targetOnly = new Set(["mouseenter", "mouseleave"]);
    // Events that only pass over the page, after which a view's report may wait for its frame.
    const passingEvents = new Set(["mouseenter", "mouseleave", "wheel", "compositionstart", "compositionend"]);

    function modifiers(event, data) {
        data.alt = event.altKey;
        data.ctrl = event.ctrlKey;
        data.meta = event.metaKey;
        data.shift = event.shiftKey;
        return data;
    }

    function eventData(name, event, node) {
        if (pointerEvents.has(name)) {
            const data = modifiers(event, {
                client_x: event.clientX, client_y: event.clientY, page_x: event.pageX, page_y: event.pageY,
                button: event.button,
            });
            if (name === "wheel") {
                data.delta_x = event.deltaX;
                data.delta_y = event.deltaY;
                data.delta_z = event.deltaZ;
                data.delta_mode = event.deltaMode;
            }
            return data;
        }
        switch (name) {
        case "keydown":
            return modifiers(event, { key: event.key, code: event.code, repeat: event.repeat });
        case "change":
        case "input":
            if (node.type === "checkbox")
                return { value: String(node.checked) };
            return { value: node.value === undefined ? "" : String(node.value) };
        case "compositionstart":
        case "compositionend":
            return { data: event.data || "" };
        case "submit": {
            const values = {};
            for (const [name, value] of new FormData(node))
                (values[name] ||= []).push(typeof value === "string" ? value : value.name);
            return { values };
        }
        }
        return {};
    }

    // The same text as the application's key_chord_text: modifiers in a fixed order, a letter in lower case.
    function chordOf(event) {
        let text = "";
        if (event.altKey)
            text += "Alt+";
        if (event.ctrlKey)
            text += "Ctrl+";
        if (event.metaKey)
            text += "Meta+";
        if (event.shiftKey)
            text += "Shift+";
        const key = event.key || "";
        return text + (key.length === 1 && key >= "A" && key <= "Z" ? key.toLowerCase() : key);
    }

    function onEvent(name, event) {
        const toDocument = name === "keydown" && documentKeys !== null;
        let node = event.target;
        if (targetOnly.has(name)) {
            if (ids.get(node) === undefined)
                return;
        } else {
            while (node && ids.get(node) === undefined)
                node = node.parentNode;
            // A key pressed with nothing of ours focused still reaches the document's listeners, through the root.
            if (!node && toDocument)
                node = root;
            if (!node)
                return;
        }
        const chord = name === "keydown" ? chordOf(event) : "";
        let listened = toDocument;
        let prevent = toDocument && documentKeys.has(chord);
        for (let current = node; current; current = targetOnly.has(name) ? null : current.parentNode) {
            const id = ids.get(current);
            const events = id === undefined ? undefined : listening.get(id);
            const entry = events && events.get(name);
            if (!entry)
                continue;
            listened = true;
            prevent = prevent || entry.prevent || (entry.keys !== null && entry.keys.has(chord));
        }
        if (!listened)
            return;
        if (prevent)
            event.preventDefault();
        // The application sees the page as the batches left it, its views back in place.
        settleViews();
        const id = ids.get(node);
        const message = { type: "event", name, id, data: eventData(name, event, node) };
        if (name === "input") {
            const sequence = (inputSequences.get(node) || 0) + 1;
            inputSequences.set(node, sequence);
            message.seq = sequence;
            postAtOnce(message);
            return;
        }
        // A view's report still waiting for its frame goes first: the event may take the view away (a click on
        // another tab), and the host would keep where the view stood before its last move.
        if (viewFrame !== 0 && !passingEvents.has(name)) {
            cancelAnimationFrame(viewFrame);
            reportViews();
        }
        post(message);
    }

    function install(name) {
        if (installed.has(name))
            return;
        installed.add(name);
        // Capture at the document: it sees every event once, also those that do not bubble (mouseenter).
        document.addEventListener(name, (event) => onEvent(name, event), { capture: true, passive: false });
    }

    // --- Start -----------------------------------------------------------------------------------------------

    function locationPath() {
        const parameters = new URLSearchParams(location.search);
        parameters.delete("token");
        const search = parameters.toString();
        return location.pathname + (search ? "?" + search : "") + location.hash;
    }

    function start() {
        root = document.getElementById(config.root || "main") || document.body;
        register(0, root);
        if (config.bridge === "webkit") {
            Object.defineProperty(globalThis, "__pageRuntimeReceive", { value: receiveSent, writable: false });
            Object.defineProperty(globalThis, "__pageRuntimeSettle", { value: settleViews, writable: false });
            post({ type: "ready", path: locationPath() });
            return;
        }
        post({ type: "ready", path: locationPath() }).then(() => config.startPolling());
    }

    if (document.readyState === "loading")
        document.addEventListener("DOMContentLoaded", start, { once: true });
    else
        start();
})();
