#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix elsewhere, and runs the installed cell check there
# from an unrelated working folder with no variable pointing anywhere and, where a private mount namespace can be
# made, with the checkout and the build folder hidden under empty folders: it must find its resources in the moved
# prefix and run an SQL, a JavaScript and a Typst cell. Then the installed window starts as another user from the
# prefix made read-only, and must open and keep what it writes below that user's home.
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

# A sanitised build reads its suppression files from the checkout, which the check below hides: each one named in
# the sanitisers' options is read from a copy instead.
for variable in LSAN_OPTIONS UBSAN_OPTIONS; do
    options=${!variable:-}
    [[ $options =~ (^|:)suppressions=([^:]+) ]] || continue
    named=${BASH_REMATCH[2]}
    [[ -r $named ]] || continue
    copy="$scratch/${variable,,}-suppressions.txt"
    cp "$named" "$copy"
    export "$variable=${options/suppressions=$named/suppressions=$copy}"
done

source "$(dirname "${BASH_SOURCE[0]}")/run_as_user.sh"

for file in bin/vela-desktop bin/vela-cell-check share/vela/bin/vela-javascript-helper \
    share/applications/vela.desktop share/icons/hicolor/scalable/apps/vela.svg \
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

# The installed configuration names the user's folder for the data; the checkout's keeps data/.
for env in dev prod; do
    grep -qF 'data = "$XDG_DATA_HOME/vela"' "$scratch/moved/share/vela/config/config.$env.toml" ||
        fail "the installed config.$env.toml keeps the data below the prefix"
    grep -qF 'database = "$XDG_DATA_HOME/vela/vela.db"' "$scratch/moved/share/vela/config/config.$env.toml" ||
        fail "the installed config.$env.toml keeps the database below the prefix"
done
grep -qF 'database = "data/vela.db"' "$source_dir/config/config.prod.toml" || fail "the checkout's configuration changed"

check_window_for_another_user "$scratch/moved" "$scratch"
