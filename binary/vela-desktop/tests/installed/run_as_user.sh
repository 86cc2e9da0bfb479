# Shared by the installed-copy tests (sourced, not run): starts an installed copy's window as a user other than the
# one who installed it, from a prefix nobody may write, and checks that the window opens and that the copy writes only
# below that user's home folder.
# Usage: check_window_for_another_user <prefix> <scratch folder>

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

check_window_for_another_user() {
    local prefix=$1 scratch=$2
    local user_name=nobody group_name=nogroup
    local home="$scratch/home-of-user"
    local -a as_user=()
    mkdir -p "$home"
    chmod 755 "$scratch"
    if [ "$(id -u)" -eq 0 ] && id "$user_name" >/dev/null 2>&1; then
        chown "$user_name:$group_name" "$home"
        as_user=(setpriv --reuid="$user_name" --regid="$group_name" --clear-groups)
        echo "the installed copy runs as $user_name"
    else
        echo "not root: the installed copy runs as $(id -un), the prefix still read-only"
    fi
    chmod -R a-w "$prefix"

    # A display of its own that any local user may draw on.
    local display_file="$scratch/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    local xvfb=$!
    local waited=0
    while [ ! -s "$display_file" ] && [ $waited -lt 100 ]; do sleep 0.1; waited=$((waited + 1)); done
    [ -s "$display_file" ] || fail "no virtual display started"
    local display=":$(head -n1 "$display_file")"

    local marker="$scratch/started"
    touch "$marker"
    sleep 1
    (cd "$home" && exec "${as_user[@]}" env -i HOME="$home" USER="$user_name" PATH=/usr/bin:/bin DISPLAY="$display" \
        NO_AT_BRIDGE=1 "$prefix/bin/vela-desktop" >"$scratch/window.log" 2>&1) &
    local app=$!

    local shown=""
    for _ in $(seq 1 120); do
        if ! kill -0 "$app" 2>/dev/null; then
            break
        fi
        if DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -q '"Vela'; then
            shown=yes
            break
        fi
        sleep 0.5
    done
    # The window is up; give the page a moment to write its first records.
    [ -n "$shown" ] && sleep 3
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    chmod -R u+w "$prefix"

    if [ -z "$shown" ]; then
        cat "$scratch/window.log" >&2
        fail "the installed copy showed no window"
    fi
    echo "the installed copy opened its window"

    local data="$home/.local/share/vela"
    for file in app.ini vela.db; do
        [ -e "$data/$file" ] || fail "the installed copy kept no $file in $data"
    done
    # Nothing new outside the user's home: not in the prefix, not beside it.
    local outside
    outside=$(find "$scratch" -newer "$marker" ! -path "$home" ! -path "$home/*" ! -path "$scratch/window.log" \
        ! -path "$scratch/display" ! -path "$scratch" -print)
    [ -z "$outside" ] || fail "the installed copy wrote outside the user's home: $outside"
    echo "the installed copy wrote only below $home"
}
