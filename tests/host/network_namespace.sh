#!/bin/sh
# Runs tests of a test binary in a network namespace of their own, where they
# may add links and change routes: as root, or elsewhere as a user mapped to
# root in a user namespace of its own.
# Usage: network_namespace.sh TEST_BINARY GTEST_FILTER
set -eu
map=
[ "$(id -u)" -eq 0 ] || map=--map-root-user
export CORVANE_NETWORK_NAMESPACE=1
exec unshare --net $map -- "$1" --gtest_filter="$2"
