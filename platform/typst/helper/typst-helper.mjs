// Typesetting helper: compiles Typst documents for the desktop process. It reads one JSON request per line on
// stdin and writes one JSON answer per line on stdout, in order. Started as
//   node typst-helper.mjs <node_modules folder>
// Requests:
//   { "id": 1, "op": "version" }
//   { "id": 2, "op": "compile", "format": "svg" | "pdf", "source": "<main text>",
//     "root": "<folder>"?, "inputs": { "key": "value" }?, "files": [ { "path": "...", "base64": "..." } ]?,
//     "mounts": { "<first path component>": "<folder>" }?, "document": n?, "main": "<path below the root>"? }
// "main" names the main file, as a document read from a file is known: the text stands in for that file, and
// relative paths and the places of errors are that file's.
// Compiles that give the same "document" number are versions of one document (see mainFileOf).
// A mount serves every path below the root whose first component is its name from its folder instead (so
// "~/data.csv" with the mount "~" reads data.csv from that folder); nothing read through it leaves the folder.
// Each request that parses is acknowledged at once with { "id": n, "received": true }, before any work on it: a
// helper that ends before the acknowledgement never started on the request, so it is safe to send again.
// Answers:
//   { "id": 1, "ok": true, "version": "0.14.2" }
//   { "id": 2, "ok": true, "svg": "<svg ...>" } or { "id": 2, "ok": true, "pdf": "<base64>" }
//   { "id": 2, "ok": true, "svg_prefix": n, "svg_suffix": m, "svg_middle": "..." } for an SVG request whose
//     "base" names the id of an SVG answer the asker holds, when this helper holds it as well: the new SVG is the
//     first n bytes (UTF-8) of that one, the middle text, then its last m bytes. After an edit most pages come out
//     the same, so only the changed stretch travels. The helper keeps each SVG answer while the SVG requests after
//     it list its id in "keep": [ids].
//   { "id": n, "ok": false, "error": "<first diagnostic>", "diagnostics": ["<message>", ...],
//     "location": { "path": "<below the root, or absolute>", "main": bool, "line": l, "column": c }?,
//     "hints": ["<hint>", ...] } with the first diagnostic's place (lines and columns from 1) and hints.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import readline from 'node:readline';
import { Worker } from 'node:worker_threads';

// stdout carries only answers; anything a library logs goes to stderr.
for (const method of ['log', 'info', 'debug']) {
    console[method] = (...args) => console.error(...args);
}

// The helper ends with the process that started it. End of input says so while the helper waits for a request; a
// compile keeps this thread busy, so a watcher thread also looks for a new parent (the old one died) and ends the
// whole process then.
const watcher = new Worker(`
    const { workerData } = require('node:worker_threads');
    setInterval(() => {
        if (process.ppid !== workerData) {
            process.kill(process.pid, 'SIGKILL');
        }
    }, 250);
`, { eval: true, workerData: process.ppid });
watcher.unref();

const modulesFolder = process.argv[2];
if (!modulesFolder) {
    process.stderr.write('usage: typst-helper.mjs <node_modules folder>\n');
    process.exit(2);
}
const require = createRequire(path.join(path.resolve(modulesFolder), 'typst-helper-anchor.js'));
// A helper without its compiler package stays up and says so in every answer, rather than dying unexplained.
let NodeCompiler;
let loadFailure;
try {
    ({ NodeCompiler } = require('@myriaddreamin/typst-ts-node-compiler'));
} catch (error) {
    loadFailure = `fail to load the Typst compiler package: ${error instanceof Error ? error.message.split('\n')[0] : error}`;
}

// Creating a compiler searches the system's fonts, so one is kept per root folder; a handful of roots is typical.
const maxCompilers = 8;
const compilers = new Map();

function compilerFor(root) {
    const workspace = path.resolve(root || process.cwd());
    let entry = compilers.get(workspace);
    if (entry) {
        compilers.delete(workspace); // re-inserted below as the most recently used
    } else {
        entry = { compiler: NodeCompiler.create({ workspace }), mainFiles: new Map() };
        if (compilers.size >= maxCompilers) {
            compilers.delete(compilers.keys().next().value);
        }
    }
    compilers.set(workspace, entry);
    return { ...entry, workspace };
}

// Each document the asker numbers keeps a main file of its own in the compiler, so that the engine parses an edit
// against the same document's text before it and reuses what it laid out of it, also when documents take turns. The
// files lie in the root, where a document given as text lies too, so that its relative paths mean the same.
const maxMainFiles = 16;

function mainFileOf(workspace, mainFiles, compiler, document) {
    let mainFile = mainFiles.get(document);
    if (mainFile) {
        mainFiles.delete(document);
    } else {
        mainFile = path.join(workspace, `.typst-document-${document}.typ`);
        if (mainFiles.size >= maxMainFiles) {
            const [oldest, oldestFile] = mainFiles.entries().next().value;
            mainFiles.delete(oldest);
            compiler.unmapShadow(oldestFile);
        }
    }
    mainFiles.set(document, mainFile);
    return mainFile;
}

// The engine appends its hints to a message as ", hints: ..."; the message is reported without them.
const hintsMark = ', hints: ';

function messageOf(diagnostic) {
    const text = String(diagnostic.message ?? diagnostic);
    const hints = text.indexOf(hintsMark);
    return hints < 0 ? text : text.slice(0, hints);
}

// The engine's command line speaks of its own options, which a notebook does not have.
const commandLineAdvice = /, you can adjust the project root with the --root argument$/;

function hintsOf(diagnostic) {
    const text = String(diagnostic.message ?? diagnostic);
    const hints = text.indexOf(hintsMark);
    return hints < 0 ? [] : [text.slice(hints + hintsMark.length).replace(commandLineAdvice, '')];
}

// Where a diagnostic points, when the engine says: the file below the workspace (or its absolute path outside it),
// whether it is the main file, and its line and column counted from 1.
function locationOf(diagnostic, workspace, mainFile) {
    const start = diagnostic.range?.start;
    if (typeof diagnostic.path !== 'string' || diagnostic.path === '' || !start) {
        return undefined;
    }
    // A package's file is named by the package and its path inside it.
    if (typeof diagnostic.package === 'string' && diagnostic.package !== '') {
        return {
            path: `${diagnostic.package}${diagnostic.path.startsWith('/') ? '' : '/'}${diagnostic.path}`,
            main: false,
            line: start.line + 1,
            column: start.character + 1,
        };
    }
    const file = path.resolve(diagnostic.path);
    const main = mainFile !== undefined && file === path.resolve(mainFile.path);
    return {
        // A main text of no file of its own is in a file of the helper's, whose name means nothing to the asker.
        path: main && !mainFile.named ? '' : isInside(workspace, file) ? path.relative(workspace, file) : file,
        main,
        line: start.line + 1,
        column: start.character + 1,
    };
}

class CompileFailure extends Error {
    // `context` holds the workspace and the main file, to place the first diagnostic; without it none is placed.
    constructor(diagnostics, context) {
        const messages = diagnostics.map(messageOf);
        super(messages.length > 0 ? messages[0] : 'fail to compile the typst source');
        this.diagnostics = messages;
        this.hints = diagnostics.length > 0 ? hintsOf(diagnostics[0]) : [];
        this.location = diagnostics.length > 0 && context
            ? locationOf(diagnostics[0], context.workspace, context.mainFile) : undefined;
    }
}

// The error diagnostics of a failed compile; the full ones carry the places that the short ones leave out.
function diagnosticsOf(compiler, result) {
    const taken = result.takeDiagnostics() ?? result.takeError();
    if (!taken) {
        return [];
    }
    let full;
    try {
        full = compiler.fetchDiagnostics(taken);
    } catch {
        full = undefined;
    }
    const diagnostics = Array.isArray(full) && full.length > 0 ? full : taken.shortDiagnostics;
    return diagnostics.filter((diagnostic) => diagnostic.severity === undefined
        || diagnostic.severity === 1 || diagnostic.severity === 'error');
}

function compileDocument(compiler, source, inputs) {
    const args = { mainFileContent: source };
    if (inputs) {
        args.inputs = inputs;
    }
    const result = compiler.compile(args);
    if (result.hasError() || !result.result) {
        throw new CompileFailure(diagnosticsOf(compiler, result));
    }
    return result.result;
}

let typstVersion;

function version() {
    if (typstVersion === undefined) {
        const { compiler } = compilerFor(undefined);
        const document = compileDocument(compiler, '#metadata(str(sys.version)) <typst-version>');
        const found = compiler.query(document, { selector: '<typst-version>', field: 'value' });
        typstVersion = String(found[0]);
    }
    return { version: typstVersion };
}

// The most files one request may read through mounts; each costs one more (incremental) compile.
const maxMountedFiles = 256;
const notFound = /^file not found \(searched at (.+)\)$/;

function isInside(folder, target) {
    const relative = path.relative(folder, target);
    return relative === '' || (!relative.startsWith('..') && !path.isAbsolute(relative));
}

// The file a mount serves for a path the engine looked for below the workspace, or undefined when no mount covers
// it. The engine has already folded "." and ".." into the path and refused any that climbs above the root, so
// the rest below a mount's name cannot climb out of its folder; the check below holds that line all the same.
function mountedPath(workspace, mounts, searched) {
    if (!isInside(workspace, searched)) {
        return undefined;
    }
    const [first, ...rest] = path.relative(workspace, searched).split(path.sep);
    if (!Object.hasOwn(mounts, first) || typeof mounts[first] !== 'string') {
        return undefined;
    }
    const folder = path.resolve(mounts[first]);
    const target = path.resolve(folder, ...rest);
    return isInside(folder, target) ? target : null;
}

function readFailure(target, error) {
    switch (error.code) {
    case 'ENOENT':
        return `file not found (searched at ${target})`;
    case 'EACCES':
    case 'EPERM':
        return 'failed to load file (access denied)';
    case 'EISDIR':
        return 'failed to load file (is a directory)';
    default:
        return `failed to load file (${error.message})`;
    }
}

// Compiles, and while the only thing missing is files that mounts serve, reads them into the compiler and compiles
// again. A mounted file that cannot be read replaces the engine's message with what went wrong at its real place.
// `main` says where the main text is: { mainFileContent } or { mainFilePath }.
function compileWithMounts(compiler, workspace, request, main, shadowed) {
    const mounts = request.mounts ?? {};
    const mapped = new Set();
    for (;;) {
        const result = compiler.compile(request.inputs ? { ...main, inputs: request.inputs } : main);
        if (!result.hasError() && result.result) {
            return result.result;
        }
        const diagnostics = diagnosticsOf(compiler, result);
        let progressed = false;
        const reported = diagnostics.map((diagnostic) => {
            const found = notFound.exec(messageOf(diagnostic));
            const target = found ? mountedPath(workspace, mounts, found[1]) : undefined;
            if (target === undefined) {
                return diagnostic;
            }
            if (target === null) {
                return { message: 'failed to load file (access denied)' };
            }
            if (mapped.has(found[1]) || mapped.size >= maxMountedFiles) {
                return diagnostic;
            }
            let content;
            try {
                content = fs.readFileSync(target);
            } catch (error) {
                return { message: readFailure(target, error) };
            }
            compiler.mapShadow(found[1], content);
            shadowed.push(found[1]);
            mapped.add(found[1]);
            progressed = true;
            return diagnostic;
        });
        if (!progressed) {
            throw new CompileFailure(reported, { workspace, mainFile: { path: main.mainFilePath, named: main.named } });
        }
    }
}

// The SVG answers the asker still holds, as UTF-8 bytes by the id of their request, oldest first. The asker says
// which to keep with each SVG request; the cap only guards against one that never says.
const keptSvgs = new Map();
const maxKeptSvgs = 32;

function isContinuationByte(byte) {
    return (byte & 0xc0) === 0x80;
}

// Bytes compared at a time: a block compares natively, and only the first block that differs is read byte by byte.
const compareBlock = 64 * 1024;

// How many leading bytes of `a` and `b` agree, looking at no more than `limit`.
function commonPrefix(a, b, limit) {
    let start = 0;
    while (start < limit) {
        const end = Math.min(limit, start + compareBlock);
        if (a.compare(b, start, end, start, end) !== 0) {
            break;
        }
        start = end;
    }
    while (start < limit && a[start] === b[start]) {
        ++start;
    }
    return start;
}

// How many trailing bytes of `a` and `b` agree, looking at no more than `limit`.
function commonSuffix(a, b, limit) {
    let count = 0;
    while (count < limit) {
        const next = Math.min(limit, count + compareBlock);
        if (a.compare(b, b.length - next, b.length - count, a.length - next, a.length - count) !== 0) {
            break;
        }
        count = next;
    }
    while (count < limit && a[a.length - 1 - count] === b[b.length - 1 - count]) {
        ++count;
    }
    return count;
}

// The SVG as an answer: whole, or as the stretch that differs from the one of the request `base`. Kept afterwards
// are the SVG and those the request names in `keep`.
function svgAnswer(request, svg) {
    const bytes = Buffer.from(svg, 'utf8');
    const last = request.base === undefined ? undefined : keptSvgs.get(request.base);
    const keep = new Set(Array.isArray(request.keep) ? request.keep : []);
    for (const id of keptSvgs.keys()) {
        if (!keep.has(id)) {
            keptSvgs.delete(id);
        }
    }
    if (keptSvgs.size >= maxKeptSvgs) {
        keptSvgs.delete(keptSvgs.keys().next().value);
    }
    keptSvgs.set(request.id, bytes);
    if (!last) {
        return { svg };
    }
    let prefix = commonPrefix(bytes, last, Math.min(bytes.length, last.length));
    let suffix = commonSuffix(bytes, last, Math.min(bytes.length, last.length) - prefix);
    // Both cuts fall between characters, so the middle is whole UTF-8 text.
    while (prefix > 0 && isContinuationByte(bytes[prefix])) {
        --prefix;
    }
    while (suffix > 0 && isContinuationByte(bytes[bytes.length - suffix])) {
        --suffix;
    }
    return {
        svg_prefix: prefix,
        svg_suffix: suffix,
        svg_middle: bytes.subarray(prefix, bytes.length - suffix).toString('utf8'),
    };
}

function compile(request) {
    if (typeof request.source !== 'string') {
        throw new Error('the request has no source text');
    }
    if (request.format !== 'svg' && request.format !== 'pdf') {
        throw new Error(`unknown output format ${JSON.stringify(request.format)}`);
    }
    const { compiler, workspace, mainFiles } = compilerFor(request.root);
    const shadowed = [];
    try {
        // The main text is always a file of the compiler's, so that its diagnostics have places.
        let mainFile;
        if (typeof request.main === 'string') {
            mainFile = path.join(workspace, request.main);
            if (!isInside(workspace, mainFile)) {
                throw new Error(`the main file ${JSON.stringify(request.main)} is outside the root`);
            }
            // The file on disk is itself again after this compile.
            shadowed.push(mainFile);
        } else {
            mainFile = mainFileOf(workspace, mainFiles, compiler,
                Number.isSafeInteger(request.document) ? request.document : 'unnumbered');
        }
        compiler.mapShadow(mainFile, Buffer.from(request.source, 'utf8'));
        const main = { mainFilePath: mainFile };
        Object.defineProperty(main, 'named', { value: typeof request.main === 'string', enumerable: false });
        for (const file of request.files ?? []) {
            // Paths are the document's own: relative to the root, and a leading "/" means the root as well.
            const shadowPath = path.join(workspace, file.path);
            compiler.mapShadow(shadowPath, Buffer.from(file.base64 ?? '', 'base64'));
            shadowed.push(shadowPath);
        }
        const document = compileWithMounts(compiler, workspace, request, main, shadowed);
        if (request.format === 'svg') {
            return svgAnswer(request, compiler.plainSvg(document));
        }
        return { pdf: Buffer.from(compiler.pdf(document)).toString('base64') };
    } finally {
        for (const shadowPath of shadowed) {
            compiler.unmapShadow(shadowPath);
        }
        // Memoized results of earlier documents would otherwise pile up for the life of the helper.
        compiler.evictCache(10);
    }
}

function answer(request) {
    if (loadFailure) {
        throw new Error(loadFailure);
    }
    switch (request.op) {
    case 'version':
        return version();
    case 'compile':
        return compile(request);
    default:
        throw new Error(`unknown request ${JSON.stringify(request.op)}`);
    }
}

const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity, terminal: false });
lines.on('line', (line) => {
    if (line.trim() === '') {
        return;
    }
    let id = null;
    let reply;
    try {
        const request = JSON.parse(line);
        id = request.id ?? null;
        process.stdout.write(JSON.stringify({ id, received: true }) + '\n');
        reply = { id, ok: true, ...answer(request) };
    } catch (error) {
        reply = {
            id,
            ok: false,
            error: error instanceof Error ? error.message : String(error),
            diagnostics: error instanceof CompileFailure ? error.diagnostics : [],
        };
        if (error instanceof CompileFailure) {
            reply.hints = error.hints;
            if (error.location) {
                reply.location = error.location;
            }
        }
    }
    process.stdout.write(JSON.stringify(reply) + '\n');
});
// End of input ends the helper once the last answer is written out.
lines.on('close', () => process.stdout.write('', () => process.exit(0)));
