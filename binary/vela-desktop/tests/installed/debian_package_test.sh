#!/usr/bin/env bash
# Builds the Debian package of the build folder with CPack, checks its control data (the run-time dependencies of
# scripts/apt-packages.txt) and its contents (the binary, share/vela, the desktop entry and icon, all below /usr),
# unpacks it into a temporary root with dpkg-deb -x and starts the unpacked window there as another user, from the
# unpacked tree made read-only, as the installed-copy test does.
# Usage: debian_package_test.sh <cpack> <source folder> <build folder>
set -euo pipefail

cpack_command=$1
source_dir=$2
build_dir=$3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vela-package-test.XXXXXX")
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/run_as_user.sh"

(cd "$scratch" && "$cpack_command" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/package" >/dev/null) ||
    fail "cpack could not make the package"
shopt -s nullglob
packages=("$scratch"/package/vela_*.deb)
[ "${#packages[@]}" -eq 1 ] || fail "expected one vela_*.deb, found ${#packages[@]}"
package=${packages[0]}
echo "package: $(basename "$package")"

[ "$(dpkg-deb -f "$package" Package)" = vela ] || fail "the package is not named vela"
depends=$(dpkg-deb -f "$package" Depends)
for wanted in libwebkit2gtk-4.1-0 libgtk-3-0 libsqlite3-0 nodejs; do
    grep -qE "(^|, )$wanted(,|$)" <<<"$depends" || fail "the package does not depend on $wanted: $depends"
done
# Every dependency is a package of the run-time group, and nothing of the build's own tools.
for development in cmake ninja-build clang-16 libgtest-dev; do
    ! grep -qE "(^|, )$development(,|$)" <<<"$depends" || fail "the package depends on the build tool $development"
done

contents=$(dpkg-deb -c "$package")
for file in ./usr/bin/vela-desktop ./usr/share/vela/config/config.prod.toml ./usr/share/vela/bin/vela-javascript-helper \
    ./usr/share/vela/third_party/npm/node_modules/bulma/css/bulma.min.css ./usr/share/applications/vela.desktop \
    ./usr/share/icons/hicolor/scalable/apps/vela.svg; do
    grep -qE " $file\$" <<<"$contents" || fail "the package lacks $file"
done
! grep -q "vela-cell-check" <<<"$contents" || fail "the package holds the test's cell check"

mkdir "$scratch/root"
dpkg-deb -x "$package" "$scratch/root"
grep -qx 'Exec=vela-desktop' "$scratch/root/usr/share/applications/vela.desktop" ||
    fail "the desktop entry does not start vela-desktop"
grep -qF 'data = "$XDG_DATA_HOME/vela"' "$scratch/root/usr/share/vela/config/config.prod.toml" ||
    fail "the packaged configuration keeps the data below /usr"

check_window_for_another_user "$scratch/root/usr" "$scratch"
