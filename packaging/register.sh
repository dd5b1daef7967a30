#!/bin/sh
# Makes this bundle's tarnel the current user's handler of tarnel: links, by writing
# its desktop entry under the user's data folder. unregister.sh undoes it.
set -eu

bundle=$(cd "$(dirname "$0")" && pwd -P)
case $bundle in
*'
'*) echo "register.sh: the bundle path holds a line break" >&2; exit 1 ;;
esac
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
entry="$applications/tarnel.desktop"

# Desktop Entry quoting, only where a reserved character needs it (simple launchers,
# xdg-open among them, take the Exec line's first word as it stands): inside a quoted
# Exec argument \ " ` $ take a backslash and % doubles; then the string value itself
# escapes every backslash once more.
exec_path=$(printf '%s' "$bundle/tarnel" | sed -e 's/%/%%/g')
case $bundle in
*[[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`]*)
    exec_path=$(printf '%s' "$bundle/tarnel" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')
    exec_path="\"$exec_path\""
    ;;
esac
icon_path=$(printf '%s' "$bundle/icons/128x128.png" | sed -e 's/\\/\\\\/g')

mkdir -p "$applications"
TARNEL_EXEC="$exec_path %u" TARNEL_ICON="$icon_path" awk '
    /^Exec=/ { print "Exec=" ENVIRON["TARNEL_EXEC"]; next }
    /^Icon=/ { print "Icon=" ENVIRON["TARNEL_ICON"]; next }
    { print }
' "$bundle/tarnel.desktop" >"$entry.new"
mv -f "$entry.new" "$entry"

if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$applications" || true
fi
xdg-mime default tarnel.desktop x-scheme-handler/tarnel
