#!/usr/bin/env bash
# The run command: installs what is missing, builds the host (release) and runs it on this desktop
# ($DISPLAY) or, when there is none, on an Xvfb of its own with a small desktop (twm and an xterm). Prints
# the addresses a browser opens (on the LAN and on this machine) and the page's tab to use, the temporary
# password and the device ID, and where the log goes, once the page answers; Ctrl+C stops everything it
# started. The host keeps its settings, identity and logs in a folder of the run command's own (below), so
# a user's own settings stay as they are. OV_PORT_OFFSET moves the host's ports.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/install-packages.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DORVANT_SANITIZER=none -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target orvant-server
server="$build/server-app/orvant-server"

state="${XDG_STATE_HOME:-$HOME/.local/state}/Orvant/run"
mkdir -p "$state/logs" "$state/data" "$state/config" "$state/state"
chmod 700 "$state"
log="$state/logs/host-$(date +%Y%m%d-%H%M%S).log"
export XDG_DATA_HOME="$state/data" XDG_CONFIG_HOME="$state/config" XDG_STATE_HOME="$state/state"
# The host serves only once a permanent password is set. This one is random and shown to nobody (the
# temporary password is the way in): handed over once in the file the host derives its verifier from,
# removed as soon as the host has started.
support="$XDG_DATA_HOME/Orvant"
legacy="$support/Server Password.txt"
if [ ! -f "$support/Password Verifier.bin" ]; then
  mkdir -p "$support"
  (umask 077 && head -c 24 /dev/urandom | base64 >"$legacy")
fi
run=$(mktemp -d "${TMPDIR:-/tmp}/orvant-run.XXXXXX")
started=()
stop_all() {
  trap - EXIT INT TERM
  local i pid signal
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[i]} signal=TERM
    # twm acts on SIGTERM only at its next X event, which may never come; the desktop's window manager and
    # terminal hold nothing to save.
    if [[ $pid == desktop:* ]]; then pid=${pid#desktop:} signal=KILL; fi
    kill -s "$signal" "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$run"
}
trap stop_all EXIT
trap 'echo; echo "Stopping..."; exit 0' INT TERM
# Background jobs in process groups of their own: Ctrl+C reaches this script only, which stops them in
# order (the host before the display it shows).
set -m

if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
  echo "Sharing this desktop ($DISPLAY)."
else
  source tools/xvfb.sh
  ORVANT_XVFB_SCREEN=1920x1080x24 orvant_start_xvfb
  unset ORVANT_TEST_DISPLAY
  started+=("$ORVANT_XVFB_PID")
  # An outline move makes twm grab the X server until the button is released; the viewers' pointer comes
  # through XTEST on another connection, so the release could never arrive and the whole desktop would
  # stand still. Windows move opaquely, without a grab.
  { echo NoGrabServer; echo OpaqueMove; cat /etc/X11/twm/system.twmrc; } >"$run/twmrc"
  twm -f "$run/twmrc" >>"$log" 2>&1 &
  window_manager_pid=$!
  started+=("desktop:$window_manager_pid")
  xterm -geometry 120x36+40+40 >>"$log" 2>&1 &
  started+=("desktop:$!")
  echo "No desktop found: sharing an Xvfb of its own ($DISPLAY) with twm and an xterm."
fi
# A desktop has a session bus; without one Qt's accessibility bridge can wait for it forever.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  { read -r bus_address; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$bus_address
  started+=("$bus_pid")
fi

# The host's standard output carries the temporary password; it goes to this terminal only, never to the log.
mkfifo "$run/out"
"$server" --background --print-temporary-password >"$run/out" 2>>"$log" &
started+=($!)
server_pid=$!
exec {out}<"$run/out"

# The web server logs its two listeners (HTTPS, and plain HTTP that only redirects); the one that speaks
# TLS is the browser's.
port=""
for _ in $(seq 600); do
  for candidate in $(sed -n 's/^.*HTTP\/WebSocket server listening on port \([0-9]*\)$/\1/p' "$log"); do
    if timeout 5 openssl s_client -connect "127.0.0.1:$candidate" </dev/null >/dev/null 2>&1; then
      port=$candidate
    fi
  done
  if [ -n "$port" ] || ! kill -0 "$server_pid" 2>/dev/null; then break; fi
  sleep 0.2
done
rm -f "$legacy"
if [ -z "$port" ]; then
  echo "The host did not start; its log ($log) ends with:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
password=""
while IFS= read -r -t 30 -u "$out" line; do
  case "$line" in
    "Temporary password: "*) password=${line#Temporary password: }; break ;;
  esac
done
# The page itself, not only a TLS handshake: the browser's first request.
status=$(printf 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' |
  timeout 10 openssl s_client -quiet -connect "127.0.0.1:$port" 2>/dev/null | head -n 1 | tr -d '\r' || true)
if [[ $status != "HTTP/1.1 200"* ]]; then
  echo "The host's page at https://127.0.0.1:$port/ does not answer (${status:-no reply}); its log ($log) ends with:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
echo "The host's page answers at https://127.0.0.1:$port/."
# twm ends at once when it finds no core fonts; its windows would then have no frames to move them by.
if [ -n "${window_manager_pid:-}" ] && ! kill -0 "$window_manager_pid" 2>/dev/null; then
  echo "The desktop's window manager (twm) is not running: windows have no frames and cannot be moved." >&2
  echo "Its lines in the log ($log):" >&2
  grep -i 'twm' "$log" | tail -n 5 >&2 || true
fi
address=$(hostname -I 2>/dev/null | awk '{print $1}')
device=$("$server" --get-id | sed -n 's/^Device ID: //p')

echo
if [ -n "$address" ]; then
  echo "  Open in a browser:   https://$address:$port/  (from this network; the certificate is the host's own)"
  echo "  On this machine:     https://127.0.0.1:$port/"
else
  echo "  Open in a browser:   https://127.0.0.1:$port/  (this machine has no network address; the certificate is the host's own)"
fi
echo "  In the page:         the tab \"Локальная сеть (LAN)\" (Local Network) and the password below; the ID tab needs a relay node"
echo "  Temporary password:  ${password:-(not shown)}"
echo "  Device ID:           ${device:-(unknown)}"
echo "  Log:                 $log"
echo
echo "Press Ctrl+C to stop."
# A new temporary password (after a session ends) is shown as it comes.
while IFS= read -r -u "$out" line; do
  case "$line" in
    "Temporary password: "*) echo "  New temporary password: ${line#Temporary password: }" ;;
  esac
done
wait "$server_pid"
