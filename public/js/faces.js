// Loads the font faces that cell outputs draw with (a table's header, strong and emphasised text, headings, code)
// once the page has started, one face in each task: text drawn in a face the page has not used yet waits for the face
// to be looked up and loaded, 10 to 20 ms each, and the first output of a run would pay that in the frame that shows
// it. Each sample is drawn as an output draws it, so the faces follow the stylesheets; it stays out of the view and
// is removed once laid out.
(function () {
    "use strict";

    const samples = [
        "<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>",
        "<p><strong>a</strong> <b>a</b></p>",
        "<p><em>a</em> <strong><em>a</em></strong></p>",
        "<h1>a</h1><h2>a</h2><h3>a</h3>",
        "<p><code>a</code></p><pre>a</pre>",
    ];
    // After the page's first frames, and between two faces, so that no face holds a frame of the page back.
    const startDelay = 200;
    const pause = 20;

    function draw(index) {
        if (index >= samples.length || !document.body)
            return;
        const probe = document.createElement("div");
        probe.className = "output-block content";
        probe.setAttribute("aria-hidden", "true");
        probe.style.cssText = "position: fixed; top: 0; left: -10000px; width: 20rem; visibility: hidden;"
            + " pointer-events: none; contain: layout paint;";
        probe.innerHTML = samples[index];
        document.body.appendChild(probe);
        void probe.offsetHeight;
        probe.remove();
        setTimeout(() => draw(index + 1), pause);
    }

    function start() {
        setTimeout(() => draw(0), startDelay);
    }

    if (document.readyState === "complete")
        start();
    else
        window.addEventListener("load", start, { once: true });
})();
