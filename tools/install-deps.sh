#!/bin/sh
# Installs every Debian package the product, its tests and its demo need.
# Idempotent: installs only what is missing; refreshes the package lists only then.
set -eu

product="libwebkit2gtk-4.1-dev libgtk-3-dev libnotify-dev libcurl4-openssl-dev
nlohmann-json3-dev libsodium-dev libarchive-dev libidn2-dev pkg-config cmake g++ make dpkg-dev"
tests="libgtest-dev libgmock-dev libcpp-httplib-dev minisign openssl xvfb xdotool
x11-utils dbus dbus-x11 desktop-file-utils xdg-utils python3 python3-dbus
python3-gi util-linux imagemagick libglib2.0-bin"

missing=""
for pkg in $product $tests ${TARNEL_EXTRA_PACKAGES:-}; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" \
        || missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing
