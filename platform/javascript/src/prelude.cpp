/*
 * Holds script text that evaluates to a function and changes nothing until that function is called
 * with a URL parser. The call stores built-ins in constants and returns an object of helpers that
 * close over them, so a script that later reassigns `Map.prototype.set` does not change what
 * `mapSet` does. It must therefore run before any other script in the same global object. The
 * helpers sort values by kind, step through and fill maps, define globals, build a console and
 * hold up the job queue; the `URL` class computes its parts on demand from the parser's array.
 */
#include "prelude.hpp"

namespace platform::javascript {

std::string_view const prelude_source = R"js((function (parseUrl) {
'use strict';
const apply = Reflect.apply;
const descriptor = Object.getOwnPropertyDescriptor;
const defineProperty = Object.defineProperty;
const uncurry = (f) => (self, ...rest) => apply(f, self, rest);
const getter = (object, name) => uncurry(descriptor(object, name).get);
const global = globalThis;
const MapConstructor = Map;
const mapSize = getter(Map.prototype, 'size');
const objectToString = uncurry(Object.prototype.toString);
const isError = Error.isError;
const weakMapHas = uncurry(WeakMap.prototype.has);
const weakSetHas = uncurry(WeakSet.prototype.has);
const registryUnregister = uncurry(FinalizationRegistry.prototype.unregister);
const probe = {};
// Each check throws unless its argument carries the internal slots of one built-in kind.
const brands = [
    getter(Set.prototype, 'size'),
    (value) => weakMapHas(value, probe),
    (value) => weakSetHas(value, probe),
    uncurry(WeakRef.prototype.deref),
    (value) => registryUnregister(value, probe),
    uncurry(Date.prototype.getTime),
    getter(RegExp.prototype, 'source'),
    uncurry(Boolean.prototype.valueOf),
    uncurry(Number.prototype.valueOf),
    uncurry(String.prototype.valueOf),
    uncurry(Symbol.prototype.valueOf),
    uncurry(BigInt.prototype.valueOf),
    getter(DataView.prototype, 'buffer'),
];
// 2 for a Map, 1 for an ordinary object, 0 for any other object.
const kindOf = (value) => {
    if (typeof value === 'function')
        return 0;
    try {
        mapSize(value);
        return 2;
    } catch (error) {
    }
    for (let index = 0; index < brands.length; index++) {
        try {
            brands[index](value);
            return 0;
        } catch (error) {
        }
    }
    if (isError(value))
        return 0;
    return objectToString(value) === '[object Object]' ? 1 : 0;
};
const resolved = Promise.resolve();
const then = uncurry(Promise.prototype.then);
// Queued before a run, it is the first job to run after it: it spins until the time limit stops it, which drops
// every job behind it.
const spin = () => {
    for (;;) {
    }
};
const special = { __proto__: null, 'http:': '80', 'https:': '443', 'ws:': '80', 'wss:': '443', 'ftp:': '21', 'file:': '' };
const toLower = uncurry(String.prototype.toLowerCase);
const parse = (url, base) => parseUrl(`${url}`, base === undefined ? undefined : `${base}`);
class URL {
    #parts;
    constructor(url, base) {
        const parts = parse(url, base);
        if (parts === null)
            throw new TypeError('Invalid URL');
        this.#parts = parts;
    }
    get protocol() { return toLower(this.#parts[0]) + ':'; }
    get username() { return this.#parts[1] ?? ''; }
    get password() { return this.#parts[2] ?? ''; }
    get hostname() { return this.#parts[3] === null ? '' : toLower(this.#parts[3]); }
    get port() {
        const port = this.#parts[4];
        return port === null || special[this.protocol] === port ? '' : port;
    }
    get host() {
        const port = this.port;
        return this.hostname + (port === '' ? '' : ':' + port);
    }
    get pathname() {
        const path = this.#parts[5];
        return path === '' && this.#parts[3] !== null ? '/' : path;
    }
    get search() {
        const query = this.#parts[6];
        return query === null || query === '' ? '' : '?' + query;
    }
    get hash() {
        const fragment = this.#parts[7];
        return fragment === null || fragment === '' ? '' : '#' + fragment;
    }
    get origin() {
        const protocol = this.protocol;
        return protocol in special && protocol !== 'file:' ? protocol + '//' + this.host : 'null';
    }
    get href() {
        let authority = '';
        if (this.#parts[3] !== null) {
            const user = this.username;
            const password = this.password;
            const credentials = user || password ? user + (password ? ':' + password : '') + '@' : '';
            authority = '//' + credentials + this.host;
        }
        return this.protocol + authority + this.pathname + this.search + this.hash;
    }
    toString() { return this.href; }
    toJSON() { return this.href; }
    static canParse(url, base) { return parse(url, base) !== null; }
}
return {
    shift: uncurry(Array.prototype.shift),
    kindOf,
    ownKeys: Reflect.ownKeys,
    mapEntries: uncurry(Map.prototype.entries),
    mapIteratorNext: uncurry(Object.getPrototypeOf(new Map().entries()).next),
    symbolDescription: getter(Symbol.prototype, 'description'),
    isDetached: getter(ArrayBuffer.prototype, 'detached'),
    detach: uncurry(ArrayBuffer.prototype.transfer),
    newMap: () => new MapConstructor(),
    mapSet: uncurry(Map.prototype.set),
    defineGlobal: (name, value) => {
        defineProperty(global, name, { value, writable: true, enumerable: true, configurable: true });
    },
    makeConsole: (log, info, debug, warn, error) => {
        const method = (write) => function (...items) {
            apply(write, undefined, items);
        };
        return { log: method(log), info: method(info), debug: method(debug), warn: method(warn), error: method(error) };
    },
    guard: () => {
        then(resolved, spin);
    },
    // Spins while `pending()` holds: the engine serves its time limit only while script code runs.
    settle: (pending) => {
        while (pending()) {
        }
    },
    URL,
};
}))js";

} // namespace platform::javascript
