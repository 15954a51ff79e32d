// The bootstrap: the line protocol with the Hub and the hardening of the JavaScript
// world, evaluated once before the sandbox closes. Evaluating this file yields one
// function; the runner calls it with three native bridges, write (one line to stdout),
// finish (exit with a status) and compile (evaluate text as the file script.js), and
// gets back { onLine, checkStalled, violation }.
//
// Everything here runs on one thread. Promise jobs run when a native call into this
// file returns, so by the time the runner calls checkStalled every continuation the
// last host line made possible has run: nothing pending then means nothing ever will.
//
// The desktop API facade is spliced in at the marker below when the program is built
// (see embed_bootstrap.cmake): ax_tree.js defines makeAxTreeClasses, desktop_api.js
// makeDesktopApi.
(function (write, finish, compile) {
  "use strict";

  // Own references, so nothing a script later does to globals reaches the protocol.
  const jsonParse = JSON.parse;
  const jsonStringify = JSON.stringify;
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;

  const MAX_VALUE_BYTES = 256 * 1024; // largest JSON text of a result, UTF-8 bytes
  const MAX_MESSAGE = 2048; // longest error message sent, UTF-16 code units
  const MAX_STACK = 2048; // longest error stack sent, UTF-16 code units
  const MAX_CODE = 64; // longest "desktop_code", UTF-16 code units

  const STALL_TEXT =
    "the script is waiting for something that never happens (an await with no desktop call pending)";

  let started = false;
  let finished = false;
  let nextId = 1;
  let inFlight = null; // the one call awaiting its reply
  let queue = []; // calls in call order; those from `head` on are not sent yet
  let head = 0;
  let result = null; // the "done" line, once the script has settled

  class DesktopError extends Error {
    constructor(code, message) {
      super(message === undefined ? "" : String(message));
      this.code = String(code);
    }
  }
  Object.defineProperty(DesktopError.prototype, "name", {
    value: "DesktopError",
    writable: false,
    enumerable: false,
    configurable: false,
  });

  function cap(value, n) {
    const s = String(value);
    return s.length > n ? s.slice(0, n) + "\u2026" : s;
  }

  // UTF-8 length from UTF-16 code units; a lone surrogate counts as U+FFFD would.
  function utf8Length(s) {
    let n = 0;
    for (let i = 0; i < s.length; i++) {
      const c = s.charCodeAt(i);
      if (c < 0x80) n += 1;
      else if (c < 0x800) n += 2;
      else if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length) {
        n += 4;
        i++;
      } else n += 3;
    }
    return n;
  }

  // One desktop call; `then` (optional) maps its result. The params, which hold only
  // values the facade checked, are serialised here, before the call is queued: sending
  // it runs no script code.
  function rpc(method, params, then) {
    if (finished) {
      return Promise.reject(new DesktopError("SCRIPT_FINISHED", "the script already finished"));
    }
    let rest;
    try {
      rest = ',"method":' + jsonStringify(method) + ',"params":' + jsonStringify(params) + "}";
    } catch (e) {
      return Promise.reject(e);
    }
    let resolve;
    let reject;
    const promise = new Promise((res, rej) => {
      resolve = res;
      reject = rej;
    });
    const answer = then === undefined ? promise : promise.then(then);
    if (head === queue.length) {
      queue = [];
      head = 0;
    }
    // Queued last: whatever failed before this (near the stack limit, anything can)
    // left no call behind.
    queue.push({ id: 0, rest, resolve, reject });
    try {
      pump();
    } catch (_) {
      // Near the stack limit the send itself may fail, before it changed anything: the
      // call waits in the queue, and checkStalled, on a fresh stack, sends it.
    }
    return answer;
  }

  // Sends the next queued call when none is in flight: one call at a time, in order.
  // Nothing changes until the line is written, and after that only plain assignments
  // follow, so a failure (a RangeError at the stack limit) cannot stop it halfway.
  function pump() {
    while (!finished && inFlight === null && head < queue.length) {
      const call = queue[head];
      write('{"type":"rpc","id":' + nextId + call.rest);
      call.id = nextId;
      inFlight = call;
      queue[head] = undefined;
      head += 1;
      nextId += 1;
    }
  }

  function describeThrown(e) {
    try {
      if (e instanceof DesktopError) return String(e.code) + ": " + String(e.message);
      if (e instanceof Error) return String(e.name) + ": " + String(e.message);
      return "uncaught " + typeof e + ": " + String(e);
    } catch (_) {
      return "uncaught exception";
    }
  }

  // First settlement wins; the line waits in `result` until no call is pending.
  function settle(line) {
    if (finished || result !== null) return;
    result = line;
  }

  function finishValue(v) {
    if (finished || result !== null) return;
    let text;
    try {
      text = v === undefined ? "null" : jsonStringify(v);
    } catch (e) {
      finishError(
        new TypeError("the return value is not JSON-serializable (" + describeThrown(e) + ")"),
      );
      return;
    }
    if (text === undefined) text = "null";
    const bytes = utf8Length(text);
    if (bytes > MAX_VALUE_BYTES) {
      finishError(
        new RangeError(
          "the return value is " +
            Math.ceil(bytes / 1024) +
            " KiB of JSON; the limit is 256 KiB (return less, e.g. only the fields you need)",
        ),
      );
      return;
    }
    settle('{"type":"done","ok":true,"value":' + text + "}");
  }

  function finishError(e) {
    if (finished || result !== null) return;
    const error = { code: "SCRIPT_ERROR", message: cap(describeThrown(e), MAX_MESSAGE) };
    try {
      if (e instanceof Error) {
        const stack = e.stack;
        if (typeof stack === "string" && stack !== "") error.stack = cap(stack, MAX_STACK);
      }
    } catch (_) {}
    try {
      if (e instanceof DesktopError) error.desktop_code = cap(e.code, MAX_CODE);
    } catch (_) {}
    settle(jsonStringify({ type: "done", ok: false, error }));
  }

  // Writes the line and ends the process; if finish ever returned, every later
  // line and call is ignored.
  function end(line) {
    write(line);
    finished = true;
    inFlight = null;
    queue = [];
    head = 0;
    finish(0);
  }

  // The script as the body of an async function of `desktop`. The engine's own
  // constructor proves the text is a function body and nothing more (it cannot close
  // the function early and run beside it); the runner then compiles the same body as
  // the file script.js, because only there do stack frames carry lines. The directive
  // shares the script's first line, so the line numbers stay the script's own.
  function compileScript(source) {
    const body = '"use strict";' + source;
    new AsyncFunction("desktop", body);
    return compile("(async function (desktop) {" + body + "\n})");
  }

  function run(source) {
    if (typeof source !== "string") {
      violation("run.source must be a string");
      return;
    }
    let fn;
    try {
      fn = compileScript(source);
    } catch (e) {
      finishError(e);
      return;
    }
    let promise;
    try {
      promise = fn(desktop);
    } catch (e) {
      finishError(e);
      return;
    }
    promise.then(finishValue, finishError);
  }

  function onReply(msg) {
    if (!started) {
      violation("a reply before run");
      return;
    }
    if (inFlight === null || msg.id !== inFlight.id) {
      violation("a reply for an unknown id");
      return;
    }
    const error = msg.error;
    const failed = error !== undefined && error !== null;
    const e = failed && typeof error === "object" ? error : {};
    const code = e.code === undefined ? "ACTION_FAILED" : e.code;
    const message = e.message === undefined ? "" : e.message;
    // Anything but text here would reach the script's error (and its conversion to
    // text could throw inside this handler).
    if (typeof code !== "string" || typeof message !== "string") {
      violation("reply.error.code and reply.error.message must be strings");
      return;
    }
    const call = inFlight;
    inFlight = null;
    if (failed) {
      call.reject(new DesktopError(code, message));
    } else {
      call.resolve(msg.result === undefined ? null : msg.result);
    }
    pump();
  }

  function onLine(line) {
    if (finished) return;
    let msg;
    try {
      msg = jsonParse(line);
    } catch (_) {
      violation("a line from the host is not JSON");
      return;
    }
    if (msg === null || typeof msg !== "object") {
      violation("a line from the host is not an object");
      return;
    }
    if (msg.type === "run") {
      if (started) {
        violation("a second run message");
        return;
      }
      started = true;
      run(msg.source);
      return;
    }
    if (msg.type === "reply") {
      onReply(msg);
      return;
    }
    violation("an unknown message type");
  }

  function checkStalled() {
    if (!started || finished) return;
    pump();
    if (inFlight !== null || head < queue.length) return;
    if (result === null) finishError(new Error(STALL_TEXT));
    end(result);
  }

  function violation(text) {
    if (finished) return;
    end(
      jsonStringify({
        type: "done",
        ok: false,
        error: { code: "PROTOCOL_VIOLATION", message: cap(text, MAX_MESSAGE) },
      }),
    );
  }

  /* @desktop-api */

  const api = makeDesktopApi(rpc, DesktopError);
  const desktop = api.desktop;

  // Hardening, before any script byte runs.

  // 1. Console output goes nowhere: script text and values never reach a log.
  const quiet = function () {};
  const consoleMethods = ["log", "info", "warn", "error", "debug", "trace"];
  const silentConsole = {};
  for (const name of consoleMethods) silentConsole[name] = quiet;
  try {
    Object.defineProperty(globalThis, "console", {
      value: silentConsole,
      writable: false,
      enumerable: false,
      configurable: false,
    });
  } catch (_) {
    for (const name of consoleMethods) {
      try {
        globalThis.console[name] = quiet;
      } catch (_) {}
    }
  }

  // 2. No WebAssembly.
  try {
    delete globalThis.WebAssembly;
  } catch (_) {}
  if (typeof globalThis.WebAssembly !== "undefined") {
    try {
      Object.defineProperty(globalThis, "WebAssembly", {
        value: undefined,
        writable: false,
        configurable: false,
      });
    } catch (_) {}
  }

  // 3. Deep freeze: the facade, its classes, then everything reachable from the global
  // object, built-in prototypes included. The walk runs in the interpreter before every
  // script, so it does little per property: primitives are never pushed, and each
  // object is described once.
  const freeze = Object.freeze;
  const ownKeys = Reflect.ownKeys;
  const describe = Object.getOwnPropertyDescriptor;
  const prototypeOf = Object.getPrototypeOf;
  const seen = new Set();
  function walkable(v) {
    return (typeof v === "object" && v !== null) || typeof v === "function";
  }
  function deepFreeze(root) {
    const stack = [root];
    while (stack.length > 0) {
      const o = stack.pop();
      if (seen.has(o)) continue;
      seen.add(o);
      try {
        freeze(o);
      } catch (_) {}
      let keys = [];
      try {
        keys = ownKeys(o);
      } catch (_) {}
      for (let i = 0; i < keys.length; i++) {
        let d;
        try {
          d = describe(o, keys[i]);
        } catch (_) {
          continue;
        }
        if (d === undefined) continue;
        if ("value" in d) {
          if (walkable(d.value)) stack.push(d.value);
        } else {
          if (d.get !== undefined) stack.push(d.get);
          if (d.set !== undefined) stack.push(d.set);
        }
      }
      let proto = null;
      try {
        proto = prototypeOf(o);
      } catch (_) {}
      if (proto !== null) stack.push(proto);
    }
  }
  deepFreeze(desktop);
  for (const cls of api.classes) deepFreeze(cls);
  deepFreeze(globalThis);

  return Object.freeze({ onLine, checkStalled, violation });
})
