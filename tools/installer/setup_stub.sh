#!/bin/sh
# SPDX-License-Identifier: MIT
# Installer of the box for one site. The program folder follows this script
# as a gzip-compressed tar archive starting at byte PAYLOAD_OFFSET.
#
#   setup.exe [/VERYSILENT] [/NORESTART] [/SUPPRESSMSGBOXES] [/NOCANCEL]
#             [/NORESTARTAPPLICATIONS] [/SILENT] [/LAUNCH=1] [/DIR=folder]
#   setup.exe /UNINSTALL [/PURGE] [/VERYSILENT]
#
# First install: into the per-user default folder (or /DIR=). Update: into
# the folder the last install of this site recorded. The folder is recorded
# in <data root>/VEMOBox/<site>/install.path. A folder given that holds
# anything setup did not put there gets the program in a sub-folder named
# after the site. Each install and update lists the paths it installed in
# the program folder. Each install also puts the box in the user's
# applications menu. /UNINSTALL removes the listed paths and what the program
# wrote for itself (logs, profiles, caches), then the folder when nothing else
# is left in it, the menu entry and the autostart entry, keeping the player's
# data unless /PURGE is given. Exit 0 on success.
#
# Everything up to the closing brace at the end is one command, which the
# shell reads whole before running any of it: a cut-off installer fails
# with a syntax error instead of running the part it has.
{
set -u
SITE='@SITE@'
CODE='@CODE@'
NAME_BYTES='@NAME@'
VERSION='@VERSION@'
PAYLOAD_OFFSET=$((@OFFSET@))

quiet=0
launch=0
dir=''
uninstall=0
purge=0
for arg in "$@"; do
  case "$arg" in
    /VERYSILENT|/SILENT|/SUPPRESSMSGBOXES) quiet=1 ;;
    /NORESTART|/NOCANCEL|/NORESTARTAPPLICATIONS) ;;
    /LAUNCH=1) launch=1 ;;
    /LAUNCH=0) launch=0 ;;
    /DIR=/*) dir=${arg#/DIR=} ;;
    /UNINSTALL) uninstall=1 ;;
    /PURGE) purge=1 ;;
    *) echo "setup: unknown argument: $arg" >&2; exit 2 ;;
  esac
done

[ "$purge" = 0 ] || [ "$uninstall" = 1 ] ||
  { echo "setup: /PURGE goes with /UNINSTALL" >&2; exit 2; }

say() { [ "$quiet" = 1 ] || echo "setup: $*"; }
fail() { echo "setup: $*" >&2; exit 1; }

@DESKTOP@

# The per-user data root, by the box's rule (DataRoot): LOCALAPPDATA only
# when "/VEMOBox" after it stays within 511 characters.
root=''
if [ -n "${LOCALAPPDATA:-}" ] && [ "${#LOCALAPPDATA}" -le 503 ]; then
  root=$LOCALAPPDATA
elif [ -n "${XDG_DATA_HOME:-}" ] && [ "${XDG_DATA_HOME#/}" != "$XDG_DATA_HOME" ]; then
  root=$XDG_DATA_HOME
elif [ -n "${HOME:-}" ] && [ "${HOME#/}" != "$HOME" ]; then
  root=$HOME/.local/share
else
  fail "no per-user data folder (HOME is not set)"
fi
records="$root/VEMOBox/$SITE"
record="$records/install.path"

if [ -z "$dir" ] && [ -f "$record" ]; then
  IFS= read -r dir < "$record" || dir=''
  case "$dir" in /*) ;; *) dir='' ;; esac
fi
[ -n "$dir" ] || dir="$records/box"
dir=${dir%/}
if [ "$uninstall" = 1 ]; then
  uninstall_box "$dir" "$purge" "$root"
  say "uninstalled"
  exit 0
fi
# The program goes into a folder of setup's own: one that does not exist,
# is empty, or holds setup's mark for this site. Any other folder (one the
# player keeps files in) gets the program in a sub-folder named after the
# site, so that an update or uninstall never touches the player's files.
if ! folder_for_setup "$dir"; then
  dir="$dir/$SITE"
  folder_for_setup "$dir" ||
    fail "$dir holds files that setup did not install; choose an empty folder"
fi
say "installing version $VERSION into $dir"

parent=$(dirname -- "$dir")
mkdir -p -- "$parent" || fail "cannot create $parent"
# The new version is unpacked, and the old one moved aside, inside a folder
# made fresh beside the program folder (same file system, so the moves are
# renames), under a name nobody can make beforehand.
work=$(mktemp -d -- "$parent/.$(basename -- "$dir").setup.XXXXXXXX") ||
  fail "cannot create a folder in $parent"
stage="$work/new"
old="$work/old"
trap 'rm -rf -- "$work"' EXIT
mkdir -- "$stage" || fail "cannot create $stage"

# Unpack next to the target; the archive's own checks catch a damaged file.
tail -c +"$((PAYLOAD_OFFSET + 1))" -- "$0" | tar -xzf - -C "$stage" ||
  fail "the installer is damaged"
[ -x "$stage/di_rar" ] || fail "the installer carries no program"
printf '%s\n' "$SITE" > "$stage/$INSTALL_MARK" ||
  fail "cannot write into $stage"
write_installed_list "$stage" "$dir" || fail "cannot write into $stage"

# Swap the folders, then carry over what the program made for itself
# (profiles, caches, logs): everything the new version does not bring.
if [ -e "$dir" ]; then
  mv -- "$dir" "$old" || fail "cannot move the old version aside (is it in use?)"
  if ! mv -- "$stage" "$dir"; then
    if ! mv -- "$old" "$dir"; then
      trap - EXIT
      fail "cannot put the new version in place; the old one is in $old"
    fi
    fail "cannot put the new version in place"
  fi
  for entry in "$old"/* "$old"/.[!.]* "$old"/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=$(basename -- "$entry")
    [ -e "$dir/$name" ] || [ -L "$dir/$name" ] || mv -- "$entry" "$dir/$name"
  done
else
  mv -- "$stage" "$dir" || fail "cannot put the new version in place"
fi
rm -rf -- "$work"
trap - EXIT

mkdir -p -- "$records" &&
  printf '%s\n' "$dir" > "$record.tmp.$$" &&
  mv -- "$record.tmp.$$" "$record" || fail "cannot record the install folder"
install_launcher "$dir" || say "the applications menu entry could not be written"
say "installed"

if [ "$launch" = 1 ]; then
  # The box starts in its own session, without the hand-over's variables.
  (cd -- "$dir" && env -u UPD_PID -u UPD_SETUP -u UPD_PENDING -u UPD_DOWNLOAD \
     -u UPD_RUN setsid "$dir/di_rar" </dev/null >/dev/null 2>&1 &)
fi
exit 0
}
