#!/usr/bin/env bash
# Times sizing one big folder — a 100k-entry package tree, the shape of a large node_modules or
# a package manager's cache — against the disk-usage tools a user would run instead (du -sb,
# gdu, ncdu), all warm in one hyperfine run, and against the same sizing held to one core: the
# split walk should come close to doubling with the second core. Prints ratios and the peak
# memory of each.
#
#   bench/folder-size.sh [folder]       (default: a generated tree, removed afterwards; a given
#                                        folder is sized as it is)
#   ENTRIES=100000 bench/folder-size.sh (size of the generated tree)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${BRIMLOCK_BIN:-$root/build/bin/brimlock}"
entries="${ENTRIES:-100000}"

source "$root/bench/lib.sh"
install_missing hyperfine:hyperfine gdu:gdu ncdu:ncdu /usr/bin/time:time
[ -x "$bin" ] || "$root/scripts/build.sh"

folder="${1:-}"
work="$(mktemp -d)"
home="$(mktemp -d)"
json="$(mktemp)"
trap 'rm -rf "$work" "$home" "$json"' EXIT
if [ -z "$folder" ]; then
  # Deterministic package tree: packages of very different sizes (a few huge, most small),
  # each with nested folders of small files, named as the scan names a dependency folder.
  folder="$work/node_modules"
  echo "generating about $entries entries in $folder ..." >&2
  make_package_tree "$folder" "$entries"
fi
echo "folder: $(find "$folder" | wc -l) entries" >&2

export HOME="$home"  # a fresh home: default settings
# A scan whose root is a dependency folder sizes exactly that folder.
size="$bin invoke scan_path '{\"path\":\"$folder\"}' >/dev/null"
hyperfine --warmup 2 --min-runs 10 --export-json "$json" \
  -n brimlock "$size" \
  -n brimlock-one-core "taskset -c 0 $size" \
  -n "du -sb" "du -sb '$folder' >/dev/null" \
  -n gdu "gdu -n -p -s -a '$folder' >/dev/null" \
  -n ncdu "ncdu -0 -o /dev/null '$folder'" >&2

peak() { /usr/bin/time -f '%M' sh -c "$1" 2>&1 >/dev/null | tail -n 1; }
python3 - "$json" "$(peak "$size")" "$(peak "du -sb '$folder'")" "$(peak "gdu -n -p -s -a '$folder'")" \
  "$(peak "ncdu -0 -o /dev/null '$folder'")" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
mib = dict(zip(["brimlock", "du -sb", "gdu", "ncdu"], (int(k) / 1024 for k in sys.argv[2:])))
b = r["brimlock"]
print(f"brimlock {b*1000:.0f} ms ({mib['brimlock']:.1f} MiB)   held to one core {r['brimlock-one-core']*1000:.0f} ms"
      f"   two cores vs one: {r['brimlock-one-core']/b:.2f}x faster")
for peer in ("du -sb", "gdu", "ncdu"):
    print(f"  {peer}: {r[peer]*1000:.0f} ms ({mib[peer]:.1f} MiB)   ratio brimlock/{peer}: {b/r[peer]:.2f}")
PY
