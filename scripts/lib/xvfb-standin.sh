# Sourced by the scripts that start a virtual X display or the stand-in
# service (bench/kill-trials.sh, scripts/screenshots.sh, scripts/run-demo.sh);
# it defines functions only.

# Starts Xvfb on a free display with the screen given (e.g. 1280x1024x24),
# keeping its display number and log in DIR, and sets xvfb_pid. Then DISPLAY
# names it, WAYLAND_DISPLAY is gone and the locale is UTF-8, so that the
# windows' Chinese titles reach the X server. Fails with Xvfb's log on
# stderr when no display came.
start_xvfb() {  # DIR SCREEN
  Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp 3>"$1/display" 2>"$1/xvfb.log" &
  xvfb_pid=$!
  local _
  for _ in $(seq 100); do
    [[ -s "$1/display" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -s "$1/display" ]] || { cat "$1/xvfb.log" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$1/display")"
  unset WAYLAND_DISPLAY
  export LC_ALL=C.UTF-8
}

# Starts the stand-in (the executable given) with a seed file on a free
# loopback port: it prints the port it took on its first line, into
# PORTFILE. Sets standin_pid, and standin_port once the port is known. Its
# messages go to LOG, or where this shell's go. Fails when no port came
# within ten seconds or the stand-in ended; it may still run then.
start_standin() {  # EXE SEED PORTFILE [LOG]
  if [[ -n "${4:-}" ]]; then
    "$1" --port 0 --seed "$2" >"$3" 2>"$4" </dev/null &
  else
    "$1" --port 0 --seed "$2" >"$3" </dev/null &
  fi
  standin_pid=$!
  standin_port=
  local line _
  for _ in $(seq 200); do
    if IFS= read -r line <"$3" && [[ "$line" =~ ^[0-9]+$ ]]; then
      standin_port=$line
      return 0
    fi
    kill -0 "$standin_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# Ends children of this shell by their ids (empty ones are passed over): all
# are sent the signal, then each is waited for by its id. A bare wait would
# also wait for process substitutions, which may end only with the shell.
stop_children() {  # -SIGNAL PID...
  local signal=$1 pid
  shift
  for pid in "$@"; do [[ -z "$pid" ]] || kill "$signal" "$pid" 2>/dev/null || true; done
  for pid in "$@"; do [[ -z "$pid" ]] || wait "$pid" 2>/dev/null || true; done
}
