#!/usr/bin/env bash
# Listing installed applications: `brimlock invoke list_apps` on 200 macOS-style bundles (the
# macOS backend, with a `defaults` that answers like the real one after DEFAULTS_MS
# milliseconds) against the sequential loop a user would write: `du -s` of each bundle and two
# `defaults read` runs, one after the other. Wall time (median of RUNS, warm caches) and peak
# memory; ratios below 1 mean Brimlock is faster.
#
#   bench/apps.sh [bundles] [files-per-bundle]   (default: 200 bundles of 300 files)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${BRIMLOCK_BIN:-$root/build/bin/brimlock}"
runs="${RUNS:-3}"
bundles="${1:-200}"
files="${2:-300}"
delay_ms="${DEFAULTS_MS:-40}"
[ -x "$bin" ] || "$root/scripts/build.sh"
source "$root/bench/lib.sh"
install_missing /usr/bin/time:time bc:bc

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" BRIMLOCK_PLATFORM=macos
mkdir -p "$work/bin" "$HOME/Applications"
delay=$(printf '0.%03d' "$delay_ms")
cat >"$work/bin/defaults" <<SH
#!/bin/sh
sleep $delay
v=\$(sed -n "s/^\$3=//p" "\$2")
[ -n "\$v" ] || exit 1
printf '%s\n' "\$v"
SH
chmod +x "$work/bin/defaults"
export PATH="$work/bin:$PATH"

for ((b = 0; b < bundles; b++)); do
  app="$HOME/Applications/App$b.app/Contents"
  mkdir -p "$app/Resources"
  printf 'CFBundleIdentifier=com.bench.app%d\nCFBundleShortVersionString=1.%d\n' "$b" "$b" >"$app/Info.plist"
  for ((f = 0; f < files; f++)); do printf "%*s" $((f * 37 % 9000)) "" >"$app/Resources/f$f"; done
done
echo "fixture: $bundles bundles of $files files, defaults answering in $delay_ms ms"

sequential() {
  for app in "$HOME"/Applications/*.app; do
    du -s --apparent-size -B1 "$app" >/dev/null
    defaults read "$app/Contents/Info.plist" CFBundleIdentifier >/dev/null || true
    defaults read "$app/Contents/Info.plist" CFBundleShortVersionString >/dev/null || true
  done
}
export -f sequential

timed() {
  /usr/bin/time -o "$work/time.out" -f '%e %M' "$@" >/dev/null 2>&1
  tail -n 1 "$work/time.out"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

count=$("$bin" invoke list_apps | grep -o '"bundle_id":"com.bench' | wc -l)
[ "$count" -eq "$bundles" ] || { echo "brimlock listed $count of $bundles bundles with their identifier" >&2; exit 1; }

b_t=() b_m=() s_t=()
for ((i = 0; i < runs; i++)); do
  read -r t m < <(timed "$bin" invoke list_apps)
  b_t+=("$t") b_m+=("$m")
  read -r t m < <(timed bash -c sequential)
  s_t+=("$t")
done
bt=$(printf '%s\n' "${b_t[@]}" | median) st=$(printf '%s\n' "${s_t[@]}" | median)
bm=$(printf '%s\n' "${b_m[@]}" | median)
printf 'list_apps: brimlock %.2f s, sequential du + defaults %.2f s, ratio %.2f\n' "$bt" "$st" "$(echo "$bt / $st" | bc -l)"
printf 'peak memory: brimlock %.1f MiB\n' "$(echo "$bm / 1024" | bc -l)"
