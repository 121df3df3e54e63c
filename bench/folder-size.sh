#!/usr/bin/env bash
# Times sizing one big folder — a 100k-entry package tree, the shape of a large node_modules or
# a package manager's cache — against the disk-usage tools a user would run instead (du -sb,
# gdu, ncdu), against the same sizing held to one core (the split walk should come close to
# doubling with the second core), and against the same sizing with BRIMLOCK_IO_URING=1
# (statuses asked for ahead through io_uring instead of one by one with fstatat). All warm, in
# alternating rounds (bench/rounds.py: one run of each per round, the order rotating, so load
# that comes and goes hits all alike). Prints each command's median and peak memory, the
# medians of the per-round ratios (quartiles beside them) of brimlock to each peer and to its
# one-core run, the io_uring on row against the peers and the default run, and whether
# io_uring is in use here at all.
#
#   bench/folder-size.sh [folder]       (default: a generated tree, removed afterwards; a given
#                                        folder is sized as it is)
#   ENTRIES=100000 bench/folder-size.sh (size of the generated tree)
#   ROUNDS=10 WARMUP=2                  rounds timed, and warm-up rounds before them (peak memory)
#   BENCH_JSON_DIR=dir                  keeps every run's times there as JSON
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${BRIMLOCK_BIN:-$root/build/bin/brimlock}"
entries="${ENTRIES:-100000}"

source "$root/bench/lib.sh"
install_missing gdu:gdu ncdu:ncdu /usr/bin/time:time strace:strace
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
uring_state "$bin"
run_rounds "$json" --ref brimlock \
  -n brimlock "$size" \
  -n "io_uring on" "BRIMLOCK_IO_URING=1 $size" \
  -n brimlock-one-core "taskset -c 0 $size" \
  -n "du -sb" "du -sb '$folder' >/dev/null" \
  -n gdu "gdu -n -p -s -a '$folder' >/dev/null" \
  -n ncdu "ncdu -0 -o /dev/null '$folder'"

report "$json" <<'PY'
import sys, rounds
from rounds import ms
r = rounds.load(sys.argv[1])
b, on, one = "brimlock", "io_uring on", "brimlock-one-core"
print(f"brimlock {ms(r.median(b))} ({r.peak_mib(b):.1f} MiB)   held to one core {ms(r.median(one))}"
      f"   two cores vs one: {r.ratio(one, b):.2f}x faster   ({r.rounds} rounds, {r.load_text()})")
print(f"  io_uring on (BRIMLOCK_IO_URING=1): {ms(r.median(on))} ({r.peak_mib(on):.1f} MiB)   "
      f"ratio io_uring on/off: {r.ratio_text(on, b)}")
for peer in ("du -sb", "gdu", "ncdu"):
    print(f"  {peer}: {ms(r.median(peer))} ({r.peak_mib(peer):.1f} MiB)   ratio brimlock/{peer}: "
          f"{r.ratio_text(b, peer)}   io_uring on/{peer}: {r.ratio_text(on, peer)}")
PY
