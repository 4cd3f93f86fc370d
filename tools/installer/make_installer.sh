#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds a setup.exe: the installer script followed by the program folder
# as a gzip-compressed tar archive.
#   make_installer.sh STUB PROGRAM_DIR SITE VERSION OUTPUT
set -eu
[ $# -eq 5 ] || { echo "usage: $0 STUB PROGRAM_DIR SITE VERSION OUTPUT" >&2; exit 64; }
stub=$1 program=$2 site=$3 version=$4 out=$5
[ -x "$program/di_rar" ] || { echo "make_installer: no di_rar in $program" >&2; exit 1; }
case "$site$version" in *[!A-Za-z0-9._-]*)
  echo "make_installer: site and version must be file-name safe" >&2; exit 1 ;;
esac

tmp="$out.tmp.$$"
trap 'rm -f -- "$tmp" "$tmp.head" "$tmp.tgz"' EXIT
# The program's own run-time files are not shipped.
tar -czf "$tmp.tgz" -C "$program" --owner=0 --group=0 --numeric-owner \
    --exclude=./box.log --exclude=./cef.log --exclude=./crashlogs \
    --exclude=./profiles --exclude=./cache --exclude=./.files .
# The offset is written with a fixed width, so the head's size is known
# before the offset is filled in.
sed -e "s/@SITE@/$site/" -e "s/@VERSION@/$version/" \
    -e "s/@OFFSET@/         0/" "$stub" > "$tmp.head"
size=$(wc -c < "$tmp.head")
offset=$(printf '%10d' "$size")
sed -e "s/@SITE@/$site/" -e "s/@VERSION@/$version/" \
    -e "s/@OFFSET@/$offset/" "$stub" > "$tmp.head"
cat "$tmp.head" "$tmp.tgz" > "$tmp"
chmod 0755 "$tmp"
mv -f -- "$tmp" "$out"
