#!/usr/bin/env bash
# Runs a command in a network namespace of its own: lo up plus a veth pair with a default
# route (Chromium gathers no candidates without one), so nothing leaves the machine.
# With --loopback-only first, lo is the namespace's only interface (no multicast at all).
# Without root, a user namespace makes us root inside it.
set -euo pipefail
links=veth
if [ "${1:-}" = "--loopback-only" ]; then
  links=none
  shift
fi
map=()
[ "$(id -u)" -eq 0 ] || map=(--map-root-user)
exec unshare --net "${map[@]}" bash -c '
  set -e
  ip link set lo up
  if [ "$0" = veth ]; then
    ip link add veth0 type veth peer name veth1
    ip addr add 10.231.0.1/24 dev veth0
    ip link set veth0 up
    ip link set veth1 up
    ip route add default via 10.231.0.2 dev veth0
  fi
  exec "$@"
' "$links" "$@"
