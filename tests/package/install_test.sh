#!/usr/bin/env bash
# Builds the Debian package from the build tree, unpacks it into a fresh folder
# (no root, no dpkg database) and checks that what it installs runs.
# $1: the build folder.
set -euo pipefail
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/out/orvane_*_*.deb)
[ -f "${debs[0]}" ] || { echo "no orvane_<version>_<arch>.deb in $(ls "$work/out")"; exit 1; }
deb="${debs[0]}"
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

fields="$(dpkg-deb -f "$deb" Package Version Architecture Section Maintainer Depends Description)"
echo "$fields"
grep -q '^Depends:.*libserialport0' <<<"$fields" || { echo "Depends lacks libserialport0"; exit 1; }
grep -q '^Depends:.*libqt6widgets6' <<<"$fields" || { echo "Depends lacks the Qt runtime"; exit 1; }
grep -q '^Depends:.*libqt6sql6-sqlite' <<<"$fields" || { echo "Depends lacks the SQLite driver of Qt SQL"; exit 1; }
grep -Eq '^Section: (hamradio|electronics)$' <<<"$fields" || { echo "wrong section"; exit 1; }

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/orvane usr/bin/vorel-sim usr/share/applications/orvane.desktop \
         usr/share/metainfo/com.vorel.Orvane.metainfo.xml usr/share/man/man1/orvane.1.gz \
         usr/share/icons/hicolor/scalable/apps/orvane.svg \
         usr/share/icons/hicolor/48x48/apps/orvane.png \
         usr/share/icons/hicolor/128x128/apps/orvane.png \
         usr/share/icons/hicolor/256x256/apps/orvane.png; do
  [ -e "$root/$f" ] || { echo "missing in the package: /$f"; exit 1; }
done

version="$("$root/usr/bin/orvane" --version)"
echo "$version"
grep -q '^Orvane [0-9]' <<<"$version" || { echo "orvane --version printed: $version"; exit 1; }
"$root/usr/bin/vorel-sim" --help >/dev/null

# The menu entry starts a program that the package installs.
exec_line="$(grep -m1 '^Exec=' "$root/usr/share/applications/orvane.desktop")"
program="${exec_line#Exec=}"
program="${program%% *}"
[ -x "$root/usr/bin/$program" ] || { echo "Exec=$program is not in /usr/bin of the package"; exit 1; }
icon="$(grep -m1 '^Icon=' "$root/usr/share/applications/orvane.desktop")"
[ -e "$root/usr/share/icons/hicolor/scalable/apps/${icon#Icon=}.svg" ] || { echo "$icon has no icon file"; exit 1; }
zcat "$root/usr/share/man/man1/orvane.1.gz" | grep -q '^\.SH OPTIONS' || { echo "bad manual page"; exit 1; }
