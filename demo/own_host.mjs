// The viewer server's answer to DNS rebinding: a request is served only when its Host
// header names this machine's loopback server itself. A page of another site whose name
// was rebound to 127.0.0.1 still sends its own name, and is refused.

// Whether `host` (a Host header) is 127.0.0.1 or localhost at the server's port.
export function isOwnHost(host, port) {
  const name = String(host ?? "").toLowerCase();
  return name === `127.0.0.1:${port}` || name === `localhost:${port}`;
}
