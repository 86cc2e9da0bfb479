#!/usr/bin/env bash
# Start-up time and memory of the desktop application, side by side with its anchor: a minimal GTK window with a
# WebKitGTK web view (bench/minimal_webview_window.cpp) showing the same page as the application with the web view
# settings the application starts with. The application's warm-up run writes its page as painted at its first paint
# (TARN_STARTUP_PAGE: the markup and its stylesheets as served), and the anchor loads that document. For the reader,
# the anchor also shows one heading with the application's first stylesheet, as the web view starts by default and
# with the same settings: the floor of the web view's own start. Start-up is the time from the exec of
# the program to the first contentful paint of its page with the content in place, as the page's own clock reports
# it (TARN_STARTUP_PROBE=1 makes the application print that time, and the time it reached each stage of its start,
# which the benchmark lists as medians since the exec). Memory is the proportional set size (PSS) of the
# whole process tree (the program and the web view's processes), read while the page is shown, with the tree's
# resident set (RSS) and anonymous memory beside it: those do not move with what else on the machine maps the same
# libraries at that moment. One warm-up run of each fills the disk cache; the next runs are measured, alternating
# between the two.
#
#   bench/desktop_startup.sh [runs] [path/to/vela-desktop] [path/to/minimal_webview_window]
# Without DISPLAY it runs itself under xvfb-run. Build both first (a Release build with -DVELA_BUILD_BENCHMARKS=ON:
# cmake --build build/bench --target vela-desktop minimal_webview_window).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-10}
binary=${2:-$root/build/bench/binary/vela-desktop/vela-desktop}
anchor=${3:-$root/build/bench/bench/minimal_webview_window}
stylesheet=$root/third_party/npm/node_modules/bulma/css/bulma.min.css
hold_ms=1500

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$runs" "$binary" "$anchor"
fi
for program in "$binary" "$anchor"; do
    [ -x "$program" ] || { echo "desktop_startup: no executable at $program" >&2; exit 1; }
done
cd "$root"

# The process and all its descendants.
tree_of() {
    local pid=$1
    echo "$pid"
    local child
    for child in $(pgrep -P "$pid" || true); do
        tree_of "$child"
    done
}

# The summed PSS, RSS and anonymous memory of the tree, in kB. PSS shares each page among the processes that map it
# at that moment, so it moves with whatever else on the machine maps the same libraries; RSS and anonymous memory
# (the processes' own heaps, stacks and JavaScript heaps) do not.
tree_memory() {
    local pid
    for pid in $(tree_of "$1"); do
        awk '/^Pss:/ { pss = $2 } /^Rss:/ { rss = $2 } /^Anonymous:/ { anon = $2 }
            END { print pss + 0, rss + 0, anon + 0 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo "0 0 0"
    done | awk '{ pss += $1; rss += $2; anon += $3 } END { print pss + 0, rss + 0, anon + 0 }'
}

stages=$(mktemp)
painted=$(mktemp -d)
trap 'rm -f "$stages"; rm -rf "$painted"' EXIT

# Runs one program (the rest of the arguments) and prints "<ms to first paint> <PSS kB> <RSS kB> <anonymous kB>" of
# its tree; with STAGES set, appends
# "<ms since the exec> <stage>" lines of the run to $stages.
measure() {
    local output
    output=$(mktemp)
    local start
    start=${EPOCHREALTIME/./}
    TARN_STARTUP_PROBE=1 TARN_STARTUP_HOLD_MS=$hold_ms "$@" >"$output" 2>/dev/null &
    local pid=$!
    local paint=""
    for _ in $(seq 1 2000); do
        paint=$(sed -n 's/^first paint: \([0-9.]*\) ms since the epoch$/\1/p' "$output")
        [ -n "$paint" ] && break
        sleep 0.01
    done
    if [ -z "$paint" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        rm -f "$output"
        echo "desktop_startup: $1 reported no first paint" >&2
        return 1
    fi
    # The page is shown; its processes settle for a moment before their memory is read.
    sleep 0.7
    local memory
    memory=$(tree_memory "$pid")
    wait "$pid" 2>/dev/null || true
    if [ -n "${STAGES:-}" ]; then
        sed -n 's/^startup stage: \(.*\) \([0-9.]*\) ms since the epoch$/\2 \1/p' "$output" |
            awk -v start="$start" '{ time = $1; $1 = ""; printf "%.1f%s\n", time - start / 1000, $0 }' >>"$stages"
    fi
    rm -f "$output"
    awk -v start="$start" -v paint="$paint" -v memory="$memory" 'BEGIN { printf "%.1f %s\n", paint - start / 1000, memory }'
}

median() {
    sort -n | awk '{ value[NR] = $1 } END { print NR % 2 ? value[(NR + 1) / 2] : (value[NR / 2] + value[NR / 2 + 1]) / 2 }'
}

# The median of one column (1: paint, 2: PSS, 3: RSS, 4: anonymous) of the runs given.
column_median() {
    local column=$1
    shift
    printf '%s\n' "$@" | awk -v column="$column" '{ print $column }' | median
}

# Other work on the machine moves the absolute figures a lot (the ratio far less), so the load is printed with them.
load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)
TARN_STARTUP_PAGE=$painted measure "$binary" >/dev/null
page=$painted/page.html
[ -s "$page" ] || { echo "desktop_startup: $binary wrote no page as painted" >&2; exit 1; }
measure "$anchor" "$page" "$hold_ms" --same-settings >/dev/null
measure "$anchor" "$stylesheet" "$hold_ms" >/dev/null
measure "$anchor" "$stylesheet" "$hold_ms" --same-settings >/dev/null
ours=()
paged=()
theirs=()
same=()
for ((run = 1; run <= runs; run++)); do
    ours+=("$(STAGES=1 measure "$binary")")
    paged+=("$(measure "$anchor" "$page" "$hold_ms" --same-settings)")
    theirs+=("$(measure "$anchor" "$stylesheet" "$hold_ms")")
    same+=("$(measure "$anchor" "$stylesheet" "$hold_ms" --same-settings)")
done

our_paint=$(column_median 1 "${ours[@]}")
our_pss=$(column_median 2 "${ours[@]}")
anchor_paint=$(column_median 1 "${theirs[@]}")
anchor_pss=$(column_median 2 "${theirs[@]}")
same_paint=$(column_median 1 "${same[@]}")
same_pss=$(column_median 2 "${same[@]}")
paged_paint=$(column_median 1 "${paged[@]}")
paged_pss=$(column_median 2 "${paged[@]}")
our_rss=$(column_median 3 "${ours[@]}")
paged_rss=$(column_median 3 "${paged[@]}")
our_anon=$(column_median 4 "${ours[@]}")
paged_anon=$(column_median 4 "${paged[@]}")
load_after=$(cut -d ' ' -f 1-3 /proc/loadavg)
awk -v runs="$runs" -v op="$our_paint" -v ap="$anchor_paint" -v om="$our_pss" -v am="$anchor_pss" \
    -v sp="$same_paint" -v sm="$same_pss" -v pp="$paged_paint" -v pm="$paged_pss" \
    -v orss="$our_rss" -v prss="$paged_rss" -v oanon="$our_anon" -v panon="$paged_anon" 'BEGIN {
    printf "desktop start-up over %d runs each (medians)\n", runs
    printf "  first paint:      vela-desktop %7.1f ms   minimal window, same page and settings %7.1f ms   ratio %.2f\n",
        op, pp, op / pp
    printf "                    one heading: same settings %7.1f ms (ratio %.2f), stock %7.1f ms (ratio %.2f)\n",
        sp, op / sp, ap, op / ap
    printf "  PSS of the tree:  vela-desktop %7.1f MB   minimal window, same page and settings %7.1f MB   ratio %.2f\n",
        om / 1024, pm / 1024, om / pm
    printf "                    one heading: same settings %7.1f MB (ratio %.2f), stock %7.1f MB (ratio %.2f)\n",
        sm / 1024, om / sm, am / 1024, om / am
    printf "  RSS of the tree:  vela-desktop %7.1f MB   minimal window, same page and settings %7.1f MB   ratio %.2f\n",
        orss / 1024, prss / 1024, orss / prss
    printf "  anonymous memory: vela-desktop %7.1f MB   minimal window, same page and settings %7.1f MB   ratio %.2f\n",
        oanon / 1024, panon / 1024, oanon / panon
}'
echo "  stages of vela-desktop's start (medians, ms since the exec):"
awk '{ time = $1; $1 = ""; sub(/^ /, ""); print $0 "\t" time }' "$stages" | sort -t $'\t' -k1,1 -k2,2n |
    awk -F '\t' '{ times[$1] = times[$1] " " $2; count[$1]++ }
        END { for (stage in times) { n = split(substr(times[stage], 2), t, " ");
                  printf "%.1f\t%s\n", n % 2 ? t[(n + 1) / 2] : (t[n / 2] + t[n / 2 + 1]) / 2, stage } }' |
    sort -n | awk -F '\t' '{ printf "    %-22s %7.1f\n", $2, $1 }'
printf '    %-22s %7.1f\n' "first paint" "$our_paint"
echo "  load average (1, 5, 15 min): $load_before before, $load_after after"
