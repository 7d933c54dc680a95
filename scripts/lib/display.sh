# Sourced by the scripts: makes sure an X display is there for GUI programs and tests.
# With no DISPLAY (a server, CI) it starts a private Xvfb and stops it when the script exits.
ensure_display() {
  if [[ -n "${DISPLAY:-}" && "${CI:-}" != "true" ]] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local n
  for n in $(seq 90 130); do
    [[ -e /tmp/.X${n}-lock || -e /tmp/.X11-unix/X${n} ]] && continue
    # -noreset: by default Xvfb resets whenever its last client leaves, and a test that
    # connects during that reset fails to open the display.
    Xvfb ":${n}" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    LF_XVFB_PID=$!
    export DISPLAY=":${n}"
    local i
    for i in $(seq 1 100); do
      if xdpyinfo >/dev/null 2>&1; then
        trap 'kill "$LF_XVFB_PID" 2>/dev/null || true' EXIT
        return 0
      fi
      kill -0 "$LF_XVFB_PID" 2>/dev/null || break
      sleep 0.05
    done
    kill "$LF_XVFB_PID" 2>/dev/null || true
  done
  echo "could not start Xvfb" >&2
  return 1
}
