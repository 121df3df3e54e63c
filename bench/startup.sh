#!/usr/bin/env bash
# Start-up cost of the doors that never open a window: `brimlock invoke get_config` from start
# to exit and its peak resident memory, beside the same figures for `du -s` of an empty folder,
# the smallest peer a user would run instead. The window lives in a module that only the window
# door loads, so these doors should cost about what a small tool does. Times are hyperfine's
# median of many warm runs, each program started directly (no shell between, which would add
# its own start-up to runs this short); peak memory is the largest of five runs under
# /usr/bin/time.
#
#   bench/startup.sh            (RUNS=200 by default)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${BRIMLOCK_BIN:-$root/build/bin/brimlock}"
runs="${RUNS:-200}"
[ -x "$bin" ] || "$root/scripts/build.sh"
source "$root/bench/lib.sh"
install_missing hyperfine:hyperfine /usr/bin/time:time

home="$(mktemp -d)"
json="$(mktemp)"
trap 'rm -rf "$home" "$json"' EXIT

# Peak resident set in MiB (the largest of five runs).
peak_mib() {
  local i kib max=0
  for ((i = 0; i < 5; i++)); do
    kib=$(/usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1)
    [ "$kib" -gt "$max" ] && max=$kib
  done
  awk -v k="$max" 'BEGIN {printf "%.1f", k/1024}'
}

export HOME="$home"
hyperfine -N --warmup 10 --runs "$runs" --export-json "$json" \
  -n brimlock "$bin invoke get_config" -n du "du -s $home" >&2
read -r b_ms d_ms < <(python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"{r['brimlock'] * 1000:.1f} {r['du'] * 1000:.1f}")
PY
)
b_mib=$(peak_mib "$bin" invoke get_config)
d_mib=$(peak_mib du -s "$home")
maps=$(ldd "$bin" | grep -cE 'gtk|webkit|ayatana' || true)

printf 'invoke get_config   %6s ms   %6s MiB peak   (targets: <= 40 ms, <= 15 MiB)\n' "$b_ms" "$b_mib"
printf 'du -s (empty)       %6s ms   %6s MiB peak\n' "$d_ms" "$d_mib"
awk -v a="$b_ms" -v b="$d_ms" 'BEGIN {printf "ratio brimlock/du   %6.2f\n", a/b}'
printf 'window libraries linked into the executable: %s\n' "$maps"
