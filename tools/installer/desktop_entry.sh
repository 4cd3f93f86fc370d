# SPDX-License-Identifier: MIT
# Desktop integration of setup.exe, inlined into it by make_installer.sh: the
# launcher entry in the user's applications menu with the box's icons, the
# uninstaller kept in the program folder, and their removal.
#
# Uses SITE and CODE (file-name safe: they alone name the files written) and
# NAME_BYTES, the site's display name as decimal byte values joined by dots
# (it only ever becomes the text of Name= lines).

# $XDG_DATA_HOME / $XDG_CONFIG_HOME when absolute, else under $HOME.
desktop_data_home() {
  case "${XDG_DATA_HOME:-}" in /*) printf '%s' "$XDG_DATA_HOME"; return 0 ;; esac
  case "${HOME:-}" in /*) printf '%s' "$HOME/.local/share"; return 0 ;; esac
  return 1
}
desktop_config_home() {
  case "${XDG_CONFIG_HOME:-}" in /*) printf '%s' "$XDG_CONFIG_HOME"; return 0 ;; esac
  case "${HOME:-}" in /*) printf '%s' "$HOME/.config"; return 0 ;; esac
  return 1
}

LAUNCHER_ID="vemobox-$SITE"
INSTALL_MARK=".installed-by-setup"
# The paths setup installed in the program folder, one a line, relative to
# it; written at each install and update, read by the uninstaller.
INSTALLED_LIST=".installed-files"
# What the program writes into its own folder while it runs: removed with it.
RUN_FILES="box.log box.log.1 cef.log cef.log.1 crashlogs profiles cache"

# True when the folder $1 is setup's for this site: a real folder (not a
# link) holding setup's mark with this site's name.
setup_owns() {
  [ -d "$1" ] && [ ! -L "$1" ] && [ -f "$1/$INSTALL_MARK" ] &&
    [ ! -L "$1/$INSTALL_MARK" ] && [ "$(cat -- "$1/$INSTALL_MARK")" = "$SITE" ]
}

# True when setup may install into the folder $1: it does not exist yet, is
# an empty folder, or is setup's for this site.
folder_for_setup() {
  if [ ! -e "$1" ] && [ ! -L "$1" ]; then return 0; fi
  [ -d "$1" ] && [ ! -L "$1" ] || return 1
  setup_owns "$1" && return 0
  for held in "$1"/* "$1"/.[!.]* "$1"/..?*; do
    [ -e "$held" ] || [ -L "$held" ] && return 1
  done
  return 0
}

# Writes the list of installed paths into the unpacked folder $1, which is to
# replace the program folder $2: everything unpacked, setup's own files, and
# what the list of the version it replaces named (an update carries over what
# the new version does not bring). The list is made beside $1, in setup's
# private folder, and then moved in.
write_installed_list() {
  {
    (cd -- "$1" && find . -mindepth 1 -print) | sed 's|^\./||'
    printf '%s\n' "$INSTALL_MARK" "$INSTALLED_LIST" uninstall
    if setup_owns "$2" && [ -f "$2/$INSTALLED_LIST" ] &&
       [ ! -L "$2/$INSTALLED_LIST" ]; then
      cat -- "$2/$INSTALLED_LIST"
    fi
  } | LC_ALL=C sort -u > "$1.list" && mv -f -- "$1.list" "$1/$INSTALLED_LIST"
}

# Removes from the program folder $1 what setup installed (its list) and what
# the program wrote for itself; then the folder, or, when anything else is
# left in it, one line naming what was kept. Only what is really inside the
# folder is looked at (find follows no links); names with a line break are
# never setup's and are skipped whole.
remove_installed() {
  nl='
'
  (cd -- "$1" && find . -mindepth 1 \( -name "*$nl*" -prune \) -o -print) |
    awk -v run="$RUN_FILES" '
      BEGIN { n = split(run, r, " "); for (i = 1; i <= n; i++) own[r[i]] = 1 }
      FILENAME == ARGV[1] { listed[$0] = 1; next }
      {
        path = substr($0, 3); top = path; sub(/\/.*/, "", top)
        if ((path in listed) || (top in own)) print path
      }' "$1/$INSTALLED_LIST" - |
    LC_ALL=C sort -r |
    while IFS= read -r path; do
      # Sorted backwards, what a folder holds comes before the folder.
      if [ -d "$1/$path" ] && [ ! -L "$1/$path" ]; then
        rmdir -- "$1/$path" 2>/dev/null
      else
        rm -f -- "$1/$path"
      fi
    done
  if rmdir -- "$1" 2>/dev/null; then
    say "removed $1"
  elif [ -d "$1" ]; then
    say "kept $1 with what setup did not install: $(ls -A -- "$1" |
      tr '\n' '/' | sed -e 's|/$||' -e 's|/|, |g')"
  fi
}

# The display name: its bytes back, control characters as spaces, the
# backslash escaped as a desktop entry's string values want it.
desktop_name() {
  text=''
  for b in $(printf '%s' "$NAME_BYTES" | tr '.' ' '); do
    case "$b" in *[!0-9]*) continue ;; esac
    [ "$b" -ge 1 ] && [ "$b" -le 255 ] || continue
    text="$text$(printf '\\%03o' "$b")"
  done
  text=$(printf "$text" | tr '\001-\037\177' ' ' | sed 's/\\/\\\\/g')
  [ -n "$text" ] || text=$SITE
  printf '%s' "$text"
}

# An Exec argument: quoted, with ", `, $ and \ escaped inside the quotes and
# % doubled, then the string-value escape of the backslash on top.
desktop_exec_arg() {
  printf '"%s"' "$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g')" |
    sed 's/\\/\\\\/g'
}

# Writes the launcher, its icons and the uninstaller for the folder $1.
install_launcher() {
  dir=$1
  data=$(desktop_data_home) || { say "no applications menu entry (HOME is not set)"; return 0; }
  case "$dir" in
    *[$(printf '\001-\037\177')]*)
      say "no applications menu entry for a folder name with control characters"
      return 0 ;;
  esac
  # The uninstaller: this script without the program it carries.
  head -c "$PAYLOAD_OFFSET" -- "$0" > "$dir/uninstall.tmp.$$" &&
    chmod 0755 "$dir/uninstall.tmp.$$" &&
    mv -f -- "$dir/uninstall.tmp.$$" "$dir/uninstall" ||
    { rm -f -- "$dir/uninstall.tmp.$$"; return 1; }

  for icon in "$dir"/icons/hicolor/*/apps/vemobox.png "$dir"/icons/hicolor/scalable/apps/vemobox.svg; do
    [ -f "$icon" ] || continue
    size=$(basename -- "$(dirname -- "$(dirname -- "$icon")")")
    case "$size" in scalable|[0-9]*x[0-9]*) ;; *) continue ;; esac
    mkdir -p -- "$data/icons/hicolor/$size/apps" &&
      cp -f -- "$icon" "$data/icons/hicolor/$size/apps/$LAUNCHER_ID.${icon##*.}" || return 1
  done

  name=$(desktop_name)
  exe=$(desktop_exec_arg "$dir/di_rar")
  uninstaller=$(desktop_exec_arg "$dir/uninstall")
  path=$(printf '%s' "$dir" | sed 's/\\/\\\\/g')
  mkdir -p -- "$data/applications" || return 1
  entry="$data/applications/$LAUNCHER_ID.desktop"
  cat > "$entry.tmp.$$" <<ENTRY || return 1
[Desktop Entry]
Type=Application
Version=1.0
Name=$name
Exec=$exe
Path=$path
Icon=$LAUNCHER_ID
Terminal=false
Categories=Game;
Actions=uninstall;

[Desktop Action uninstall]
Name=卸载 $name
Exec=$uninstaller /UNINSTALL
ENTRY
  mv -f -- "$entry.tmp.$$" "$entry" || { rm -f -- "$entry.tmp.$$"; return 1; }
  command -v update-desktop-database >/dev/null 2>&1 &&
    update-desktop-database -q "$data/applications" >/dev/null 2>&1
  return 0
}

# Removes the launcher, its icons and the autostart entry; then, from the
# program folder $1 when setup put it there (it holds setup's mark for this
# site and its list of installed paths), what setup and the program put
# there. With purge, also the player's data folder, setup's records and the
# update files.
uninstall_box() {
  dir=$1 purge=$2 root=$3
  if data=$(desktop_data_home); then
    rm -f -- "$data/applications/$LAUNCHER_ID.desktop"
    for icon in "$data"/icons/hicolor/*/apps/"$LAUNCHER_ID".png \
                "$data"/icons/hicolor/*/apps/"$LAUNCHER_ID".svg; do
      [ -f "$icon" ] && rm -f -- "$icon"
    done
    command -v update-desktop-database >/dev/null 2>&1 &&
      update-desktop-database -q "$data/applications" >/dev/null 2>&1
  fi
  if config=$(desktop_config_home); then
    rm -f -- "$config/autostart/VemoBox_$CODE.desktop"
  fi
  if setup_owns "$dir" && [ -f "$dir/$INSTALLED_LIST" ] &&
     [ ! -L "$dir/$INSTALLED_LIST" ]; then
    remove_installed "$dir"
  elif setup_owns "$dir"; then
    say "left $dir alone: it holds no list of the files setup installed"
  elif [ -e "$dir" ] || [ -L "$dir" ]; then
    say "left $dir alone: setup did not install it"
  fi
  rm -f -- "$root/VEMOBox/$SITE/install.path"
  if [ "$purge" = 1 ]; then
    rm -rf -- "$root/VEMOBox/$CODE" "$root/VEMOBox/$SITE" "$root/VEMOBox/update/$SITE"
    say "removed the player's data"
  fi
  # Folders left empty go too.
  rmdir -- "$root/VEMOBox/$SITE" "$root/VEMOBox/update" "$root/VEMOBox" 2>/dev/null
  return 0
}
