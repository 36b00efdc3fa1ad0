#!/bin/sh
# Runs the Secret Service vault tests against gnome-keyring, unlocked inside a
# private D-Bus session, with a throw-away home folder; then the slow-keyring
# test against a Secret Service of the tests' own (FAKES slow-secrets) on a
# second private session. Usage: secret_service_test.sh TEST_BINARY FAKES
set -eu
binary="$1"
fakes="$2"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/data" "$home/config" "$home/cache" "$home/run"
chmod 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
       XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS || true
CORVANE_SECRET_SERVICE_TEST=1 dbus-run-session -- sh -c '
  printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec "$0" --gtest_filter="SecretServiceVaultTest.*"
' "$binary"
CORVANE_SLOW_SECRET_SERVICE_TEST=1 dbus-run-session -- sh -c '
  "$1" slow-secrets 1500 > "$HOME/fakes.log" &
  fakes=$!
  # The fake prints "ready" once it owns the Secret Service name.
  i=0
  until grep -q ready "$HOME/fakes.log" 2>/dev/null; do
    i=$((i + 1)); [ $i -lt 200 ] || { echo "the slow Secret Service did not start"; exit 1; }
    sleep 0.05
  done
  status=0
  "$0" --gtest_filter="SlowKeyringTest.*" || status=$?
  kill $fakes
  exit $status
' "$binary" "$fakes"
