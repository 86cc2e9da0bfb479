// Typesetting helper: compiles Typst documents for the desktop process. It reads one JSON request per line on
// stdin and writes one JSON answer per line on stdout, in order. Started as
//   node typst-helper.mjs <node_modules folder>
// Requests:
//   { "id": 1, "op": "version" }
//   { "id": 2, "op": "compile", "format": "svg" | "pdf", "source": "<main text>",
//     "root": "<folder>"?, "inputs": { "key": "value" }?, "files": [ { "path": "...", "base64": "..." } ]? }
// Answers:
//   { "id": 1, "ok": true, "version": "0.13.1" }
//   { "id": 2, "ok": true, "svg": "<svg ...>" } or { "id": 2, "ok": true, "pdf": "<base64>" }
//   { "id": n, "ok": false, "error": "<last diagnostic>", "diagnostics": ["<message>", ...] }
import { createRequire } from 'node:module';
import path from 'node:path';
import readline from 'node:readline';

// stdout carries only answers; anything a library logs goes to stderr.
for (const method of ['log', 'info', 'debug']) {
    console[method] = (...args) => console.error(...args);
}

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
    let compiler = compilers.get(workspace);
    if (compiler) {
        compilers.delete(workspace); // re-inserted below as the most recently used
    } else {
        compiler = NodeCompiler.create({ workspace });
        if (compilers.size >= maxCompilers) {
            compilers.delete(compilers.keys().next().value);
        }
    }
    compilers.set(workspace, compiler);
    return { compiler, workspace };
}

class CompileFailure extends Error {
    constructor(diagnostics) {
        const messages = diagnostics.map((diagnostic) => String(diagnostic.message ?? diagnostic));
        super(messages.length > 0 ? messages[messages.length - 1] : 'fail to compile the typst source');
        this.diagnostics = messages;
    }
}

function diagnosticsOf(result) {
    const taken = result.takeDiagnostics() ?? result.takeError();
    if (!taken) {
        return [];
    }
    return taken.shortDiagnostics.filter((diagnostic) => diagnostic.severity === undefined
        || diagnostic.severity === 1 || diagnostic.severity === 'error');
}

function compileDocument(compiler, source, inputs) {
    const args = { mainFileContent: source };
    if (inputs) {
        args.inputs = inputs;
    }
    const result = compiler.compile(args);
    if (result.hasError() || !result.result) {
        throw new CompileFailure(diagnosticsOf(result));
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

function compile(request) {
    if (typeof request.source !== 'string') {
        throw new Error('the request has no source text');
    }
    if (request.format !== 'svg' && request.format !== 'pdf') {
        throw new Error(`unknown output format ${JSON.stringify(request.format)}`);
    }
    const { compiler, workspace } = compilerFor(request.root);
    const shadowed = [];
    try {
        for (const file of request.files ?? []) {
            // Paths are the document's own: relative to the root, and a leading "/" means the root as well.
            const shadowPath = path.join(workspace, file.path);
            compiler.mapShadow(shadowPath, Buffer.from(file.base64 ?? '', 'base64'));
            shadowed.push(shadowPath);
        }
        const document = compileDocument(compiler, request.source, request.inputs);
        if (request.format === 'svg') {
            return { svg: compiler.plainSvg(document) };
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
        reply = { id, ok: true, ...answer(request) };
    } catch (error) {
        reply = {
            id,
            ok: false,
            error: error instanceof Error ? error.message : String(error),
            diagnostics: error instanceof CompileFailure ? error.diagnostics : [],
        };
    }
    process.stdout.write(JSON.stringify(reply) + '\n');
});
// End of input ends the helper once the last answer is written out.
lines.on('close', () => process.stdout.write('', () => process.exit(0)));
