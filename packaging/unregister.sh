#!/bin/sh
# Undoes register.sh: removes the user's tarnel desktop entry and its default-handler
# association for tarnel: links.
set -eu

applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
rm -f "$applications/tarnel.desktop"
if command -v update-desktop-database >/dev/null 2>&1 && [ -d "$applications" ]; then
    update-desktop-database "$applications" || true
fi

for list in "${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list" "$applications/mimeapps.list"; do
    [ -f "$list" ] || continue
    sed -e '/^x-scheme-handler\/tarnel=tarnel\.desktop;\{0,1\}$/d' "$list" >"$list.new"
    mv -f "$list.new" "$list"
done
