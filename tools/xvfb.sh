# Sourced by the test scripts: starts and stops an Xvfb for tests.
#   orvant_start_xvfb   starts one on a free display number and exports DISPLAY, ORVANT_TEST_DISPLAY (the
#                       same: the test fixture refuses any other display) and ORVANT_XVFB_PID
#   orvant_stop_xvfb    stops it (safe to call twice)
# The screen is large so that tests can resize it and add monitors; ORVANT_XVFB_SCREEN overrides it.

orvant_start_xvfb() {
  # An Xvfb started beside a dozen others now and then fails to compile its keymap and ends at start-up:
  # two more tries, a moment apart.
  local attempt
  for attempt in 1 2 3; do
    if orvant_try_xvfb; then
      return 0
    fi
    if [ "$attempt" -lt 3 ]; then
      echo "Xvfb did not start (attempt $attempt of 3), trying again" >&2
      sleep 1
    fi
  done
  echo "Xvfb did not start in 3 attempts" >&2
  return 1
}

# One start; on failure prints Xvfb's output and returns 1.
orvant_try_xvfb() {
  local log fd number
  log=$(mktemp "${TMPDIR:-/tmp}/orvant-xvfb.XXXXXX")
  # -displayfd picks a free display number and writes it once the server accepts connections, so runs
  # of several engineers on one machine never collide.
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 "${ORVANT_XVFB_SCREEN:-5120x2880x24}" -nolisten tcp -noreset \
    +extension XTEST +extension DAMAGE +extension XFIXES +extension RANDR +extension MIT-SHM \
    +extension XKEYBOARD +extension MIT-SCREEN-SAVER +extension DPMS >"$log" 2>&1 &
  ORVANT_XVFB_PID=$!
  if ! read -r -t 30 -u "$fd" number; then
    echo "Xvfb did not start:" >&2
    cat "$log" >&2
    exec {fd}>&-
    kill "$ORVANT_XVFB_PID" 2>/dev/null || true
    wait "$ORVANT_XVFB_PID" 2>/dev/null || true
    unset ORVANT_XVFB_PID
    rm -f "$log"
    return 1
  fi
  exec {fd}>&-
  rm -f "$log"
  export DISPLAY=":$number" ORVANT_TEST_DISPLAY=":$number" ORVANT_XVFB_PID
}

orvant_stop_xvfb() {
  if [ -n "${ORVANT_XVFB_PID:-}" ]; then
    kill "$ORVANT_XVFB_PID" 2>/dev/null || true
    wait "$ORVANT_XVFB_PID" 2>/dev/null || true
    unset ORVANT_XVFB_PID
  fi
}
