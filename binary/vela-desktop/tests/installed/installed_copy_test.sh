#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix elsewhere, and runs the installed cell check there
# from an unrelated working folder with no variable pointing anywhere and, where a private mount namespace can be
# made, with the checkout and the build folder hidden under empty folders: it must find its resources in the moved
# prefix and run an SQL, a JavaScript and a Typst cell.
# Usage: installed_copy_test.sh <cmake> <source folder> <build folder>
set -euo pipefail

cmake_command=$1
source_dir=$2
build_dir=$3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vela-install-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

"$cmake_command" --install "$build_dir" --prefix "$scratch/staged" --strip >/dev/null
"$cmake_command" --install "$build_dir" --prefix "$scratch/staged" --component cell-check --strip >/dev/null
mv "$scratch/staged" "$scratch/moved"
mkdir "$scratch/elsewhere"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for file in bin/vela-desktop bin/vela-cell-check share/vela/bin/vela-javascript-helper \
    share/vela/config/config.prod.toml share/vela/platform/typst/helper/typst-helper.mjs \
    share/vela/third_party/npm/node_modules/bulma/css/bulma.min.css \
    share/vela/third_party/npm/node_modules/@duckdb/node-bindings-linux-x64/libduckdb.so; do
    [[ -e "$scratch/moved/$file" ]] || fail "the install lacks $file"
done

run_check=(env -u VELA_RESOURCE_DIR -u TARN_MANIFEST_DIR -u NODE_PATH "$scratch/moved/bin/vela-cell-check")
if unshare --mount --map-root-user true 2>/dev/null; then
    echo "the checkout and the build folder are hidden from the installed copy"
    output=$(cd "$scratch/elsewhere" && unshare --mount --map-root-user bash -c \
        'mount -t tmpfs none "$1" && mount -t tmpfs none "$2" && shift 2 && exec "$@"' hide \
        "$build_dir" "$source_dir" "${run_check[@]}" 2>&1) || fail "the installed cell check failed: $output"
else
    echo "no private mount namespace here: the checkout stays readable, only unnamed"
    output=$(cd "$scratch/elsewhere" && "${run_check[@]}" 2>&1) || fail "the installed cell check failed: $output"
fi
echo "$output"

expect_line() {
    grep -qxF -- "$1" <<<"$output" || fail "expected the line \"$1\""
}
expect_line "resources: $scratch/moved/share/vela"
grep -q '^sql: .*42' <<<"$output" || fail "the SQL cell did not answer 42"
expect_line "javascript: 42"
expect_line "typst: svg"
