  // The desktop API facade: the `desktop` object a script receives, and the App and
  // Snapshot objects its calls give back. Each method checks its arguments, sends one
  // call through the bootstrap's queue and returns a promise for the Hub's answer. The
  // checks run inside the promise: an argument error rejects with INVALID_ARGUMENT (and
  // anything else that throws while the params are built, with its own error) and
  // sends nothing; nothing throws at the call site. The Hub maps each method to
  // pilotd's op of the same meaning (axSnapshot to ax_snapshot, typeText to type, ...);
  // `parseAxTree` is local.
  //
  // A script's argument may be a getter, a Proxy or an object with toJSON: each is read
  // exactly once, and only the checked string, number, Boolean or array of strings it
  // gave goes into the params, so script code runs while the params are built and never
  // after the call is queued.
  //
  // The classes go into `classes`, which the bootstrap deep-freezes after `desktop`
  // and before the global object. An App is frozen (its bundleId is what its calls
  // name); Snapshot instances are per call and stay writable, while the tree nodes are
  // frozen by the parser (ax_tree.js).
  function makeDesktopApi(rpc, DesktopError) {
    const MAX_NAME = 64; // longest screenshot name sent, UTF-16 code units

    function invalid(text) {
      return new DesktopError("INVALID_ARGUMENT", text);
    }

    function isObject(value) {
      return value !== null && typeof value === "object";
    }

    function needString(value, what) {
      if (typeof value !== "string" || value === "") {
        throw invalid(what + " must be a non-empty string");
      }
      return value;
    }

    function needNumber(value, what) {
      if (typeof value !== "number" || !Number.isFinite(value)) {
        throw invalid(what + " must be a finite number");
      }
      return value;
    }

    // undefined and null leave the key out; anything else must be a finite number.
    function optNumber(value, what) {
      return value === undefined || value === null ? undefined : needNumber(value, what);
    }

    // A scroll distance: a falsy value (absent, null, 0, NaN, false, "") is 0.
    function delta(value, what) {
      return needNumber(value || 0, what);
    }

    // The ref of an element: a node (or any object with a string `ref`) or the ref text.
    function refOf(value) {
      if (isObject(value)) {
        const ref = value.ref;
        if (typeof ref === "string") return ref;
      }
      return needString(value, "ref");
    }

    // Absent (undefined or null) options are no options.
    function optionsOf(options) {
      return options === undefined || options === null ? {} : options;
    }

    function modifiersOf(options) {
      const m = optionsOf(options).modifiers;
      if (m === undefined) return undefined;
      if (typeof m === "string") return m.split("+").filter((part) => part !== "");
      const copy = [];
      const length = Array.isArray(m) ? m.length : -1;
      for (let i = 0; i < length; i++) {
        const part = m[i];
        if (typeof part !== "string") break;
        copy.push(part);
      }
      if (copy.length === length) return copy;
      throw invalid('modifiers must be a string like "cmd+shift" or an array of strings');
    }

    // A screenshot's name, cut to MAX_NAME UTF-16 code units. A cut that would split a
    // surrogate pair drops its first half too: a lone surrogate makes the rpc line text
    // that a strict JSON reader refuses.
    function nameOf(options) {
      const given = typeof options === "string" ? options : optionsOf(options).name;
      if (given === undefined) return undefined;
      const name = String(given);
      if (name.length <= MAX_NAME) return name;
      const last = name.charCodeAt(MAX_NAME - 1);
      return name.slice(0, last >= 0xd800 && last <= 0xdbff ? MAX_NAME - 1 : MAX_NAME);
    }

    // The app identifier a reply names, if any.
    function bundleIdOf(result) {
      if (!isObject(result)) return undefined;
      for (const key of ["appId", "bundle_id", "resolved_bundle_id", "bundleId"]) {
        if (typeof result[key] === "string" && result[key] !== "") return result[key];
      }
      return undefined;
    }

    // Builds the params inside the promise, so a bad argument (or anything else that
    // throws while building them) rejects instead of throwing at the call site; `then`
    // (optional) maps the reply.
    function call(method, build, then) {
      let params;
      try {
        params = build();
      } catch (e) {
        return Promise.reject(e);
      }
      return rpc(method, params, then);
    }

    const { AxTree, AxNode } = makeAxTreeClasses(invalid, refOf);

    // A snapshot reply as a tree, with the reply's own fields beside it.
    class Snapshot extends AxTree {
      constructor(reply) {
        const r = isObject(reply) ? reply : {};
        super(r.text);
        this.epoch = r.epoch;
        this.truncated = Boolean(r.truncated);
        this.nodeCount = r.node_count;
        const bundleId = bundleIdOf(r);
        if (bundleId !== undefined) this.bundleId = bundleId;
        this.window = r.window;
        this.result = r;
      }
    }

    // A bound or focused app; its methods act on it by its bundle id, which they read
    // from the app they are called on (a script may call them on any object).
    class App {
      constructor(name, reply) {
        this.name = name;
        this.result = isObject(reply) ? reply : {};
        this.bundleId = bundleIdOf(this.result) ?? name;
        Object.freeze(this);
      }
      axSnapshot(options) {
        const app = this;
        return call(
          "axSnapshot",
          () => {
            const o = optionsOf(options);
            const menubar = o.includeMenubar;
            return {
              app: needString(app.bundleId, "app"),
              windowId: optNumber(o.windowId, "windowId"),
              includeMenubar: menubar === undefined ? undefined : Boolean(menubar),
            };
          },
          (reply) => new Snapshot(reply),
        );
      }
      axPress(ref) {
        return call("axPress", () => ({ ref: refOf(ref) }));
      }
      axSetValue(ref, text, options) {
        return call("axSetValue", () => {
          if (typeof text !== "string") throw invalid("text must be a string");
          return { ref: refOf(ref), text, confirm: optionsOf(options).confirm ? true : undefined };
        });
      }
      axSelect(ref) {
        return call("axSelect", () => ({ ref: refOf(ref) }));
      }
      axScroll(ref, dx, dy) {
        return call("axScroll", () => ({
          ref: refOf(ref),
          dx: delta(dx, "dx"),
          dy: delta(dy, "dy"),
        }));
      }
      clickRef(ref) {
        return call("clickRef", () => ({ ref: refOf(ref) }));
      }
      windowScreenshot(options) {
        const app = this;
        return call("windowScreenshot", () => {
          const o = typeof options === "string" ? {} : optionsOf(options);
          return {
            app: needString(app.bundleId, "app"),
            windowId: optNumber(o.windowId, "windowId"),
            name: nameOf(options),
          };
        });
      }
      focus() {
        const app = this;
        return appCall("focusApp", () => app.bundleId);
      }
    }
    App.prototype.snapshot = App.prototype.axSnapshot;
    App.prototype.press = App.prototype.axPress;
    App.prototype.setValue = App.prototype.axSetValue;
    App.prototype.select = App.prototype.axSelect;
    App.prototype.scroll = App.prototype.axScroll;
    App.prototype.screenshot = App.prototype.windowScreenshot;

    // bindApp and focusApp. The name is read inside the promise, so an App whose
    // `focus` lost its `this` rejects like any other bad call.
    function appCall(method, readName) {
      let name;
      return call(
        method,
        () => {
          name = needString(readName(), "app");
          return { app: name };
        },
        (reply) => new App(name, reply),
      );
    }

    function pointer(method, x, y, options) {
      return call(method, () => ({
        x: needNumber(x, "x"),
        y: needNumber(y, "y"),
        modifiers: modifiersOf(options),
      }));
    }

    const desktop = {
      bindApp(name) {
        return appCall("bindApp", () => name);
      },
      focusApp(name) {
        return appCall("focusApp", () => name);
      },
      screenshot(options) {
        return call("screenshot", () => ({ name: nameOf(options) }));
      },
      click(x, y, options) {
        return pointer("click", x, y, options);
      },
      doubleClick(x, y, options) {
        return pointer("doubleClick", x, y, options);
      },
      rightClick(x, y, options) {
        return pointer("rightClick", x, y, options);
      },
      move(x, y, options) {
        return pointer("move", x, y, options);
      },
      drag(x, y, toX, toY, options) {
        return call("drag", () => ({
          x: needNumber(x, "x"),
          y: needNumber(y, "y"),
          toX: needNumber(toX, "toX"),
          toY: needNumber(toY, "toY"),
          modifiers: modifiersOf(options),
        }));
      },
      scroll(x, y, dx, dy) {
        return call("scroll", () => ({
          x: needNumber(x, "x"),
          y: needNumber(y, "y"),
          dx: delta(dx, "dx"),
          dy: delta(dy, "dy"),
        }));
      },
      typeText(text) {
        return call("typeText", () => {
          if (typeof text !== "string") throw invalid("text must be a string");
          return { text };
        });
      },
      keyCombo(keys) {
        return call("keyCombo", () => ({ keys: needString(keys, "keys") }));
      },
      sleep(ms) {
        return call("sleep", () => ({ ms: needNumber(ms, "ms") }));
      },
      parseAxTree(text) {
        return new AxTree(text);
      },
      DesktopError,
    };
    desktop.app = desktop.bindApp;
    desktop.type = desktop.typeText;
    desktop.key = desktop.keyCombo;
    desktop.wait = desktop.sleep;

    return { desktop, classes: [App, Snapshot, AxTree, AxNode] };
  }
