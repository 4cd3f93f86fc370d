#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds a setup.exe: the installer script followed by the program folder
# as a gzip-compressed tar archive.
#   make_installer.sh STUB PROGRAM_DIR SITE VERSION OUTPUT [NAME [CODE]]
# NAME is the site's display name for the applications menu (SITE when
# absent), CODE the name of the player's data folder (SITE when absent).
set -eu
[ $# -ge 5 ] && [ $# -le 7 ] ||
  { echo "usage: $0 STUB PROGRAM_DIR SITE VERSION OUTPUT [NAME [CODE]]" >&2; exit 64; }
stub=$1 program=$2 site=$3 version=$4 out=$5 name=${6:-$3} code=${7:-$3}
[ -x "$program/di_rar" ] || { echo "make_installer: no di_rar in $program" >&2; exit 1; }
case "$site$version$code" in *[!A-Za-z0-9._-]*)
  echo "make_installer: site, code and version must be file-name safe" >&2; exit 1 ;;
esac
case "$site/$code/" in .*|*/./*|*/../*|*//*)
  echo "make_installer: site and code must be file names" >&2; exit 1 ;;
esac
# VEMOBox/update holds every site's update files: no site's folder may be it.
for n in "$site" "$code"; do
  case "$n" in [Uu][Pp][Dd][Aa][Tt][Ee])
    echo "make_installer: \"$n\" names the update folder, not a site" >&2; exit 1 ;;
  esac
done
# The name travels as decimal byte values, so that no character of it can
# change the script.
name_bytes=$(printf '%s' "$name" | od -An -tu1 -v | tr -s ' \n' '..' |
             sed -e 's/^\.//' -e 's/\.$//')
desktop="$(dirname -- "$0")/desktop_entry.sh"
[ -f "$desktop" ] || { echo "make_installer: no $desktop" >&2; exit 1; }

tmp="$out.tmp.$$"
trap 'rm -f -- "$tmp" "$tmp.head" "$tmp.tgz"' EXIT
# The program's own run-time files are not shipped.
tar -czf "$tmp.tgz" -C "$program" --owner=0 --group=0 --numeric-owner \
    --exclude=./box.log --exclude=./cef.log --exclude=./crashlogs \
    --exclude=./profiles --exclude=./cache --exclude=./.files .
# The offset is written with a fixed width, so the head's size is known
# before the offset is filled in.
write_head() {
  sed -e "/^@DESKTOP@\$/{r $desktop" -e 'd;}' -e "s/@SITE@/$site/" \
      -e "s/@CODE@/$code/" -e "s/@NAME@/$name_bytes/" \
      -e "s/@VERSION@/$version/" -e "s/@OFFSET@/$1/" "$stub"
}
write_head '         0' > "$tmp.head"
size=$(wc -c < "$tmp.head")
offset=$(printf '%10d' "$size")
write_head "$offset" > "$tmp.head"
cat "$tmp.head" "$tmp.tgz" > "$tmp"
chmod 0755 "$tmp"
mv -f -- "$tmp" "$out"
