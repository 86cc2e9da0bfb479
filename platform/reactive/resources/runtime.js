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
    if (config.bridge === "webkit") {
        const handler = window.webkit.messageHandlers[config.handler];
        const token = config.token;
        // The per-launch token comes first, on a line of its own: the host drops messages without it.
        post = (message) => {
            handler.postMessage(token + "\n" + JSON.stringify(message));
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
        }
    }

    function apply(op) {
        const node = nodes.get(op.id);
        switch (op.op) {
        case "reset":
            root.replaceChildren();
            nodes.clear();
            listening.clear();
            documentKeys = null;
            register(0, root);
            return;
        case "create":
            register(op.id, op.ns ? document.createElementNS(op.ns, op.tag) : document.createElement(op.tag));
            return;
        case "text":
            register(op.id, document.createTextNode(op.text));
            return;
        case "document":
            documentKeys = op.listen ? new Set(op.keys || []) : null;
            if (op.listen)
                install(op.event);
            return;
                case "eval": {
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
        case "listen": {
            let events = listening.get(op.id);
            if (!events) {
                events = new Map();
                listening.set(op.id, events);
            }
            events.set(op.event, { prevent: op.prevent, keys: op.keys ? new Set(op.keys) : null });
            install(op.event);
            return;
        }
        case "unlisten": {
            const events = listening.get(op.id);
            if (events)
                events.delete(op.event);
            return;
        }
        case "focus":
            node.focus();
            if (document.activeElement === node)
                answer(op.request, true, "", "");
            else
                answer(op.request, false, "", "the element cannot take the focus");
            return;
        }
    }

    function receive(message) {
        if (!message || message.type !== "batch")
            return;
        for (const op of message.ops)
            apply(op);
    }

    // --- Events ----------------------------------------------------------------------------------------------

    const pointerEvents = new Set(["click", "dblclick", "contextmenu", "mouseenter", "mouseleave", "wheel"]);
    const targetOnly = new Set(["mouseenter", "mouseleave"]);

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
        const id = ids.get(node);
        const message = { type: "event", name, id, data: eventData(name, event, node) };
        if (name === "input") {
            const sequence = (inputSequences.get(node) || 0) + 1;
            inputSequences.set(node, sequence);
            message.seq = sequence;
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
            Object.defineProperty(globalThis, "__velaReceive", { value: receive, writable: false });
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
