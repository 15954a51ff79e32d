// The viewer server's Host check: both names of this machine's loopback server at its
// port, nothing else.
import { test } from "node:test";
import assert from "node:assert/strict";
import { isOwnHost } from "./own_host.mjs";

test("127.0.0.1 and localhost at the server's port are served", () => {
  for (const host of ["127.0.0.1:8123", "localhost:8123", "LocalHost:8123"]) {
    assert.equal(isOwnHost(host, 8123), true, host);
  }
});

test("every other name, port or form is refused", () => {
  for (const host of [undefined, "", "127.0.0.1", "localhost", "127.0.0.1:8124",
    "localhost:81230", "evil.example:8123", "localhost.evil.example:8123", "[::1]:8123",
    "127.0.0.2:8123", "0.0.0.0:8123", "localhost:8123 ", "x@localhost:8123"]) {
    assert.equal(isOwnHost(host, 8123), false, String(host));
  }
});
