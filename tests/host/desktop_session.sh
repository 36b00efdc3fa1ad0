#!/bin/sh
# Runs the desktop tests of a test binary inside a private D-Bus session and
# an Xvfb server large enough for a 150 % window (CORVANE_SCREEN, as Xvfb's
# -screen takes it, sets another size).
# Usage: desktop_session.sh TEST_BINARY [GTEST_FILTER]
set -eu
binary="$1"
export CORVANE_DESKTOP_SESSION=1 QT_QPA_PLATFORM=xcb
# libxkbcommon-x11 reads X atom names with strndup past their end, which the
# strict string checks report; nothing of ours is involved.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:strict_string_checks=0"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY || true
exec dbus-run-session -- xvfb-run -a -s "-screen 0 ${CORVANE_SCREEN:-1920x1400x24} -nolisten tcp" \
  "$binary" --gtest_filter="${2:-HostProgramTest.*:CorvaneProgramTest.*:DesktopServicesTest.*}"
