#!/usr/bin/env bash
# The performance figures of the client, each beside its bare baseline measured
# in the same run, printed as one Markdown table (min / median / max over
# interleaved runs; a ratio is taken run by run against its neighbouring
# baseline run).
#
#   bench/perf.sh
#
# It installs what is missing, builds the program and the helpers into
# BENCH_BUILD_DIR (default build-bench/, -DHALVORN_BENCH=ON), starts its own
# Xvfb display and stand-in service on loopback, and measures:
#   - idle wake-ups and CPU: context switches of every thread and CPU time of
#     the real halvorn-dns, read from /proc and the kernel's per-process CPU
#     clock over PERF_IDLE_S seconds (30), signed in against the stand-in (a
#     remembered sign-in, AUTO=1, so it waits in the notification area that
#     trayer gives the display, as a desktop panel would) and before sign-in
#     (the login dialog open), beside the bare Qt window; PERF_IDLE_RUNS
#     rounds (3), after PERF_SETTLE_S seconds (12) of settling;
#   - first paint (spawn to the first Damage event on the main window, from
#     the X server) and RSS at that moment, beside a bare Qt window of the
#     same size with one Chinese label in the same font; PERF_PAINT_RUNS (31:
#     one start swings by a quarter with the machine's state, and fewer pairs
#     leave the median ratio a few per cent to chance);
#   - one API request (ApiClient::ApiRequest) beside a bare libcurl loop
#     sending the same bytes to the same stand-in, client CPU and wall time;
#   - the store per listed record (lookup + flag + mark), from bench_store;
#   - the update pass of 100 domains x 1,000 records, from bench_update when
#     the build has it: PERF_UPDATE_PASSES passes with nothing to change (3)
#     and PERF_UPDATE_REWRITES passes that rewrite every record (0; each takes
#     minutes);
#   - the shown window, signed in and idle with its countdown visible (no
#     notification area on the display; a second start brings the window
#     back from its minimised start, and it stays on screen);
#   - the updater with no window (--headless: RSS, PSS, wake-ups and CPU
#     between checks; --once: the whole process's wall time, PERF_ONCE_RUNS
#     (21) interleaved starts) beside Debian's inadyn, and ddclient for the
#     idle figures, both configured from their manual pages against the
#     stand-in's address page on loopback; they are installed when missing
#     and their figures are left out with a note when that fails;
#   - the busy clip during the first pass over 10,000 domains, from
#     bench_busy: the longest stretch without a frame;
#   - the list answers read as they arrive, from bench_xml_list: the time per
#     item from 1,000 to 100,000 items, and the memory a list of 1,000,000
#     records takes.
#
# PERF_ONLY=paint measures first paint and its RSS alone (the build, the
# display and the two rows of the table); PERF_ONLY=idle-shown measures only
# the shown window beside the bare one; PERF_ONLY=tick-floors measures the
# floors of a one-second tick on this machine (bench_tick_floor: a bare
# sleep, a bare X copy, a bare Qt window with a timer, with a label's
# setText, with a copy of a server picture, and that copy from a thread of
# its own while Qt's main thread sleeps), the least a shown window's second
# can cost; PERF_FLOORS names some of them only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
idle_runs=${PERF_IDLE_RUNS:-3}
idle_s=${PERF_IDLE_S:-30}
settle_s=${PERF_SETTLE_S:-12}
paint_runs=${PERF_PAINT_RUNS:-31}
request_batches=${PERF_REQUEST_BATCHES:-30}
request_count=${PERF_REQUEST_COUNT:-200}
store_reps=${PERF_STORE_REPS:-5}
update_passes=${PERF_UPDATE_PASSES:-3}
update_rewrites=${PERF_UPDATE_REWRITES:-0}
once_runs=${PERF_ONCE_RUNS:-21}
only=${PERF_ONLY:-}
[[ -z "$only" || "$only" == paint || "$only" == idle-shown || "$only" == tick-floors ]] ||
  { echo "perf: PERF_ONLY is empty, paint, idle-shown or tick-floors" >&2; exit 2; }

log() { echo "perf: $*" >&2; }

# The peers, as measured baselines only; their absence leaves their figures out.
PATH=$PATH:/usr/sbin
[[ $only == paint || $only == tick-floors ]] || for peer in inadyn ddclient; do
  command -v "$peer" >/dev/null 2>&1 || \
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$peer" >&2 || \
    log "$peer could not be installed: its figures are left out"
done

"$root/scripts/install-deps.sh" >&2
cmake -S "$root" -B "$build" -DHALVORN_BENCH=ON >/dev/null
targets=(halvorn-dns halvorn-mkstore qelvio-standin bench_probe bench_bare_window bench_home bench_request bench_store)
[[ $only == paint ]] && targets=(halvorn-dns halvorn-mkstore qelvio-standin bench_probe bench_bare_window bench_home)
[[ $only == tick-floors ]] && targets=(halvorn-mkstore qelvio-standin bench_probe bench_home bench_tick_floor)
has_update=0
known=$(cmake --build "$build" --target help)
[[ $only == paint || $only == tick-floors ]] && known=
if grep -qw bench_update <<<"$known"; then
  targets+=(bench_update)
  has_update=1
fi
has_busy=0
if grep -qw bench_busy <<<"$known"; then
  targets+=(bench_busy)
  has_busy=1
fi
has_xml=0
if grep -qw bench_xml_list <<<"$known"; then
  targets+=(bench_xml_list)
  has_xml=1
fi
log "building ${targets[*]}"
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >&2
bin=$build/bin

work=$(mktemp -d)
xvfb_pid= standin_pid= hold= tray_pid=
cleanup() {
  [[ -n "$hold" ]] && exec {hold}>&-
  [[ -n "$tray_pid" ]] && { kill "$tray_pid" 2>/dev/null || true; wait "$tray_pid" 2>/dev/null || true; }
  [[ -n "$standin_pid" ]] && { kill "$standin_pid" 2>/dev/null || true; wait "$standin_pid" 2>/dev/null || true; }
  [[ -n "$xvfb_pid" ]] && { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# --- an X display of our own and the stand-in ---------------------------------
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { log "Xvfb did not start"; exit 1; }
display=":$(tr -d '[:space:]' <"$work/display")"

mkfifo "$work/standin.in"
"$bin/qelvio-standin" --port 0 --seed "$root/tests/support/test.seed" --watch-stdin \
  <"$work/standin.in" >"$work/standin.port" 2>/dev/null &
standin_pid=$!
exec {hold}>"$work/standin.in"
port=
for _ in $(seq 100); do
  port=$(head -n 1 "$work/standin.port" 2>/dev/null || true)
  [[ "$port" =~ ^[0-9]+$ ]] && break
  sleep 0.1
done
[[ "$port" =~ ^[0-9]+$ ]] || { log "the stand-in did not start"; exit 1; }
site="http://127.0.0.1:$port"

# --- the homes: nothing remembered, and a remembered sign-in -------------------
mkdir -m 700 "$work/run"
for home in fresh signed; do
  dir=$work/$home
  if [[ $home == signed ]]; then
    XDG_CONFIG_HOME=$dir/config "$bin/bench_home" "$dir" "$site" --signed-in demo@qelvio.example demo-pass
  else
    XDG_CONFIG_HOME=$dir/config "$bin/bench_home" "$dir" "$site"
  fi
  "$bin/halvorn-mkstore" "$root/resources/reclist.sql" "$dir/data.mdb"
done

# Runs a command the way a desktop would start it, with one home.
desktop() {
  local home=$1; shift
  env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY="$display" LC_ALL=C.UTF-8 XDG_RUNTIME_DIR="$work/run" \
    HALVORN_HOME="$work/$home" XDG_CONFIG_HOME="$work/$home/config" "$@"
}

# The value of key=... in a probe's line, or fails.
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2" | grep . ; }

# min median max of the numbers on stdin, or "- - -".
stats() {
  sort -g | awk '{ v[NR] = $1 }
    END { if (NR == 0) { print "- - -"; exit }
          m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          print v[1], m, v[NR] }'
}
# Element-wise ratios of two files of numbers, one a line.
ratios() { paste "$1" "$2" | awk '$2 > 0 { print $1 / $2 }'; }
fmt() { awk -v f="$1" '{ if ($1 == "-") print "–"; else printf f " / " f " / " f "\n", $1, $2, $3 }'; }
median_of() { stats | awk '{ print $2 }'; }
row() { printf '| %s | %s | %s | %s | %s | %s |\n' "$@"; }
meets() { awk -v v="$1" -v t="$2" -v op="$3" 'BEGIN { ok = (op == "le") ? (v <= t) : (v < t); print ok ? "yes" : "**no**" }'; }
table_head() {
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) × $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), load average at the end $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  row "What" "Measured (min / median / max)" "Baseline (min / median / max)" "Ratio (min / median / max)" "Target" "Met"
  row "---" "---" "---" "---" "---" "---"
}
paint_rows() {
  ratios "$work/paint.prog" "$work/paint.bare" >"$work/paint.ratio"
  ratios "$work/rss.prog" "$work/rss.bare" >"$work/rss.ratio"
  row "first paint, ms (start to the first drawing into the window)" "$(stats <"$work/paint.prog" | fmt %.1f)" \
    "bare Qt window $(stats <"$work/paint.bare" | fmt %.1f)" "$(stats <"$work/paint.ratio" | fmt %.3f)" "≤ 1.25 ×" \
    "$(meets "$(median_of <"$work/paint.ratio")" 1.25 le)"
  row "RSS at first paint, MB" "$(awk '{ print $1 / 1024 }' "$work/rss.prog" | stats | fmt %.1f)" \
    "bare Qt window $(awk '{ print $1 / 1024 }' "$work/rss.bare" | stats | fmt %.1f)" "$(stats <"$work/rss.ratio" | fmt %.3f)" \
    "≤ 1.25 ×" "$(meets "$(median_of <"$work/rss.ratio")" 1.25 le)"
}

# --- idle: wake-ups and CPU ------------------------------------------------------
if [[ $only != paint ]]; then
probe_idle() {
  local kind=$1 out
  case $kind in
    signed) out=$(desktop signed "$bin/bench_probe" --settle-ms $((settle_s * 1000)) --idle-s "$idle_s" -- "$bin/halvorn-dns" 2>/dev/null) ;;
    login) out=$(desktop fresh "$bin/bench_probe" --settle-ms $((settle_s * 1000)) --idle-s "$idle_s" -- "$bin/halvorn-dns" 2>/dev/null) ;;
    # A remembered sign-in starts minimised; a second start brings it back, as a user would.
    shown) out=$(desktop signed "$bin/bench_probe" --rerun-after-ms 3000 --settle-ms $((settle_s * 1000)) --idle-s "$idle_s" -- "$bin/halvorn-dns" 2>/dev/null) ;;
    bare) out=$(desktop fresh "$bin/bench_probe" --settle-ms $((settle_s * 1000)) --idle-s "$idle_s" -- "$bin/bench_bare_window" 2>/dev/null) ;;
    floor-*) out=$(desktop fresh "$bin/bench_probe" --settle-ms $((settle_s * 1000)) --idle-s "$idle_s" -- "$bin/bench_tick_floor" "${kind#floor-}" 2>/dev/null) ;;
  esac
  field wakeups_per_s "$out" >>"$work/wake.$kind" && field cpu_pct "$out" >>"$work/cpu.$kind" \
    || { log "idle run ($kind) failed: $out"; exit 1; }
}
# PERF_ONLY=idle-shown: only the shown window beside the bare one, by turns.
if [[ $only == idle-shown ]]; then
  log "idle: $idle_runs rounds of ${idle_s} s each for the shown window and the bare window"
  for r in $(seq "$idle_runs"); do probe_idle shown; probe_idle bare; done
  for k in shown bare; do stats <"$work/wake.$k" >"$work/wake.$k.s"; stats <"$work/cpu.$k" >"$work/cpu.$k.s"; done
  printf '| %s | %s | %s |\n' "What" "Measured (min / median / max)" "bare window (min / median / max)" "---" "---" "---" \
    "wake-ups per second, shown and idle" "$(fmt %.2f <"$work/wake.shown.s")" "$(fmt %.2f <"$work/wake.bare.s")" \
    "CPU while shown and idle, % of a core" "$(fmt %.4f <"$work/cpu.shown.s")" "$(fmt %.4f <"$work/cpu.bare.s")"
  exit 0
fi
# PERF_ONLY=tick-floors: the floors by turns.
if [[ $only == tick-floors ]]; then
  read -r -a floors <<<"${PERF_FLOORS:-sleep xcb qt qt-label qt-xcb qt-thread}"
  log "idle: $idle_runs rounds of ${idle_s} s each for the floors ${floors[*]}"
  for r in $(seq "$idle_runs"); do for f in "${floors[@]}"; do probe_idle "floor-$f"; done; done
  printf '| %s | %s | %s |\n' "bench_tick_floor" "wake-ups per second (min / median / max)" "CPU, % of a core (min / median / max)" "---" "---" "---"
  for f in "${floors[@]}"; do
    printf '| %s | %s | %s |\n' "$f" "$(stats <"$work/wake.floor-$f" | fmt %.2f)" "$(stats <"$work/cpu.floor-$f" | fmt %.4f)"
  done
  exit 0
fi
log "idle: $idle_runs rounds of ${idle_s} s each for signed in, login open and the bare window"
DISPLAY="$display" trayer >/dev/null 2>&1 &
tray_pid=$!
for _ in $(seq 100); do
  DISPLAY="$display" xdotool search --onlyvisible --class '^trayer$' >/dev/null 2>&1 && break
  sleep 0.1
done
for r in $(seq "$idle_runs"); do
  for kind in signed login bare; do probe_idle "$kind"; done
done
kill "$tray_pid" 2>/dev/null || true
wait "$tray_pid" 2>/dev/null || true
tray_pid=
# No notification area: the signed-in window, brought back, stays shown with its countdown.
log "idle: $idle_runs rounds of ${idle_s} s each for the shown window"
for r in $(seq "$idle_runs"); do probe_idle shown; done

# --- the updater with no window, beside inadyn and ddclient -----------------------
# No display at all, as under the user unit.
bare_env() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LC_ALL=C.UTF-8 XDG_RUNTIME_DIR="$work/run" \
    HALVORN_HOME="$work/signed" XDG_CONFIG_HOME="$work/signed/config" "$@"
}
# inadyn.conf(5) and ddclient(8): a custom server on loopback, the stand-in's
# address page for the look-up, the same period.
mkdir -p "$work/inadyn.cache"
printf '%s\n' "period = 300" "custom bench@halvorn {" "    ssl = false" \
  "    checkip-server = 127.0.0.1:$port" "    checkip-path = /ip2city.asp" "    checkip-ssl = false" \
  "    ddns-server = 127.0.0.1:$port" "    ddns-path = \"/ip/update?hostname=%h&myip=%i\"" \
  "    username = bench" "    password = bench" "    hostname = bench.example" "}" >"$work/inadyn.conf"
printf '%s\n' "daemon=300" "ssl=no" "use=web, web=http://127.0.0.1:$port/ip2city.asp" "protocol=dyndns2" \
  "server=127.0.0.1:$port" "login=bench" "password=bench" "bench.example" >"$work/ddclient.conf"
chmod 600 "$work/ddclient.conf"
# inadyn ends at an update the server does not take: the stand-in answers its
# updates as a dyndns2 server would.
curl -sf -X POST --data-binary 'good 127.0.0.1' "$site/_control/echo-page?path=/ip/update" >/dev/null || \
  log "the stand-in took no update page: inadyn's figures may be missing"
inadyn_cmd=(inadyn -n --no-pidfile --cache-dir "$work/inadyn.cache" -f "$work/inadyn.conf" -l warning)
ddclient_cmd=(ddclient -foreground -file "$work/ddclient.conf" -cache "$work/ddclient.cache" -pid "$work/ddclient.pid")
has_inadyn=0; command -v inadyn >/dev/null && has_inadyn=1
has_ddclient=0; command -v ddclient >/dev/null && has_ddclient=1
probe_bare() {
  local kind=$1 out; shift
  out=$(bare_env "$bin/bench_probe" --settle-ms $((settle_s * 1000)) --idle-s "$idle_s" -- "$@" 2>/dev/null) || true
  if field wakeups_per_s "$out" >>"$work/wake.$kind"; then
    field cpu_pct "$out" >>"$work/cpu.$kind"
    field rss_kb "$out" >>"$work/rss.$kind"
    field pss_kb "$out" >>"$work/pss.$kind"
  else
    log "idle run ($kind) failed: $out"
  fi
}
log "no window: $idle_runs rounds of ${idle_s} s each for --headless, inadyn and ddclient"
: >"$work/wake.headless"; : >"$work/wake.inadyn"; : >"$work/wake.ddclient"
for r in $(seq "$idle_runs"); do
  probe_bare headless "$bin/halvorn-dns" --headless
  [[ $has_inadyn == 1 ]] && probe_bare inadyn "${inadyn_cmd[@]}"
  [[ $has_ddclient == 1 ]] && probe_bare ddclient "${ddclient_cmd[@]}"
done
# Wall time of a whole process, in ms.
wall_ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f\n", (b - a) / 1e6 }'
}
log "--once: $once_runs interleaved runs beside inadyn's one-shot"
: >"$work/once.prog"; : >"$work/once.inadyn"
for r in $(seq "$once_runs"); do
  wall_ms bare_env "$bin/halvorn-dns" --once >>"$work/once.prog"
  if [[ $has_inadyn == 1 ]]; then
    rm -rf "$work/inadyn.cache"
    mkdir -p "$work/inadyn.cache"
    wall_ms bare_env "${inadyn_cmd[@]}" -1 --force >>"$work/once.inadyn"
  fi
done

fi

# --- first paint and RSS -----------------------------------------------------------
probe_paint() {
  local kind=$1 exe=$2 out
  out=$(desktop fresh "$bin/bench_probe" --paint --size 750x516 -- "$exe" 2>/dev/null) || true
  field paint_ms "$out" >>"$work/paint.$kind" && field rss_kb "$out" >>"$work/rss.$kind" \
    || { log "paint run ($kind) failed: $out"; exit 1; }
}
log "first paint: $paint_runs interleaved starts of the program and the bare window"
for r in $(seq "$paint_runs"); do
  probe_paint prog "$bin/halvorn-dns"
  probe_paint bare "$bin/bench_bare_window"
done
if [[ $only == paint ]]; then
  table_head
  paint_rows
  exit 0
fi

# --- one API request -----------------------------------------------------------------
log "requests: $request_batches interleaved batches of $request_count"
"$bin/bench_request" "$site" "$work/fresh" "$request_batches" "$request_count" >"$work/requests"
for kind in client bare; do
  awk -v k=$kind '$1 == k { sub("cpu_us=", "", $2); print $2 }' "$work/requests" >"$work/reqcpu.$kind"
  awk -v k=$kind '$1 == k { sub("wall_us=", "", $3); print $3 }' "$work/requests" >"$work/reqwall.$kind"
done

# --- the store -------------------------------------------------------------------------
log "store: bench_store, $store_reps repetitions"
"$bin/bench_store" --benchmark_repetitions="$store_reps" --benchmark_format=csv 2>/dev/null >"$work/store.csv"
# Per record in microseconds: the per_record counter (seconds) when the
# benchmark has one, else the inverse of items_per_second.
awk -F, '
  /^name,/ { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); col[h] = i }; next }
  !("name" in col) { next }
  {
    name = $1; gsub(/"/, "", name)
    if (name ~ /_(mean|median|stddev|cv)$/) next
    us = ""
    if ("per_record" in col && $col["per_record"] != "") us = $col["per_record"] * 1e6
    else if ("items_per_second" in col && $col["items_per_second"] > 0) us = 1e6 / $col["items_per_second"]
    if (us != "") print name, us
  }' "$work/store.csv" >"$work/store.rows"
store_names=$(awk '{ print $1 }' "$work/store.rows" | awk '!seen[$0]++')

# --- the update pass -------------------------------------------------------------------
if [[ $has_update == 1 ]]; then
  log "update pass: bench_update"
  "$bin/bench_update" 100 1000 "$update_passes" "$update_rewrites" >"$work/update" 2>&1 || log "bench_update failed"
fi

# --- the busy clip during a long pass ------------------------------------------------------
if [[ $has_busy == 1 ]]; then
  log "busy clip: bench_busy, a first pass over 10,000 domains"
  desktop fresh "$bin/bench_busy" 10000 >"$work/busy" 2>/dev/null || log "bench_busy failed"
fi

# --- the lists read as they arrive ---------------------------------------------------------
if [[ $has_xml == 1 ]]; then
  log "lists: bench_xml_list"
  # One run per set of counters: the CSV of a run holds those of its first benchmark.
  { "$bin/bench_xml_list" --benchmark_filter='ReadDomains|ReadRecords' --benchmark_format=csv &&
    "$bin/bench_xml_list" --benchmark_filter='StreamRecords' --benchmark_format=csv; } \
    2>/dev/null >"$work/xml.csv" || log "bench_xml_list failed"
fi

# --- the table -------------------------------------------------------------------------
for k in signed shown login bare headless inadyn ddclient; do
  touch "$work/wake.$k" "$work/cpu.$k" "$work/rss.$k" "$work/pss.$k"
  stats <"$work/wake.$k" >"$work/wake.$k.s"; stats <"$work/cpu.$k" >"$work/cpu.$k.s"
  awk '{ print $1 / 1024 }' "$work/rss.$k" | stats >"$work/rss.$k.s"
  awk '{ print $1 / 1024 }' "$work/pss.$k" | stats >"$work/pss.$k.s"
done
med() { awk '{ print $2 }' "$1"; }
# The ratio of two medians, or "-" when either is missing.
over() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b <= 0) print "-"; else printf "%.2f\n", a / b }'; }
meets_ratio() { if [[ $1 == - ]]; then echo "–"; else meets "$1" "$2" le; fi; }
ratios "$work/reqcpu.client" "$work/reqcpu.bare" >"$work/reqcpu.ratio"
ratios "$work/reqwall.client" "$work/reqwall.bare" >"$work/reqwall.ratio"

table_head
row "wake-ups per second, signed in, idle in the tray (${idle_s} s × $idle_runs)" "$(fmt %.2f <"$work/wake.signed.s")" \
  "bare window $(fmt %.2f <"$work/wake.bare.s")" "–" "≤ 0.05" "$(meets "$(awk '{print $2}' "$work/wake.signed.s")" 0.05 le)"
row "wake-ups per second, signed in, shown and idle (the countdown visible)" "$(fmt %.2f <"$work/wake.shown.s")" \
  "bare window $(fmt %.2f <"$work/wake.bare.s")" "–" "≤ 1.1" "$(meets "$(med "$work/wake.shown.s")" 1.1 le)"
row "CPU while shown and idle, signed in, % of a core" "$(fmt %.4f <"$work/cpu.shown.s")" \
  "bare window $(fmt %.4f <"$work/cpu.bare.s")" "–" "≤ 0.02 %" "$(meets "$(med "$work/cpu.shown.s")" 0.02 le)"
if [[ -s "$work/wake.headless" ]]; then
  hr=$(over "$(med "$work/rss.headless.s")" "$(med "$work/rss.inadyn.s")")
  hp=$(over "$(med "$work/pss.headless.s")" "$(med "$work/pss.inadyn.s")")
  row "--headless idle RSS, MB" "$(fmt %.1f <"$work/rss.headless.s")" \
    "inadyn $(fmt %.1f <"$work/rss.inadyn.s"); ddclient $(fmt %.1f <"$work/rss.ddclient.s")" "$hr × inadyn (medians)" \
    "≤ 2 × inadyn" "$(meets_ratio "$hr" 2)"
  row "--headless idle PSS, MB" "$(fmt %.1f <"$work/pss.headless.s")" \
    "inadyn $(fmt %.1f <"$work/pss.inadyn.s"); ddclient $(fmt %.1f <"$work/pss.ddclient.s")" "$hp × inadyn (medians)" \
    "≤ 2 × inadyn" "$(meets_ratio "$hp" 2)"
  row "--headless wake-ups per second between checks" "$(fmt %.3f <"$work/wake.headless.s")" \
    "inadyn $(fmt %.3f <"$work/wake.inadyn.s"); ddclient $(fmt %.3f <"$work/wake.ddclient.s")" "–" "≤ 0.05" \
    "$(meets "$(med "$work/wake.headless.s")" 0.05 le)"
  row "--headless CPU between checks, % of a core" "$(fmt %.4f <"$work/cpu.headless.s")" \
    "inadyn $(fmt %.4f <"$work/cpu.inadyn.s"); ddclient $(fmt %.4f <"$work/cpu.ddclient.s")" "–" "–" "–"
else
  row "--headless idle" "no run succeeded (see the log)" "–" "–" "–" "**no**"
fi
stats <"$work/once.prog" >"$work/once.prog.s"; stats <"$work/once.inadyn" >"$work/once.inadyn.s"
ow=$(over "$(med "$work/once.prog.s")" "$(med "$work/once.inadyn.s")")
row "--once whole process, wall ms" "$(fmt %.1f <"$work/once.prog.s")" "inadyn one-shot $(fmt %.1f <"$work/once.inadyn.s")" \
  "$ow × inadyn (medians)" "≤ 3 × inadyn" "$(meets_ratio "$ow" 3)"
row "wake-ups per second, before sign-in (login open)" "$(fmt %.2f <"$work/wake.login.s")" \
  "bare window $(fmt %.2f <"$work/wake.bare.s")" "–" "0 (≤ 1 switch in ${idle_s} s)" \
  "$(meets "$(awk '{print $2}' "$work/wake.login.s")" "$(awk -v s="$idle_s" 'BEGIN { print 1.5 / s }')" lt)"
row "CPU while idle, signed in (in the tray), % of a core" "$(fmt %.4f <"$work/cpu.signed.s")" \
  "bare window $(fmt %.4f <"$work/cpu.bare.s")" "–" "≤ 0.02 %" "$(meets "$(awk '{print $2}' "$work/cpu.signed.s")" 0.02 le)"
row "CPU while idle, before sign-in, % of a core" "$(fmt %.4f <"$work/cpu.login.s")" \
  "bare window $(fmt %.4f <"$work/cpu.bare.s")" "–" "–" "–"
row "client CPU per API request, µs" "$(stats <"$work/reqcpu.client" | fmt %.1f)" \
  "bare libcurl $(stats <"$work/reqcpu.bare" | fmt %.1f)" "$(stats <"$work/reqcpu.ratio" | fmt %.3f)" "≤ 1.10 ×" \
  "$(meets "$(median_of <"$work/reqcpu.ratio")" 1.10 le)"
row "wall time per API request, µs" "$(stats <"$work/reqwall.client" | fmt %.1f)" \
  "bare libcurl $(stats <"$work/reqwall.bare" | fmt %.1f)" "$(stats <"$work/reqwall.ratio" | fmt %.3f)" "–" "–"
first_store=
for name in $store_names; do
  awk -v n="$name" '$1 == n { print $2 }' "$work/store.rows" | stats >"$work/store.s"
  [[ -n "$first_store" ]] || first_store=$(awk '{ print $2 }' "$work/store.s")
  med=$(awk '{ print $2 }' "$work/store.s")
  flat=$(awk -v a="$med" -v b="$first_store" 'BEGIN { printf "%.2f", a / b }')
  row "store: lookup + flag + mark per listed record, µs ($name)" "$(fmt %.2f <"$work/store.s")" \
    "–" "$flat × the first size (medians)" "≤ 4 µs, flat" "$(meets "$med" 4 le)"
done
[[ -n "$store_names" ]] || row "store per listed record" "bench_store reported nothing" "–" "–" "≤ 4 µs" "**no**"
if [[ $has_update == 1 ]]; then
  # bench_update prints "client pass ... wall X s   cpu Y s ..." and
  # "bare libcurl loop ..." lines per pass; the first section is the pass
  # with nothing to change.
  awk '/every record to rewrite/ { exit } /client pass/ { print $4 }' "$work/update" >"$work/upd.client"
  awk '/every record to rewrite/ { exit } /bare libcurl loop/ { print $5 }' "$work/update" >"$work/upd.bare"
  if [[ -s "$work/upd.client" && -s "$work/upd.bare" ]]; then
    ratios "$work/upd.client" "$work/upd.bare" >"$work/upd.ratio"
    row "update pass, 100 domains × 1,000 records, nothing to change: wall s" "$(stats <"$work/upd.client" | fmt %.3f)" \
      "bare libcurl $(stats <"$work/upd.bare" | fmt %.3f)" "$(stats <"$work/upd.ratio" | fmt %.3f)" "see bench_update" "–"
  else
    row "update pass, 100 domains × 1,000 records" "see bench_update's output below" "–" "–" "–" "–"
  fi
else
  row "update pass, 100 domains × 1,000 records" "skipped: this build has no bench_update" "–" "–" "–" "–"
fi
paint_rows
if [[ $has_xml == 1 && -s "$work/xml.csv" ]]; then
  # per_item is in seconds; the list of 1,000,000 gives its rss_growth_mb.
  awk -F, '
    /^name,/ { delete col; for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); col[h] = i }; next }
    !("name" in col) { next }
    { name = $1; gsub(/"/, "", name); sub(/\/iterations:1$/, "", name)
      print name, $col["per_item"] * 1e6, (("rss_growth_mb" in col) ? $col["rss_growth_mb"] : "") }' \
    "$work/xml.csv" >"$work/xml.rows"
  for list in ReadDomains ReadRecords; do
    small=$(awk -v n="BM_$list/1000" '$1 == n { print $2 }' "$work/xml.rows")
    large=$(awk -v n="BM_$list/100000" '$1 == n { print $2 }' "$work/xml.rows")
    growth=$(awk -v a="$large" -v b="$small" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
    row "list read ($list), µs per item, 1,000 → 100,000 items" "$(printf '%.2f → %.2f' "${small:-0}" "${large:-0}")" "–" \
      "$growth × the first size" "flat (≤ 1.15 ×)" "$(meets_ratio "$growth" 1.15)"
  done
  big=$(awk '$1 == "BM_StreamRecords/1000000" { printf "%.2f µs, %.1f MB", $2, $3 }' "$work/xml.rows")
  bigmb=$(awk '$1 == "BM_StreamRecords/1000000" { print $3 }' "$work/xml.rows")
  row "a list of 1,000,000 records read as it arrives: per record, peak RSS growth" "${big:-–}" "–" "–" \
    "bounded (< 16 MB)" "$(awk -v m="$bigmb" 'BEGIN { print (m != "" && m + 0 < 16) ? "yes" : "**no**" }')"
fi
if [[ $has_busy == 1 ]]; then
  longest=$(sed -n 's/.*longest stretch without a frame \([0-9.]*\) ms.*/\1/p' "$work/busy")
  row "window during a first pass over 10,000 domains: longest stretch without a frame, ms" "${longest:-–}" "–" "–" \
    "≤ 200 ms" "$([[ -n "$longest" ]] && meets "$longest" 200 le || echo "**no**")"
fi
if [[ $has_update == 1 ]]; then
  awk '/every record to rewrite/ { exit } /client pass/ { print $11 }' "$work/update" | stats >"$work/upd.cpu.s"
  row "update pass, CPU per listed record, µs" "$(fmt %.2f <"$work/upd.cpu.s")" "bare libcurl loop (see below)" "–" "≤ 3 µs" \
    "$(meets "$(med "$work/upd.cpu.s")" 3 le)"
fi
if [[ $has_update == 1 ]]; then
  echo
  echo "bench_update:"
  echo
  sed 's/^/    /' "$work/update"
fi
