#!/usr/bin/env bash
# Kill trials: the real halvorn-dns, against the stand-in, killed with
# SIGKILL in the middle of one of three activities, then checked:
#
#   login  signing in through the login dialog with "记住登录信息" ticked
#          (typed with xdotool: the tick saves AUTO, the sign-in USERNAME,
#          USERPWD and AUTO together, each save one replacement of
#          Config.ini, then the first pass). The kills are aimed: the
#          program runs with tests/support/config_shim.cpp preloaded, which
#          ends it at a chosen step of a save (a write cut half-way, or just
#          before a fsync or a rename), and the trials go through every step
#          of both saves in turn, each at least once
#   edit   saving a record edit with "同步更新IP" ticked (Record.Modify,
#          then the flag into data.mdb, then the list again), killed at a
#          random moment
#   pass   the update pass at start over DOMAINS x RECORDS records, three
#          in four flagged (marks, rewrites, the sweep, its entry in the
#          pass history), killed at a random moment
#   history  the same pass, killed at each step of its last transaction,
#          which writes its entry in the pass history (made with its
#          tables): the program runs with the shim preloaded, which counts
#          the writes and syncs of data.mdb and its journal and the
#          journal's removal, and ends it at a chosen one; the trials go
#          through every step of that transaction in turn
#
# After each kill (halvorn-killcheck check): Config.ini is the old file line
# for line, each LOGIN value either old or new (torn otherwise), and the
# values of one save all old or all new (split otherwise); data.mdb passes
# PRAGMA integrity_check (torn otherwise); no row flagged before the
# activity has lost its flag; the pass history holds whole passes only (each
# with its lines; for pass and history, a completed pass with a rewritten
# line for every flagged record), torn otherwise. Then the program starts again in the same
# home, signs in through its login dialog (which writes Config.ini once),
# lists the domains, and by then no ".Config.ini.tmp-*" may be left: a kill
# in the middle of a write may leave one, and the next write removes it. The
# flags are checked once more after that start.
#
# Each activity first runs once without a kill: for login, to count the
# steps of its saves (every one is then aimed at in turn); for history, to
# find the steps of the pass's last transaction (the same); for the others,
# to time them: kills fall uniformly within that time and a fifth more,
# measured from the key that saves the edit up to its flag in data.mdb
# (edit), or from the program's start up to the closing refresh of its pass
# (pass).
#
#   bench/kill-trials.sh [--trials N] [--activities "login edit pass history"]
#                        [--build DIR] [--records N] [--domains N] [--seed N]
#
# Prints one line per activity with the counts; exits 1 when anything was
# torn, split, lost or left over, or the program did not work after a kill
# (or an aimed kill did not come). Needs
# Xvfb, xdotool and curl; starts its own display. KILL_TRIALS_TRACE=1 prints
# the steps of each trial with their times.
set -euo pipefail
# All of it is read before it runs, so that an edit cannot disturb a long run.
{
# The shell reports every child that SIGKILL ended; those kills are the point here.
exec 2> >(grep --line-buffered -v -E 'kill-trials.sh: line [0-9]+: +[0-9]+ Killed ' >&2)
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/xvfb-standin.sh"
trials=200
activities="login edit pass history"
build=$root/build
domains=4
records=100
seed=$$
while (($#)); do
  case $1 in
    --trials) trials=$2; shift 2 ;;
    --activities) activities=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --records) records=$2; shift 2 ;;
    --domains) domains=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) echo "kill-trials: unknown argument $1" >&2; exit 2 ;;
  esac
done
RANDOM=$seed
bin=$build/bin
email="demo@qelvio.example"
password="demo-pass"
address="198.51.100.7"
for exe in halvorn-dns qelvio-standin halvorn-killcheck; do
  [[ -x "$bin/$exe" ]] || { echo "kill-trials: $bin/$exe is not built" >&2; exit 2; }
done
shim=$bin/libhalvorn-config-shim.so
[[ -f "$shim" ]] || { echo "kill-trials: $shim is not built" >&2; exit 2; }
for tool in Xvfb xdotool curl; do
  command -v "$tool" >/dev/null || { echo "kill-trials: needs $tool (scripts/install-deps.sh)" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb_pid=
standin_pids=()
program_pid=
cleanup() {
  stop_children -KILL "$program_pid"
  stop_children -TERM "${standin_pids[@]}" "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

say() { echo "kill-trials: $*" >&2; }
trace() { [[ -z "${KILL_TRIALS_TRACE:-}" ]] || echo "kill-trials: $(date +%T.%N | cut -c1-12) $*" >&2; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
seconds() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

# --- a display of our own ---------------------------------------------------
start_xvfb "$work" 1280x1024x24 || { say "Xvfb did not start"; exit 2; }
export QT_QPA_PLATFORM=xcb

# --- stand-ins ----------------------------------------------------------------
# Starts one on a free port with the seed; its port goes into the variable
# named by the first argument.
standin() {  # VARIABLE SEED
  local started=0
  start_standin "$bin/qelvio-standin" "$2" "$work/$1.port" "$work/$1.log" || started=1
  standin_pids+=("$standin_pid")
  ((started == 0)) || { say "the stand-in did not start"; cat "$work/$1.log" >&2; exit 2; }
  printf -v "$1" '%s' "$standin_port"
}
control() {  # PORT PATH [BODY]
  curl -sf --noproxy '*' -X POST --data-binary "${3:-}" "http://127.0.0.1:$1$2" >/dev/null
}
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
# How many requests for the path the stand-in has logged.
requests() {  # PORT PATH
  local n
  n=$(curl -sf --noproxy '*' "http://127.0.0.1:$1/_control/log" | grep -c "^path $(hex "$2")$" || true)
  echo "${n:-0}"
}
wait_requests() {  # PORT PATH COUNT SECONDS
  local end=$(($(now_ms) + $4 * 1000))
  while (($(now_ms) < end)); do
    (($(requests "$1" "$2") >= $3)) && return 0
    sleep 0.02
  done
  return 1
}

"$bin/halvorn-killcheck" seed "$domains" "$records" >"$work/pass.seed"
standin port_small "$root/tests/support/test.seed"
standin port_pass "$work/pass.seed"

# --- the program ----------------------------------------------------------------
home=$work/home
display_retries=0
steps=0  # of the saves of the login activity, counted by its clean run
program_env=()  # more NAME=value for the next start
start_program() {
  env -u LD_PRELOAD -u HALVORN_SHIM_LOG -u HALVORN_SHIM_KILL_AT \
    HALVORN_HOME="$home" XDG_CONFIG_HOME="$home/config" \
    "${program_env[@]}" "$bin/halvorn-dns" >"$work/program.log" 2>&1 &
  program_pid=$!
}
stop_program() {
  [[ -n "$program_pid" ]] || return 0
  kill -TERM "$program_pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=
}
# Starts the program and waits for its main window (into main_window). An X
# server that turns a connection away, which happens now and then under this
# many short-lived clients, is no fault of the program: it starts once more.
start_shown() {
  start_program
  main_window=$(window 'Halvorn智能DNS' 20) && return 0
  grep -q 'could not connect to display' "$work/program.log" || return 1
  say "the X server turned the program away; starting it once more"
  display_retries=$((display_retries + 1))
  wait "$program_pid" 2>/dev/null || true
  start_program
  main_window=$(window 'Halvorn智能DNS' 20)
}

# The program's visible window with exactly this title, waiting up to the
# seconds (0: a look now).
window() {  # TITLE SECONDS
  local end=$(($(now_ms) + $2 * 1000)) id
  while :; do
    id=$(xdotool search --all --onlyvisible --pid "$program_pid" --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    kill -0 "$program_pid" 2>/dev/null || return 1
    (($(now_ms) < end)) || return 1
    sleep 0.05
  done
}
# Clicks (count 1 or 2) at a place in a window, from its top-left corner.
click() {  # WINDOW X Y [COUNT]
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --sync $((X + $2)) $((Y + $3)) click --repeat "${4:-1}" --delay 80 1
  # Away again: a --sync move to where the pointer already is waits for nothing.
  xdotool mousemove 0 0
}
# Places in the main window (fixed at 750x516) and the record editor.
login_button="24 28"
refresh_domains_button="242 28"
edit_record_button="157 28"
first_grid_row="120 88"
editor_auto_box="30 120"

# A dialog is on screen a moment before it takes keys: focus it, then wait
# that moment out, so that no key is lost.
settle() {  # WINDOW
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  sleep 0.3
}

# A kill after the given milliseconds, while the keys are pressed. Run with
# stderr away: the shell reports a child killed under it there.
kill_after() {  # MS KEYS...
  local ms=$1
  shift
  (sleep "$(seconds "$ms")"; kill -KILL "$program_pid" 2>/dev/null || true) &
  local killer=$!
  xdotool key --delay 12 "$@" 2>/dev/null || true
  wait "$killer" 2>/dev/null
}

# Up to the moment of the write. false when the program did not get there.
prepare_login() {
  local dialog
  dialog=$(window 登录 20) || return 1
  settle "$dialog"
  xdotool type --delay 5 "$email"
  xdotool key Return
  xdotool type --delay 5 "$password"
}
# The tick (Tab to the box, space) and the sign-in (on past 开机自动运行 to the button, space).
login_keys=(Tab space Tab Tab space)
# The steps of the saves the shim saw (all but its "open" lines).
save_steps() {  # LOG
  [[ -f "$1" ]] || { echo 0; return; }
  grep -cv '^open ' "$1" || true
}

prepare_edit() {
  local main=$main_window editor
  # The pass at start and its closing refresh of the domain list.
  wait_requests "$port_small" /API/Domain.List 2 20 || return 1
  trace "domains listed"
  click "$main" $first_grid_row
  sleep 0.2
  click "$main" $first_grid_row 2
  wait_requests "$port_small" /API/Record.List 1 10 || return 1
  trace "records listed"
  sleep 0.2
  click "$main" $first_grid_row  # record 101, flag cleared
  sleep 0.2
  click "$main" $edit_record_button
  editor=$(window 修改记录 10) || return 1
  trace "editor"
  settle "$editor"
  click "$editor" $editor_auto_box
  sleep 0.1
}

# One clean run of the activity; how long it took, in ms, goes into span.
# (Not run in a subshell: the program it starts must be stopped here.)
calibrate() {  # ACTIVITY
  local t0
  case $1 in
    login)
      rm -f "$work/steps.log"
      program_env=(LD_PRELOAD="$shim" HALVORN_SHIM_LOG="$work/steps.log")
      start_shown && prepare_login || { program_env=(); return 1; }
      program_env=()
      t0=$(now_ms)
      xdotool key --delay 12 "${login_keys[@]}"
      # Up to the end of the second save: the sealed password in place and
      # its rename made durable. Reads of the file may follow at any moment
      # (the pass reads its settings): only the writing steps count.
      local end=$((t0 + 20000))
      until grep -q '^USERPWD=.' "$home/Config.ini" && (($(grep -c '^rename ' "$work/steps.log") >= 2)) &&
            [[ $(grep -v '^open ' "$work/steps.log" | tail -n 1) == fsync\ * ]]; do
        (($(now_ms) < end)) || return 1
        sleep 0.01
      done
      sleep 1  # nothing more may come
      steps=$(save_steps "$work/steps.log")
      trace "the saves' steps: $(grep -v '^open ' "$work/steps.log" | cut -d' ' -f1 | tr '\n' ' ')"
      ;;
    edit)
      start_shown && prepare_edit || return 1
      t0=$(now_ms)
      xdotool key Return
      # Up to the flag in data.mdb: the request, then the store's write.
      local end=$((t0 + 20000))
      until "$bin/halvorn-killcheck" flags "$home" 2>/dev/null | grep -qx 101; do
        (($(now_ms) < end)) || return 1
        sleep 0.002
      done
      ;;
    pass)
      t0=$(now_ms)
      start_program
      wait_requests "$port_pass" /API/Domain.List 2 60 || return 1
      ;;
    history)
      rm -f "$work/store.log"
      program_env=(LD_PRELOAD="$shim" HALVORN_SHIM_STORE_LOG="$work/store.log")
      t0=$(now_ms)
      start_program
      program_env=()
      wait_requests "$port_pass" /API/Domain.List 2 60 || return 1
      sleep 1  # nothing more may come
      # The last transaction: from the step after the one before's journal removal.
      local total before
      total=$(wc -l <"$work/store.log")
      before=$(grep -n '^unlink ' "$work/store.log" | tail -n 2 | head -n 1 | cut -d: -f1)
      (($(grep -c '^unlink ' "$work/store.log") >= 2)) || return 1
      history_first=$((before + 1))
      history_steps=$((total - before))
      trace "the store's steps: $total, the last transaction's: $history_steps from $history_first"
      # That transaction was the pass's entry in the history.
      "$bin/halvorn-killcheck" check pass "$home" "$work/old.ini" "$work/flagged" | grep -q ' history=1$' || return 1
      ;;
  esac
  span=$(($(now_ms) - t0))
}

fresh_home() {  # ACTIVITY
  rm -rf "$home"
  local port=$port_small
  [[ $1 == pass || $1 == history ]] && port=$port_pass
  "$bin/halvorn-killcheck" setup "$1" "$home" "http://127.0.0.1:$port" "$domains" "$records"
  control "$port" /_control/reset
  control "$port" /_control/faults/clear
  control "$port" /_control/echo "$address"
  control "$port" /_control/log/clear
  cp "$home/Config.ini" "$work/old.ini"
  "$bin/halvorn-killcheck" flags "$home" >"$work/flagged"
}

# The start after a kill: the login dialog (at start, or from the 登录
# button when the sign-in was remembered) signs in, which writes
# Config.ini; then the domain list must come.
restart_works() {  # PORT
  local main dialog= end
  control "$1" /_control/log/clear
  start_shown || return 1
  main=$main_window
  # Either it asks for a login, or it signs in by itself and its first pass
  # lists the domains.
  end=$(($(now_ms) + 20000))
  while [[ -z "$dialog" ]] && (($(now_ms) < end)); do
    dialog=$(window 登录 0 || true)
    [[ -z "$dialog" ]] && (($(requests "$1" /API/Domain.List) > 0)) && break
    sleep 0.05
  done
  if [[ -z "$dialog" ]]; then
    trace "signed in by itself; the login button"
    click "$main" $login_button
    dialog=$(window 登录 10) || return 1
  fi
  trace "login dialog"
  settle "$dialog"
  xdotool key ctrl+a && xdotool type --delay 5 "$email" && xdotool key Return
  xdotool key ctrl+a && xdotool type --delay 5 "$password" && xdotool key Return
  end=$(($(now_ms) + 10000))
  while window 登录 0 >/dev/null && (($(now_ms) < end)); do sleep 0.05; done
  if window 登录 0 >/dev/null; then
    trace "still open: $(for w in $(xdotool search --all --onlyvisible --pid "$program_pid" --name . 2>/dev/null); do printf '[%s] ' "$(xdotool getwindowname "$w")"; done)"
    [[ -z "${KILL_TRIALS_TRACE:-}" ]] || { import -window root "/tmp/kill-trials-$$.png"; cp -r "$home" "/tmp/kill-trials-home-$$"; }
    return 1
  fi
  trace "signed in"
  control "$1" /_control/log/clear
  click "$main" $refresh_domains_button
  wait_requests "$1" /API/Domain.List 1 10 || return 1
  kill -0 "$program_pid" 2>/dev/null
}

value() { sed -n "s/.*\b$1=\([0-9]*\).*/\1/p" <<<"$2"; }

status=0
for activity in $activities; do
  port=$port_small
  [[ $activity == pass || $activity == history ]] && port=$port_pass
  fresh_home "$activity"
  if ! calibrate "$activity"; then
    say "$activity: the activity did not complete without a kill; the program said:"
    cat "$work/program.log" >&2
    exit 2
  fi
  stop_program
  window_ms=$((span + span / 5 + 5))
  runs=$trials
  if [[ $activity == login ]]; then
    ((steps > 0)) || { say "login: the shim saw no step of a save"; exit 2; }
    ((runs >= steps)) || runs=$steps
  fi
  [[ $activity != history ]] || ((runs >= history_steps)) || runs=$history_steps
  torn=0 lost=0 leftovers=0 broken=0 mid_config=0 mid_store=0 split=0 entry_kept=0
  for trial in $(seq "$runs"); do
    trace "$activity $trial: fresh home"
    fresh_home "$activity"
    at=$((RANDOM * window_ms / 32768))
    [[ $activity == login ]] && at=$(((trial - 1) % steps + 1))
    [[ $activity == history ]] && at=$((history_first + (trial - 1) % history_steps))
    trace "$activity $trial: start, kill at $at $([[ $activity == login ]] && echo "(step)" || echo ms)"
    case $activity in
      login)
        program_env=(LD_PRELOAD="$shim" HALVORN_SHIM_KILL_AT="$at")
        if ! { start_shown && prepare_login; }; then
          program_env=()
          broken=$((broken + 1)); say "login $trial: no dialog"; stop_program; continue
        fi
        program_env=()
        xdotool key --delay 12 "${login_keys[@]}" 2>/dev/null || true
        # The shim ends it at that step; a program still running has not come to it.
        end=$(($(now_ms) + 20000))
        while kill -0 "$program_pid" 2>/dev/null && (($(now_ms) < end)); do sleep 0.02; done
        if kill -0 "$program_pid" 2>/dev/null; then
          broken=$((broken + 1)); say "login $trial: step $at of the saves never came"
          kill -KILL "$program_pid" 2>/dev/null || true
        fi
        ;;
      edit)
        start_shown && prepare_edit || { broken=$((broken + 1)); say "edit $trial: the editor did not open"; stop_program; continue; }
        kill_after "$at" Return 2>/dev/null
        ;;
      pass)
        start_program
        { sleep "$(seconds "$at")"; kill -KILL "$program_pid"; } 2>/dev/null || true
        ;;
      history)
        program_env=(LD_PRELOAD="$shim" HALVORN_SHIM_STORE_KILL_AT="$at")
        start_program
        program_env=()
        end=$(($(now_ms) + 60000))
        while kill -0 "$program_pid" 2>/dev/null && (($(now_ms) < end)); do sleep 0.02; done
        if kill -0 "$program_pid" 2>/dev/null; then
          broken=$((broken + 1)); say "history $trial: step $at of the store never came"
          kill -KILL "$program_pid" 2>/dev/null || true
        fi
        ;;
    esac
    # (With its stderr away, the shell says nothing of the job it killed.)
    wait "$program_pid" 2>/dev/null || true
    program_pid=
    trace "$activity $trial: killed"
    verdict=$("$bin/halvorn-killcheck" check "$activity" "$home" "$work/old.ini" "$work/flagged" || true)
    # No verdict at all (the checker could not read the files) counts as torn.
    [[ $(value torn "$verdict") != 0 ]] && { torn=$((torn + 1)); say "$activity $trial (kill at ${at} ms): torn: $verdict"; }
    n=$(value lost "$verdict")
    [[ ${n:-1} != 0 ]] && { lost=$((lost + ${n:-1})); say "$activity $trial (kill at ${at} ms): flags lost: $verdict"; }
    [[ $(value split "$verdict") != 0 ]] && { split=$((split + 1)); say "$activity $trial (kill at $at): a save only in part: $verdict"; }
    (($(value config_temp "$verdict") > 0)) && mid_config=$((mid_config + 1))
    [[ $(value store_journal "$verdict") == 1 ]] && mid_store=$((mid_store + 1))
    [[ $(value history "$verdict") == 1 ]] && entry_kept=$((entry_kept + 1))

    trace "$activity $trial: checked, restart"
    if ! restart_works "$port"; then
      broken=$((broken + 1))
      say "$activity $trial (kill at ${at} ms): the program did not work after the kill; it said:"
      cat "$work/program.log" >&2
    fi
    trace "$activity $trial: restarted"
    left=$("$bin/halvorn-killcheck" leftovers "$home")
    ((left > 0)) && { leftovers=$((leftovers + left)); say "$activity $trial: $left temporary Config.ini left after a write"; }
    stop_program
    trace "$activity $trial: stopped"
    after=$("$bin/halvorn-killcheck" check login "$home" "$work/old.ini" "$work/flagged" || true)
    n=$(value lost "$after")
    [[ ${n:-1} != 0 ]] && { lost=$((lost + ${n:-1})); say "$activity $trial: flags lost by the start after the kill: $after"; }
  done
  printf '%-5s trials=%d torn_files=%d split_saves=%d lost_flags=%d leftovers=%d not_working=%d' \
    "$activity" "$runs" "$torn" "$split" "$lost" "$leftovers" "$broken"
  if [[ $activity == login ]]; then
    printf ' (kills aimed at each of the %d steps of the two saves; killed with a temporary Config.ini left %d)\n' \
      "$steps" "$mid_config"
  elif [[ $activity == history ]]; then
    printf ' (kills aimed at each of the %d steps of the history'"'"'s transaction; the entry there after %d, none after %d)\n' \
      "$history_steps" "$entry_kept" "$((runs - entry_kept))"
  else
    printf ' (kill window %d ms; killed with a temporary Config.ini left %d, inside a data.mdb transaction %d)\n' \
      "$window_ms" "$mid_config" "$mid_store"
  fi
  ((torn + split + lost + leftovers + broken == 0)) || status=1
done
echo "X server: $display_retries start(s) turned away and tried once more"
exit $status
}
