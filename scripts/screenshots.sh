#!/usr/bin/env bash
# Remakes the README's pictures, docs/screenshots/*.png: builds, starts the
# stand-in with demo data and the client through scripts/run-demo.sh inside a
# virtual X display of its own, drives the client as a user would and takes
# a picture of each screen:
#
#   login.png          the login dialog over the main window, at start
#   domains.png        the domain list after signing in as the demo account
#                      (typed into the dialog: e-mail, Return, password, Return)
#                      and a click on the toolbar's "刷新"
#   records.png        the record page: a click on the first domain row, then a
#                      double-click on it (the view-records command)
#   record-editor.png  the record editor: a click on the first record row, then
#                      a click on the toolbar's "编辑"; Escape closes it
#
# and the same four again under a dark theme, as a desktop outside KDE gives
# one to Qt programs (qt6ct with its "darker" colour scheme and the Fusion
# style): login-dark.png, domains-dark.png, records-dark.png and
# record-editor-dark.png.
#
# Clicks go to fixed places in the main window (fixed at 750x516): toolbar
# buttons are 41 pixels wide from the left edge, the first grid row lies
# below the heading. A screen that does not come up (a command not built yet,
# an empty list) is pictured as it is, with a warning; the script goes on.
#
#   ./scripts/screenshots.sh           needs no display; Xvfb is started here
#
# BUILD_DIR (default build/) is the build tree, SHOT_DIR (default
# docs/screenshots/) where the pictures go.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/xvfb-standin.sh"
build=${BUILD_DIR:-$root/build}
shots=${SHOT_DIR:-$root/docs/screenshots}
demo_email="demo@qelvio.example"
demo_password="qelvio-demo"   # as in standin/demo.seed

# Places in the main window, from its top-left corner.
refresh_domains_button="242 28"
edit_record_button="157 28"
first_grid_row="120 88"

"$root/scripts/install-deps.sh"
BUILD_DIR="$build" "$root/scripts/build.sh"

work=$(mktemp -d)
xvfb_pid=
demo_pid=
client_pid=
# Ends the client of a run. It is run-demo's child, not ours: it is only
# signalled. Its end ends run-demo, which stops the stand-in.
end_client() {
  [[ -z "$client_pid" ]] || kill "$client_pid" 2>/dev/null || true
  [[ -z "$demo_pid" ]] || wait "$demo_pid" 2>/dev/null || true
  client_pid=
  demo_pid=
}
cleanup() {
  end_client
  stop_children -TERM "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

warn() { echo "screenshots: $*" >&2; }

# --- a display of our own ---------------------------------------------------
start_xvfb "$work" 1024x768x24 || { warn "Xvfb did not start"; exit 1; }

# The id of the client's visible window whose title matches, waiting up to
# $2 seconds; empty when none came.
window() {
  local pattern=$1 seconds=$2 id=
  for _ in $(seq $((seconds * 10))); do
    if [[ -n "$client_pid" ]]; then
      id=$(xdotool search --all --onlyvisible --pid "$client_pid" --name "$pattern" 2>/dev/null | head -n 1 || true)
    else
      id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)
    fi
    [[ -n "$id" ]] && { echo "$id"; return; }
    kill -0 "$demo_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 0
}

# Window geometry as X Y W H.
geometry() {
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

# Clicks (count 1 or 2) at a place in the main window.
click() {
  local x y count=${2:-1}
  read -r x y <<<"$1"
  xdotool mousemove --sync $((main_x + x)) $((main_y + y)) click --repeat "$count" --delay 80 1
  # Off the window, so that no tooltip joins the picture.
  xdotool mousemove 0 0
}

# Pictures the main window and, when given, a dialog that may reach beyond it.
shoot() {
  local name=$1 dialog=${2:-} x0=$main_x y0=$main_y x1=$((main_x + main_w)) y1=$((main_y + main_h))
  if [[ -n "$dialog" ]]; then
    local dx dy dw dh
    read -r dx dy dw dh < <(geometry "$dialog")
    ((dx < x0)) && x0=$dx
    ((dy < y0)) && y0=$dy
    ((dx + dw > x1)) && x1=$((dx + dw))
    ((dy + dh > y1)) && y1=$((dy + dh))
  fi
  sleep 1   # let the last repaint land
  import -window root -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage "$shots/$name"
  echo "screenshots: $shots/$name"
}

# The editor is whichever other titled window of the client comes up.
dialog() {
  local id
  for id in $(xdotool search --all --onlyvisible --pid "$client_pid" --name '.' 2>/dev/null || true); do
    [[ "$id" != "$main" ]] && { echo "$id"; return 0; }
  done
  return 0
}

mkdir -p "$shots"

# One run of the client, with a demo home of its own, that pictures each
# screen as NAME$1.png. The arguments after the first are environment
# entries for the client (its theme).
take_pictures() {
  local suffix=$1
  shift
  env "$@" DEMO_HOME="$work/home$suffix" BUILD_DIR="$build" "$root/scripts/run-demo.sh" \
    >"$work/demo$suffix.log" 2>&1 &
  demo_pid=$!

  main=$(window '^Halvorn智能DNS$' 120)
  if [[ -z "$main" ]]; then
    cat "$work/demo$suffix.log" >&2
    warn "the main window did not appear"
    exit 1
  fi
  client_pid=$(xdotool getwindowpid "$main")
  read -r main_x main_y main_w main_h < <(geometry "$main")

  # --- login dialog ---------------------------------------------------------
  local login
  login=$(window '^登录' 20)
  if [[ -z "$login" ]]; then
    warn "no login dialog at start"
    shoot "login$suffix.png"
  else
    shoot "login$suffix.png" "$login"
    xdotool windowfocus --sync "$login" 2>/dev/null || true
    xdotool type --delay 20 "$demo_email"
    xdotool key Return
    xdotool type --delay 20 "$demo_password"
    xdotool key Return
    for _ in $(seq 100); do
      [[ -z "$(window '^登录' 0)" ]] && break
      sleep 0.1
    done
    [[ -z "$(window '^登录' 0)" ]] || warn "the login dialog is still open after signing in"
  fi

  # --- domain list ------------------------------------------------------------
  sleep 3   # the first update pass after signing in lists the domains
  click "$refresh_domains_button"
  sleep 2
  shoot "domains$suffix.png"

  # --- record page ------------------------------------------------------------
  click "$first_grid_row"
  sleep 0.5
  click "$first_grid_row" 2
  sleep 2
  shoot "records$suffix.png"

  # --- record editor ------------------------------------------------------------
  click "$first_grid_row"
  sleep 0.5
  click "$edit_record_button"
  local editor=
  for _ in $(seq 50); do
    editor=$(dialog)
    [[ -n "$editor" ]] && break
    sleep 0.1
  done
  if [[ -z "$editor" ]]; then
    warn "the record editor did not open; record-editor$suffix.png shows the record page"
    shoot "record-editor$suffix.png"
  else
    shoot "record-editor$suffix.png" "$editor"
    xdotool key Escape
  fi
  end_client
}

take_pictures ""

# The dark theme: qt6ct's "darker" colour scheme with the Fusion style, from
# a configuration directory of this run's own.
[[ -r /usr/share/qt6ct/colors/darker.conf ]] || warn "qt6ct is not installed: the dark pictures show the default theme"
mkdir -p "$work/dark-config/qt6ct"
cat >"$work/dark-config/qt6ct/qt6ct.conf" <<'CONF'
[Appearance]
color_scheme_path=/usr/share/qt6ct/colors/darker.conf
custom_palette=true
style=Fusion
CONF
take_pictures "-dark" QT_QPA_PLATFORMTHEME=qt6ct XDG_CONFIG_HOME="$work/dark-config"
