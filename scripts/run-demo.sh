#!/usr/bin/env bash
# Installs what is missing, builds, and runs halvorn-dns against the local
# stand-in service (qelvio-standin) with demo data, all on loopback.
#
#   ./scripts/run-demo.sh              needs a display (X11 or Wayland)
#   xvfb-run -a ./scripts/run-demo.sh  without one
#
# BUILD_DIR (default build/) is the build tree, DEMO_HOME (default demo-home/)
# the directory the client uses as HALVORN_HOME. Its Config.ini gets a fresh
# [SERVICE] section pointing at the stand-in and the message sections of
# resources/Config.ini; a [LOGIN] section saved by an earlier run is kept.
# Closing the client stops the stand-in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/xvfb-standin.sh"
build=${BUILD_DIR:-$root/build}
home=${DEMO_HOME:-$root/demo-home}
demo_email="demo@qelvio.example"
demo_password="qelvio-demo"   # as in standin/demo.seed

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  cat >&2 <<EOF
run-demo: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so
the client's window cannot open. Run the demo inside a virtual X display:

    ./scripts/install-deps.sh          # installs xvfb among the rest
    xvfb-run -a ./scripts/run-demo.sh
EOF
  exit 1
fi

"$root/scripts/install-deps.sh"
# Only what the demo runs, in the configuration the tests share, so that
# ./scripts/test.sh afterwards builds only what is left.
BUILD_DIR="$build" "$root/scripts/build.sh" --target halvorn-dns --target halvorn-webview \
  --target qelvio-standin --target halvorn-mkstore

standin="$build/bin/qelvio-standin"
client="$build/bin/halvorn-dns"
for exe in "$standin" "$client" "$build/bin/halvorn-mkstore"; do
  [[ -x "$exe" ]] || { echo "run-demo: $exe was not built" >&2; exit 1; }
done

# --- the stand-in on a free loopback port --------------------------------
portfile=$(mktemp)
standin_pid=
cleanup() {
  stop_children -TERM "$standin_pid"
  rm -f "$portfile"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

if ! start_standin "$standin" "$root/standin/demo.seed" "$portfile"; then
  echo "run-demo: qelvio-standin did not start (see its message above)" >&2
  exit 1
fi
port=$standin_port
site="http://127.0.0.1:$port"

# --- the demo home: Config.ini and data.mdb --------------------------------
mkdir -p "$home"
config="$home/Config.ini"
shipped="$root/resources/Config.ini"

# Prints the sections of an INI file whose names (case aside) are in the
# space-separated list, or, with -v, all the others.
sections() {
  local mode=$1 names=$2 file=$3
  awk -v mode="$mode" -v names=" $(tr '[:upper:]' '[:lower:]' <<<"$names") " '
    /^[ \t]*\[/ {
      name = $0
      sub(/^[ \t]*\[/, "", name); sub(/\][ \t\r]*$/, "", name)
      listed = index(names, " " tolower(name) " ") > 0
      keep = (mode == "only") ? listed : !listed
    }
    keep { print }
  ' "$file"
}

# The [SERVICE] keys of the shipped file, with the three addresses replaced.
service_section() {
  echo "[SERVICE]"
  echo "ApiBaseUrl=$site"
  echo "ServiceSiteUrl=$site"
  echo "AddressPageUrl=$site/ip2city.asp"
  sections only SERVICE "$shipped" | awk -F= '
    /^[ \t]*\[/ { next }
    {
      key = tolower($1); gsub(/[ \t]/, "", key)
      if (key != "apibaseurl" && key != "servicesiteurl" && key != "addresspageurl") print
    }'
}

login=
if [[ -f "$config" ]]; then
  login=$(sections only LOGIN "$config")
fi
[[ -n "$login" ]] || login=$(sections only LOGIN "$shipped")

next="$config.new"
{
  service_section | sed '/^[[:space:]]*$/d'
  echo
  printf '%s\n' "$login" | sed '/^[[:space:]]*$/d'
  echo
  sections except "SERVICE LOGIN" "$shipped"
} >"$next"
chmod 600 "$next"   # it may carry a sealed password
mv "$next" "$config"

[[ -f "$home/data.mdb" ]] || "$build/bin/halvorn-mkstore" "$root/resources/reclist.sql" "$home/data.mdb"

# --- the client -------------------------------------------------------------
# The embedded browser refuses to run as root unless its sandbox is off; the
# pages it shows here come from the stand-in on loopback only.
[[ $(id -u) -ne 0 ]] || export QTWEBENGINE_DISABLE_SANDBOX=1

cat <<EOF

Halvorn智能DNS demo
  stand-in service: $site  (demo data from standin/demo.seed)
  client home:      $home
  sign in with:     $demo_email
  password:         $demo_password

Closing the client stops the stand-in.
EOF

status=0
HALVORN_HOME="$home" "$client" || status=$?
exit "$status"
