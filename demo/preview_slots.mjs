// What each preview the demo Hub shows is doing, for the label of its viewer slot: its
// app and its state with the reason.
//
// pilotd reports a stream's state in `preview_state` events, with a reason when a stream
// ends or the screen is found locked. A redacted picture says why in its record's
// `redact_reason` ("starting" while a window settles, "page_policy", "screen_locked",
// "unavailable"), so the records fill in the reason an event leaves out.

export class PreviewSlots {
  #slots = []; // {slot, stream_id, app, bundle_id, state, reason}

  // A stream shown in the next slot.
  add(stream_id, app, bundle_id) {
    const entry = { slot: this.#slots.length, stream_id, app, bundle_id, state: "starting", reason: "" };
    this.#slots.push(entry);
    return { ...entry };
  }

  get streams() {
    return this.#slots.map((s) => s.stream_id);
  }

  get all() {
    return this.#slots.map((s) => ({ ...s }));
  }

  // A preview_state event; the slot's entry when what it shows changed, else null.
  onState(event) {
    return this.#update(event.stream_id, event.state, event.reason ?? "");
  }

  // A frame record's header; the slot's entry when what it shows changed, else null.
  onRecord(header) {
    if (header.minimized === true) return this.#update(header.stream_id, "minimized", "");
    if (header.redacted === true) {
      return this.#update(header.stream_id, "redacted", header.redact_reason ?? "");
    }
    return this.#update(header.stream_id, "live", "");
  }

  #update(stream_id, state, reason) {
    const entry = this.#slots.find((s) => s.stream_id === stream_id);
    if (!entry || entry.state === "ended") return null;
    // An event without a reason keeps the one the pictures gave.
    const keep = state === entry.state && reason === "" ? entry.reason : reason;
    if (entry.state === state && entry.reason === keep) return null;
    entry.state = state;
    entry.reason = keep;
    return { ...entry };
  }
}
