#!/usr/bin/env bash
# Times the disk-usage scan (`brimlock invoke scan_usage`, the complete tree in memory and its
# pruned answer) against the disk-usage tools a user would run instead — du -sb, gdu -n (which
# also keeps the whole tree) and ncdu -0 -o /dev/null — and against the floor: a bare
# two-thread getdents64 + fstatat walk (bench/floor-walk.c) that keeps nothing. All warm, in
# one hyperfine run. Prints the ratios, the peak memory of each, and the scan's memory per
# entry above the process's own base (that of `brimlock invoke get_config`).
#
# Then the export file rows: `brimlock usage DIR --export FILE` (the streamed walk, every depth)
# against `ncdu -0 -o FILE DIR`, and reading ncdu's export of the tree back
# (`brimlock invoke import_usage_file`, the Disk Usage screen's path, with its pruned answer)
# against ncdu reading the same file (`ncdu -0 -f FILE -o /dev/null`). Targets: the export at
# most 0.8 of ncdu's time and 30 MiB peak; the import within 0.5 s.
#
#   bench/usage.sh [tree]        (default: the corpus of bench/folder-size.sh's generator, made
#                                 in a temporary folder; the 309k-entry developer tree of
#                                 ../shared/bench/make-corpus.sh is what the figures refer to)
# gdu and ncdu come from Debian's packages (apt install gdu ncdu).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${BRIMLOCK_BIN:-$root/build/bin/brimlock}"

source "$root/bench/lib.sh"
install_missing hyperfine:hyperfine gdu:gdu ncdu:ncdu cc:gcc /usr/bin/time:time
[ -x "$bin" ] || "$root/scripts/build.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="${1:-}"
if [ -z "$tree" ]; then
  tree="$work/tree"
  make_package_tree "$tree" "${ENTRIES:-300000}" 40
fi
cc -O2 -o "$work/floor-walk" "$root/bench/floor-walk.c" -lpthread
entries=$(find "$tree" | wc -l)
echo "tree: $tree, $entries entries" >&2

home="$work/home"
mkdir -p "$home"
export HOME="$home"  # default settings: nothing excluded
scan="$bin invoke scan_usage '{\"path\":\"$tree\",\"onDisk\":true}' >/dev/null"
json="$work/times.json"
hyperfine --warmup 2 --min-runs 10 --export-json "$json" \
  -n brimlock "$scan" \
  -n floor "$work/floor-walk '$tree' >/dev/null" \
  -n "du -sb" "du -sb '$tree' >/dev/null" \
  -n "gdu -n" "gdu -n -p -s '$tree' >/dev/null" \
  -n ncdu "ncdu -0 -o /dev/null '$tree'" >&2

peak() { /usr/bin/time -v sh -c "exec $1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'; }
base=$(peak "$bin invoke get_config")
python3 - "$json" "$entries" "$base" "$(peak "$scan")" "$(peak "du -sb '$tree'")" \
  "$(peak "gdu -n -p -s '$tree'")" "$(peak "ncdu -0 -o /dev/null '$tree'")" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
entries, base = int(sys.argv[2]), int(sys.argv[3])
kib = dict(zip(["brimlock", "du -sb", "gdu -n", "ncdu"], map(int, sys.argv[4:])))
b = r["brimlock"]
print(f"brimlock scan_usage: {b*1000:.0f} ms, peak {kib['brimlock']/1024:.1f} MiB, "
      f"{(kib['brimlock'] - base) * 1024 / entries:.0f} bytes per entry above the base of {base/1024:.1f} MiB")
print(f"  floor (two-thread getdents64 + fstatat): {r['floor']*1000:.0f} ms   ratio brimlock/floor: {b/r['floor']:.2f}")
for peer in ("du -sb", "gdu -n", "ncdu"):
    print(f"  {peer}: {r[peer]*1000:.0f} ms, peak {kib[peer]/1024:.1f} MiB   ratio brimlock/{peer}: {b/r[peer]:.2f}")
PY

# ---- export and import of ncdu's file format
ours="$work/brimlock.json"
theirs="$work/ncdu.json"
ncdu -0 -o "$theirs" "$tree"
export_cmd="$bin usage '$tree' --export '$ours' 2>/dev/null"
import_cmd="$bin invoke import_usage_file '{\"path\":\"$theirs\"}' >/dev/null"
json2="$work/times-files.json"
hyperfine --warmup 2 --min-runs 10 --export-json "$json2" \
  -n "brimlock export" "$export_cmd" \
  -n "ncdu -o" "ncdu -0 -o '$work/ncdu-run.json' '$tree'" \
  -n "brimlock import" "$import_cmd" \
  -n "ncdu -f" "ncdu -0 -f '$theirs' -o /dev/null" >&2
python3 - "$json2" "$(peak "$export_cmd")" "$(peak "ncdu -0 -o '$work/ncdu-run.json' '$tree'")" \
  "$(peak "$import_cmd")" "$(peak "ncdu -0 -f '$theirs' -o /dev/null")" "$(stat -c %s "$theirs")" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
kib = dict(zip(["brimlock export", "ncdu -o", "brimlock import", "ncdu -f"], map(int, sys.argv[2:6])))
size = int(sys.argv[6])
e, n = r["brimlock export"], r["ncdu -o"]
print(f"brimlock usage --export: {e*1000:.0f} ms, peak {kib['brimlock export']/1024:.1f} MiB   "
      f"ncdu -0 -o: {n*1000:.0f} ms, peak {kib['ncdu -o']/1024:.1f} MiB   ratio brimlock/ncdu: {e/n:.2f} (target <= 0.8, <= 30 MiB)")
i, f = r["brimlock import"], r["ncdu -f"]
print(f"brimlock import_usage_file of ncdu's export ({size/1048576:.1f} MiB): {i*1000:.0f} ms, peak {kib['brimlock import']/1024:.1f} MiB   "
      f"ncdu -f: {f*1000:.0f} ms, peak {kib['ncdu -f']/1024:.1f} MiB   ratio brimlock/ncdu: {i/f:.2f} (target <= 500 ms)")
PY
