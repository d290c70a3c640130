#!/bin/sh
# Runs a test program on a private session bus with a GNOME Keyring of its own, unlocked,
# in a throw-away home: the user's own keyring, bus and documents are never reached.
# Exits 77 (a skip for CTest) when the tools are missing.
set -eu
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (Debian: dbus, gnome-keyring)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zarnex-keyring.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home" "$work/documents"
mkdir -m 700 "$work/run"
export HOME="$work/home"
export XDG_DATA_HOME="$work/home/.local/share"
export XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache"
export XDG_RUNTIME_DIR="$work/run"
export ZARNEX_DOCUMENTS_DIR="$work/documents"
export ZARNEX_KEYRING_TEST=1
unset DBUS_SESSION_BUS_ADDRESS SECRET_BACKEND GNOME_KEYRING_CONTROL DISPLAY WAYLAND_DISPLAY

# The keyring daemon ends with the bus when dbus-run-session returns.
dbus-run-session -- sh -c '
  printf test | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  exec "$@"' sh "$@"
