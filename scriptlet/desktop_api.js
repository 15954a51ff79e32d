  // The desktop API facade: the `desktop` object a script receives. Each method checks
  // its arguments, sends one call through the bootstrap's queue and returns a promise
  // for the Hub's answer; an argument error rejects with INVALID_ARGUMENT and sends
  // nothing.
  //
  // Present so far: typeText, keyCombo and sleep (with their aliases) and DesktopError.
  // Waiting for the facade work: bindApp/focusApp and the App class with the element
  // methods, the pointer methods, screenshots, and parseAxTree with Snapshot, AxTree
  // and AxNode. Their classes join `classes` below, which the bootstrap freezes after
  // `desktop` and before the global object.
  function makeDesktopApi(rpc, DesktopError) {
    function invalid(text) {
      return new DesktopError("INVALID_ARGUMENT", text);
    }

    function needString(value, what) {
      if (typeof value !== "string" || value === "") throw invalid(what + " must be a non-empty string");
      return value;
    }

    function needNumber(value, what) {
      if (typeof value !== "number" || !Number.isFinite(value)) {
        throw invalid(what + " must be a finite number");
      }
      return value;
    }

    // Builds the params inside the promise, so a bad argument (or anything else that
    // throws while building them) rejects instead of throwing at the call site.
    function call(method, build) {
      let params;
      try {
        params = build();
      } catch (e) {
        return Promise.reject(e);
      }
      return rpc(method, params);
    }

    const desktop = {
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
      DesktopError,
    };
    desktop.type = desktop.typeText;
    desktop.key = desktop.keyCombo;
    desktop.wait = desktop.sleep;

    return { desktop, classes: [] };
  }
