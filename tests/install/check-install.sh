#!/usr/bin/env bash
# Installs the build into a folder of its own as a package would (prefix
# /usr, DESTDIR), and checks what a desktop finds there: the program, which
# starts, its menu entry and AppStream description, which the desktop's own
# validators accept, and its icon in the hicolor theme at every size.
#   check-install.sh BUILD_DIR
set -euo pipefail
build="$1"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

id=org.chengzhou.Chengzhou
share="$root/usr/share"
fail() { echo "check-install: $*" >&2; exit 1; }

[ -x "$root/usr/bin/chengzhou" ] || fail "no program in bin"
"$root/usr/bin/chengzhou" --version | grep -q '^chengzhou [0-9]' || fail "the installed program does not start"
desktop-file-validate "$share/applications/$id.desktop" || fail "the menu entry is not valid"
grep -qx 'Categories=AudioVideo;Video;Player;' "$share/applications/$id.desktop" || fail "menu categories"
grep -qx "Icon=$id" "$share/applications/$id.desktop" || fail "the menu entry names another icon"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" >/dev/null || fail "the AppStream description is not valid"
[ -f "$share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
for size in 48 64 128 256 512; do
  icon="$share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$icon" ] || fail "no ${size}px icon"
  # The PNG header's width, bytes 17-20.
  width=$(od -An -tu1 -j16 -N4 "$icon" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  [ "$width" = "$size" ] || fail "the ${size}px icon is ${width}px wide"
done
echo "check-install: installed as a desktop program"
