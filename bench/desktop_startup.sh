#!/usr/bin/env bash
# Start-up time of the desktop application: from the process's start to the first contentful paint of its page
# with the root component's content, as the page's own clock reports it (TARN_STARTUP_PROBE=1 makes the launcher
# print that time and close). One warm-up run fills the disk cache; the next runs are measured.
#
#   bench/desktop_startup.sh [path/to/vela-desktop] [runs]
# Without DISPLAY it runs itself under xvfb-run. Build the binary first (scripts/run builds build/release).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
binary=${1:-$root/build/release/binary/vela-desktop/vela-desktop}
runs=${2:-10}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a "$0" "$binary" "$runs"
fi
[ -x "$binary" ] || { echo "desktop_startup: no executable at $binary" >&2; exit 1; }
cd "$root"

# Prints the milliseconds from the exec of the binary to its first paint.
measure() {
    local output
    output=$(TARN_STARTUP_PROBE=1 bash -c 'echo "start: ${EPOCHREALTIME/./}"; exec "$0"' "$binary" 2>/dev/null)
    local start paint
    start=$(sed -n 's/^start: \([0-9]*\)$/\1/p' <<<"$output")
    paint=$(sed -n 's/^first paint: \([0-9.]*\) ms since the epoch$/\1/p' <<<"$output")
    if [ -z "$start" ] || [ -z "$paint" ]; then
        echo "desktop_startup: the run reported no first paint" >&2
        return 1
    fi
    awk -v start="$start" -v paint="$paint" 'BEGIN { printf "%.1f\n", paint - start / 1000 }'
}

measure >/dev/null
results=()
for ((run = 1; run <= runs; run++)); do
    results+=("$(measure)")
done
printf '%s\n' "${results[@]}" | sort -n | awk '
    { value[NR] = $1; sum += $1 }
    END {
        median = NR % 2 ? value[(NR + 1) / 2] : (value[NR / 2] + value[NR / 2 + 1]) / 2
        printf "desktop start-up to first paint over %d runs: median %.1f ms, min %.1f ms, max %.1f ms, mean %.1f ms\n",
            NR, median, value[1], value[NR], sum / NR
    }'
