#!/usr/bin/env bash
# Runs a test against a real Secret Service: gnome-keyring-daemon on the
# private session bus this script is started on (dbus-run-session), its login
# keyring created unlocked in a folder of its own, so that no keyring of the
# person running the tests is read or written.
#   dbus-run-session -- tests/unit/with_keyring.sh [--without-login] TEST [ARGUMENTS...]
# --without-login: the daemon runs with no keyring at all, so there is no
# "login" collection to keep a password in, as on a desktop where it was
# never set up; every write is refused.
set -euo pipefail

login=1
if [ "${1:-}" = "--without-login" ]; then
  login=0
  shift
fi

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "with_keyring.sh: no session bus; run it under dbus-run-session" >&2
  exit 2
fi

home=$(mktemp -d)
daemon=""
cleanup() {
  if [ -n "$daemon" ]; then
    kill "$daemon" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT

export HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime"
export XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# QtKeychain picks its backend by the desktop it runs in; on this bus there
# is only the Secret Service.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_SESSION_VERSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID QTKEYCHAIN_BACKEND

# Should the daemon below die, the bus would start the system's one for the
# next request, in the real home folder; it gets the same folders instead.
# The keyring's unlock prompt, which the bus starts too, finds no screen: it
# must not show on the desktop of the person running the tests.
unset DISPLAY WAYLAND_DISPLAY
dbus-update-activation-environment HOME XDG_DATA_HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_CACHE_HOME \
  DISPLAY= WAYLAND_DISPLAY=

bus() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method "org.freedesktop.DBus.$1" org.freedesktop.secrets 2>/dev/null
}

# --unlock reads the login keyring's password from stdin and creates that
# keyring, unlocked, when there is none. The daemon goes to the background
# once it is up, and prints what a client needs to find it, if anything.
if [ "$login" = 1 ]; then
  printf 'chengzhou-test' | gnome-keyring-daemon --unlock --components=secrets >"$home/daemon.env" 2>"$home/daemon.log"
else
  gnome-keyring-daemon --daemonize --components=secrets >"$home/daemon.env" 2>"$home/daemon.log"
fi
for _ in $(seq 200); do
  if bus NameHasOwner | grep -q true; then break; fi
  sleep 0.05
done
daemon=$(bus GetConnectionUnixProcessID | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p')
if [ -z "$daemon" ]; then
  echo "with_keyring.sh: gnome-keyring-daemon did not come up" >&2
  cat "$home/daemon.log" >&2
  exit 2
fi
while IFS= read -r line; do
  case "$line" in
    [A-Z_]*=*) export "${line?}" ;;
  esac
done <"$home/daemon.env"

"$@"
