  // The accessibility-tree parser: snapshot text as pilotd writes it, turned into a
  // tree of frozen AxNode objects that a script queries locally, without a desktop call.
  //
  // An element line is two spaces per level, the ref, one space, the role, then a
  // quoted label and words: key=value pairs (the value quoted or bare) and flags. Every
  // other line (a note in front, "… n more not shown", the summary) carries no ref and
  // gives no node, so text that is no snapshot at all parses to an empty tree. Quoted
  // text is read with pilotd's escapes (\t \n \r \" \\ and \uXXXX), so a label holding
  // a quote, a space or a word such as `disabled` stays inside its quotes.
  //
  // Nodes are frozen once the whole text is read; the parent link is a hidden
  // property, so a node serialises as JSON without cycles. Queries are bounded: at
  // most MAX_QUERY_RESULTS results and MAX_WALK nodes visited per walk, which also ends
  // a walk through objects a script built to loop.
  function makeAxTreeClasses(invalid, refOf) {
    const MAX_QUERY_RESULTS = 2000;
    const MAX_WALK = 100000;
    const REF_RE = /^( *)((?:[a-z0-9]+\.)?s\d+:e\d+) ([A-Za-z0-9]+)(.*)$/;
    const FLAGS = ["secure", "disabled", "focused", "selected", "custom"];
    const QUERY_FIELDS = [
      "ref",
      "role",
      "label",
      "value",
      "placeholder",
      "action",
      "secure",
      "disabled",
      "focused",
      "selected",
      "custom",
    ];
    const QUERY_TEXT = "a query is {role?, label?, value?, ...}, a label, a RegExp or a function";

    function isObject(v) {
      return v !== null && typeof v === "object";
    }

    // The quoted text that starts at `start` (just after its opening quote): its
    // content and the index after its closing quote (the line's end when unclosed).
    // Plain runs are copied whole; only quotes and backslashes stop the scan.
    const SPECIAL = /["\\]/g;
    const HEX4 = /^[0-9A-Fa-f]{4}$/;
    function readQuoted(s, start) {
      let out = "";
      let i = start;
      for (;;) {
        SPECIAL.lastIndex = i;
        const m = SPECIAL.exec(s);
        if (m === null) return { text: out + s.slice(i), next: s.length };
        const at = m.index;
        out += s.slice(i, at);
        if (s[at] === '"') return { text: out, next: at + 1 };
        if (at + 1 === s.length) return { text: out + "\\", next: s.length };
        const e = s[at + 1];
        i = at + 2;
        if (e === "n") out += "\n";
        else if (e === "r") out += "\r";
        else if (e === "t") out += "\t";
        else if (e === "u" && HEX4.test(s.slice(i, i + 4))) {
          out += String.fromCharCode(parseInt(s.slice(i, i + 4), 16));
          i += 4;
        } else out += e;
      }
    }

    // A bare value becomes a number when it reads as a finite one (12, 1.5, 1e3, 0x10).
    function bareValue(text) {
      if (text === "") return text;
      const n = Number(text);
      return Number.isFinite(n) ? n : text;
    }

    function setField(node, key, value) {
      if (key === "value") node.value = value;
      else if (key === "placeholder") node.placeholder = value;
      else if (key === "other_tabs") {
        const n = Number(value);
        node.otherTabs = Number.isFinite(n) ? n : 0;
      }
    }

    // The part of an element line after its role: the label, key=value pairs, flags.
    function readRest(node, rest) {
      let i = 0;
      let first = true;
      while (i < rest.length) {
        if (rest[i] === " ") {
          i += 1;
          continue;
        }
        if (rest[i] === '"') {
          const q = readQuoted(rest, i + 1);
          if (first) node.label = q.text;
          i = q.next;
          first = false;
          continue;
        }
        first = false;
        let end = rest.indexOf(" ", i);
        if (end < 0) end = rest.length;
        const word = rest.slice(i, end);
        const eq = word.indexOf("=");
        if (eq > 0) {
          if (rest[i + eq + 1] === '"') {
            const q = readQuoted(rest, i + eq + 2);
            setField(node, word.slice(0, eq), q.text);
            end = q.next;
          } else {
            setField(node, word.slice(0, eq), bareValue(word.slice(eq + 1)));
          }
        } else if (FLAGS.includes(word)) {
          node[word] = true;
        }
        i = end;
      }
    }

    class AxNode {
      constructor(ref, role, depth) {
        this.ref = ref;
        this.role = role;
        this.label = "";
        this.depth = depth;
        this.children = [];
      }
      find(query) {
        return walkDescendants(this, matcher(query), 1)[0] ?? null;
      }
      findAll(query) {
        return walkDescendants(this, matcher(query), MAX_QUERY_RESULTS);
      }
      closest(query) {
        const match = matcher(query);
        let n = this;
        for (let steps = 0; isObject(n) && steps < MAX_WALK; steps++, n = n.parent) {
          if (match(n)) return n;
        }
        return null;
      }
    }

    // One line as a node, or null for a line that is no element line.
    function parseLine(line) {
      const m = REF_RE.exec(line);
      if (m === null) return null;
      const node = new AxNode(m[2], m[3], Math.floor(m[1].length / 2));
      readRest(node, m[4]);
      if (node.role === "AXAction") node.action = node.label;
      return node;
    }

    // Pre-order over the strict descendants of `node`, children before later siblings.
    function walkDescendants(node, match, wanted) {
      const found = [];
      const stack = [];
      const pushChildren = (n) => {
        const kids = n.children;
        if (!isObject(kids)) return;
        for (let i = kids.length - 1; i >= 0; i--) {
          if (isObject(kids[i])) stack.push(kids[i]);
        }
      };
      pushChildren(node);
      let visited = 0;
      while (stack.length > 0 && found.length < wanted && visited < MAX_WALK) {
        const n = stack.pop();
        visited += 1;
        if (match(n)) found.push(n);
        pushChildren(n);
      }
      return found;
    }

    function matchField(field, want) {
      if (want instanceof RegExp) {
        if (typeof field !== "string" && typeof field !== "number") return false;
        // Only a global or sticky expression reads lastIndex (and a frozen one refuses
        // the write, which would otherwise throw for no reason).
        if (want.global || want.sticky) want.lastIndex = 0;
        return want.test(String(field));
      }
      if (typeof want === "boolean") return Boolean(field) === want;
      return field === want || (typeof field === "number" && String(field) === String(want));
    }

    // The query as a predicate. Its fields are read once, here, so a bad query throws
    // before any node is visited.
    function matcher(query) {
      if (typeof query === "function") return (n) => query(n);
      const q = typeof query === "string" || query instanceof RegExp ? { label: query } : query;
      if (!isObject(q)) throw invalid(QUERY_TEXT);
      const fields = [];
      let depth;
      for (const key of Object.keys(q)) {
        if (key === "depth") depth = q.depth;
        else if (QUERY_FIELDS.includes(key)) {
          if (q[key] !== undefined) fields.push([key, q[key]]);
        } else throw invalid('unknown query key "' + key + '"');
      }
      return (n) => {
        if (depth !== undefined && n.depth !== depth) return false;
        for (const [key, want] of fields) {
          if (!matchField(n[key], want)) return false;
        }
        return true;
      };
    }

    class AxTree {
      constructor(text) {
        this.text = text === undefined || text === null ? "" : String(text);
        this.nodes = [];
        this.roots = [];
        const open = [];
        for (const line of this.text.split("\n")) {
          const node = parseLine(line);
          if (node === null) continue;
          while (open.length > 0 && open[open.length - 1].depth >= node.depth) open.pop();
          const parent = open.length > 0 ? open[open.length - 1] : null;
          Object.defineProperty(node, "parent", {
            value: parent,
            writable: false,
            enumerable: false,
            configurable: false,
          });
          (parent === null ? this.roots : parent.children).push(node);
          open.push(node);
          this.nodes.push(node);
        }
        for (const node of this.nodes) {
          Object.freeze(node.children);
          Object.freeze(node);
        }
      }
      find(query) {
        const match = matcher(query);
        for (const node of this.nodes) {
          if (match(node)) return node;
        }
        return null;
      }
      findAll(query) {
        const match = matcher(query);
        const found = [];
        for (const node of this.nodes) {
          if (found.length === MAX_QUERY_RESULTS) break;
          if (match(node)) found.push(node);
        }
        return found;
      }
      get(ref) {
        return this.find({ ref: refOf(ref) });
      }
    }

    return { AxTree, AxNode };
  }
