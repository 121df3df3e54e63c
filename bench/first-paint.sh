#!/usr/bin/env bash
# First paint: how soon a user sees the app.
#  - Browser (`brimlock serve` + Debian's Chromium): navigation start to the Dashboard heading
#    being visible, on a fresh profile (cold) and on a reload (warm); median of RUNS. Targets:
#    <= 1000 ms cold, <= 300 ms warm. With LOAD=1 two busy loops keep both cores occupied, as
#    a build running beside it would.
#  - Window (GTK + WebKitGTK under Xvfb): process start to the first frame in the app's dark
#    colour, and to the first frame that shows the drawn Dashboard; median of RUNS. Target:
#    <= 1500 ms to the first dark frame.
#
#   bench/first-paint.sh            (RUNS=5, LOAD=0)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${BRIMLOCK_BIN:-$root/build/bin/brimlock}"
runs="${RUNS:-5}"
[ -x "$bin" ] || "$root/scripts/build.sh"

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
mkdir -p "$HOME/.brimlock"
printf 'onboarding_completed = true\n' >"$HOME/.brimlock/config.toml"

if [ "${LOAD:-0}" = 1 ]; then
  for _ in 1 2; do (while :; do :; done) & pids+=($!); done
fi

# ---- browser ---------------------------------------------------------------------------------
"$bin" serve --no-open >"$work/serve.log" 2>&1 &
pids+=($!)
url=""
for _ in $(seq 100); do
  url=$(grep -o 'http://127.0.0.1:[0-9]*/#token=[0-9a-f]*' "$work/serve.log" || true)
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { cat "$work/serve.log" >&2; exit 1; }
browser=$(node "$root/bench/first-paint.mjs" "$url" "$runs")
echo "browser: $browser (targets: cold <= 1000 ms, warm <= 300 ms)"

# ---- window ----------------------------------------------------------------------------------
n=93
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n" WEBKIT_DISABLE_COMPOSITING_MODE=1
unset WAYLAND_DISPLAY

# The colour of one pixel of the screen (inside the content area of a 1200x800 window).
pixel() { import -window root -crop 1x1+700+500 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }
dark=() drawn=()
for ((r = 0; r < runs; r++)); do
  start=$(date +%s%N)
  "$bin" >"$work/app.log" 2>&1 &
  app=$!
  first_dark="" first_drawn=""
  for _ in $(seq 400); do
    now=$(( ($(date +%s%N) - start) / 1000000 ))
    colour=$(pixel || true)
    if [ -z "$first_dark" ] && [ "$colour" = "#0D0F14" ]; then first_dark=$now; fi
    # The drawn Dashboard: the sidebar's own colour at its place.
    side=$(import -window root -crop 1x1+120+700 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1 || true)
    if [ -n "$first_dark" ] && [ "$side" = "#11141B" ]; then first_drawn=$now; break; fi
    [ $now -gt 20000 ] && break
  done
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  dark+=("${first_dark:-99999}")
  drawn+=("${first_drawn:-99999}")
  sleep 0.5
done
med() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "window: first dark frame $(med "${dark[@]}") ms, Dashboard drawn $(med "${drawn[@]}") ms (median of $runs; target: dark <= 1500 ms)"
