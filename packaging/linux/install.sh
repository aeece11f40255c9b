#!/bin/sh
# Puts ZELK Wallet in the desktop's menu for this user, as the program in this folder:
#   ./install.sh --user        the desktop entry and the icons, under ~/.local/share
#   ./install.sh --uninstall   takes them away again
# The program itself stays where it was unpacked: after moving the folder, run
# ./install.sh --user again. Nothing needs root, and nothing outside those files changes.
set -eu
id=org.example.zelk_wallet
data=${XDG_DATA_HOME:-${HOME:?}/.local/share}
here=$(cd "$(dirname "$0")" && pwd -P)
icons="16x16 24x24 32x32 48x48 64x64 128x128 256x256"

refresh() {  # the menu's and the icon theme's caches, where the desktop keeps them
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$data/applications" 2>/dev/null || true
  fi
  if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "$data/icons/hicolor/index.theme" ]; then
    gtk-update-icon-cache -q -t "$data/icons/hicolor" 2>/dev/null || true
  fi
}

case "${1:-}" in
  --user)
    case "$here" in
      *"
"*) echo "install.sh: the folder's name holds a line break; move it to a plainer name" >&2; exit 1 ;;
    esac
    mkdir -p "$data/applications"
    for size in $icons; do
      install -D -m 644 "$here/share/icons/hicolor/$size/apps/$id.png" "$data/icons/hicolor/$size/apps/$id.png"
    done
    install -D -m 644 "$here/share/icons/hicolor/scalable/apps/$id.svg" "$data/icons/hicolor/scalable/apps/$id.svg"
    # Each Exec names the launcher by its full path, quoted as desktop entries quote an
    # argument (\, $, " and ` escaped, each backslash doubled once more, % doubled), and
    # keeps its options.
    exec_path=$(printf '%s\n' "$here/bin/zelk-launch" | sed -e 's/\\/\\\\\\\\/g' -e 's/[$"`]/\\\\&/g' -e 's/%/%%/g')
    while IFS= read -r line; do
      case "$line" in
        Exec=zelk-launch*) printf 'Exec="%s"%s\n' "$exec_path" "${line#Exec=zelk-launch}" ;;
        *) printf '%s\n' "$line" ;;
      esac
    done <"$here/share/applications/$id.desktop" >"$data/applications/$id.desktop.partial"
    mv "$data/applications/$id.desktop.partial" "$data/applications/$id.desktop"
    refresh
    echo "install.sh: ZELK Wallet is in the menu, as $here/bin/zelk-launch"
    ;;
  --uninstall)
    rm -f "$data/applications/$id.desktop" "$data/icons/hicolor/scalable/apps/$id.svg"
    for size in $icons; do rm -f "$data/icons/hicolor/$size/apps/$id.png"; done
    refresh
    echo "install.sh: ZELK Wallet is out of the menu; this folder is left as it is"
    ;;
  *)
    echo "usage: ./install.sh --user | --uninstall" >&2
    exit 2
    ;;
esac
