#!/bin/sh
# Runs the Secret Service vault tests against gnome-keyring, unlocked inside a
# private D-Bus session, with a throw-away home folder. Usage: secret_service_test.sh TEST_BINARY
set -eu
binary="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/data" "$home/config" "$home/cache" "$home/run"
chmod 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
       XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
export CORVANE_SECRET_SERVICE_TEST=1
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS || true
dbus-run-session -- sh -c '
  printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec "$0" --gtest_filter="SecretServiceVaultTest.*"
' "$binary"
