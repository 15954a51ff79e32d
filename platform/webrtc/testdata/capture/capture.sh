#!/usr/bin/env bash
# Captures the SDP fixtures again: installs the two npm packages here, then runs Chromium
# and werift in a network namespace of their own (loopback plus a veth pair with a
# default route, so that Chromium gathers candidates and nothing leaves the machine).
# Needs root (for the namespace); installs Debian's chromium when it is missing (no test
# needs it, so the build's own dependencies leave it out).
set -euo pipefail
cd "$(dirname "$0")"
[ -x /usr/bin/chromium ] || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends chromium
npm install --no-audit --no-fund --silent
exec unshare --net bash -c '
  set -e
  ip link set lo up
  ip link add veth0 type veth peer name veth1
  ip addr add 10.231.0.1/24 dev veth0
  ip link set veth0 up
  ip link set veth1 up
  ip route add default via 10.231.0.2 dev veth0
  node capture.mjs
'
