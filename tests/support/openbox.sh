# Sourced by the real-display test scripts. start_openbox LOG [ARGS...]
# starts openbox on $DISPLAY with its output in LOG, sets wm to its process
# id and returns once it is ready: when it has published its theme and
# client list (a window mapped while it still starts up can be left
# unmanaged), and half a second more for its last start-up steps.
start_openbox() {
  local log=$1 props
  shift
  openbox "$@" >"$log" 2>&1 &
  wm=$!
  for _ in $(seq 100); do
    props=$(xprop -root _OB_THEME _NET_CLIENT_LIST_STACKING 2>/dev/null) || props=""
    [ -n "$props" ] && ! grep -q 'not found' <<<"$props" && break
    sleep 0.1
  done
  sleep 0.5
}
