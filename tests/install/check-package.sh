#!/usr/bin/env bash
# The Debian package as a person installs it: made by CPack from the build,
# installed with apt-get, started from where it installed itself against the
# demo service until the home screen asks for its posters, removed again,
# leaving nothing of itself.
#   check-package.sh BUILD_DIR DEMO_SERVICE MEDIA_DIR BUILTIN_API_LISTS [HARDENED CONFIG]
# HARDENED 1: the program must carry the distribution's hardening (stack
# protection, full RELRO with BIND_NOW, and checked calls unless CONFIG is Debug).
set -euo pipefail
build="$1" service="$2" media="$3" lists="$4" hardened="${5:-0}" config="${6:-}"
work=$(mktemp -d)
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
fail() { echo "check-package: $*" >&2; exit 1; }

# A package of this name that the person installed is not a test's to remove.
if dpkg-query -W -f='${Status}' chengzhou 2>/dev/null | grep -q 'install ok installed'; then
  fail "a chengzhou package is installed on this machine already; remove it to run this test"
fi

program_pid="" service_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill -- "-$program_pid" 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq chengzhou >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/dist" >/dev/null
deb=$(ls "$work"/dist/chengzhou_*.deb)
dpkg-deb -f "$deb" Depends | grep -q 'libmpv2' || fail "libmpv is not a dependency"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6quick6' || fail "the linked libraries are not dependencies"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
[ -x /usr/bin/chengzhou ] || fail "no /usr/bin/chengzhou"
if [ "$hardened" = 1 ]; then
  # Read whole before grep: with pipefail, grep -q ending early fails readelf.
  dynamic=$(readelf -d /usr/bin/chengzhou) headers=$(readelf -lW /usr/bin/chengzhou)
  symbols=$(readelf --dyn-syms -W /usr/bin/chengzhou)
  grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "no BIND_NOW"
  grep -q GNU_RELRO <<<"$headers" || fail "no RELRO"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
  if [ "$config" != Debug ]; then
    grep -Eq ' __[a-z]+_chk(@|$)' <<<"$symbols" || fail "no _FORTIFY_SOURCE"
  fi
fi
[ -f /usr/share/applications/org.chengzhou.Chengzhou.desktop ] || fail "no menu entry"
[ -f /usr/share/icons/hicolor/256x256/apps/org.chengzhou.Chengzhou.png ] || fail "no icon"

# The demo service answers where the built-in lists look only in a build
# that kept the demo's lists; another packager's build is checked installed
# and removed, without the catalogue.
if [ "$lists" = "$(for i in $(seq 1 10); do printf 'http://127.0.0.%s:18480/api_list/,' "$i"; done | sed 's/,$//')" ]; then
  "$service" --port 18480 --short-episodes --media-dir "$media" --access-log "$work/access.log" >"$work/service.log" 2>&1 &
  service_pid=$!
  # Media are generated on the first start of a fresh build.
  for _ in $(seq 1 480); do grep -q ready "$work/service.log" && break; sleep 0.5; done
  grep -q ready "$work/service.log" || fail "the demo service did not start: $(cat "$work/service.log")"
  mkdir -p "$work/home"
  setsid env HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
    XDG_CACHE_HOME="$work/home/cache" TMPDIR="$work" LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x800x24" /usr/bin/chengzhou >"$work/program.log" 2>&1 &
  program_pid=$!
  for _ in $(seq 1 120); do grep -q ' /poster/' "$work/access.log" 2>/dev/null && break; sleep 0.5; done
  grep -q ' /poster/' "$work/access.log" 2>/dev/null || fail "the installed program showed no posters: $(tail -5 "$work/program.log")"
  kill -- "-$program_pid" 2>/dev/null || true
  program_pid=""
else
  echo "check-package: built-in lists are not the demo's; the catalogue part is left out"
fi

DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq chengzhou >/dev/null
[ ! -e /usr/bin/chengzhou ] || fail "the program stayed after removal"
[ ! -e /usr/share/applications/org.chengzhou.Chengzhou.desktop ] || fail "the menu entry stayed after removal"
echo "check-package: installs, shows the catalogue, removes cleanly"
