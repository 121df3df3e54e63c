#!/usr/bin/env bash
# Times the walker's directory readers and status readers on the same tree: Linux's getdents64
# reader (the normal build, build/bin/brimlock), with the statuses read one by one with
# fstatat (the default) and, with BRIMLOCK_IO_URING=1, asked for ahead through io_uring; and the
# portable fdopendir/readdir reader every other system uses (always fstatat; a build made with
# -DBRIMLOCK_PORTABLE=ON, same compiler and build type, in build-bench-portable/). Two hot
# paths: the disk-usage scan (`invoke scan_usage`, every entry's status) and the artifact sizing
# of a folder (`invoke scan_path`, sizes only), with the bare two-thread getdents64 + fstatat
# walk (bench/floor-walk.c) as the floor, and two more bare walks beside it: directories entered
# without a status, and that with the other statuses read through io_uring (--typed, --uring).
# All warm, in alternating rounds (bench/rounds.py: one run of each per round, the order
# rotating, so load that comes and goes hits all alike).
# Prints each reader's median and the median of its per-round ratios to the floor, readdir
# against getdents64 with the same fstatat status reader (the directory readers alone), io_uring
# on against off, and whether io_uring can be used here.
#
#   bench/walkers.sh [tree]      (default: bench/lib.sh's generated package tree; the 309k-entry
#                                 developer tree of ../shared/bench/make-corpus.sh is what the
#                                 figures refer to)
#   ENTRIES=300000               size of the generated tree
#   ROUNDS=10 WARMUP=2           rounds timed, and warm-up rounds before them (peak memory)
#   PORTABLE_BIN=path            a portable build to use instead of building build-bench-portable/
#   BENCH_JSON_DIR=dir           keeps every run's times there as JSON
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fast="${BRIMLOCK_BIN:-$root/build/bin/brimlock}"
portable_dir="$root/build-bench-portable"
portable="${PORTABLE_BIN:-$portable_dir/bin/brimlock}"

source "$root/bench/lib.sh"
install_missing cc:gcc /usr/bin/time:time strace:strace
[ -x "$fast" ] || "$root/scripts/build.sh"
if [ -z "${PORTABLE_BIN:-}" ]; then
  if [ ! -f "$portable_dir/build.ninja" ]; then
    build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$root/build/CMakeCache.txt" 2>/dev/null || true)
    cmake -S "$root" -B "$portable_dir" -G Ninja -DCMAKE_BUILD_TYPE="${build_type:-RelWithDebInfo}" \
      -DBRIMLOCK_PORTABLE=ON -DBRIMLOCK_WINDOW=OFF -DBRIMLOCK_UI=OFF -DBRIMLOCK_TESTS=OFF >&2
  fi
  # Niced: the machine's two cores are shared with the builds and tests of others.
  nice -n 10 cmake --build "$portable_dir" --target brimlock >&2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree_and_floor "${1:-}"
mkdir -p "$work/home"
export HOME="$work/home"  # default settings: nothing excluded

usage='{"path":"'"$tree"'","onDisk":true}'
sizing='{"path":"'"$tree"'"}'
json="$work/times.json"
uring_state "$fast"
# The bare walks beside the floor: entries listed as directories entered without a status (as
# Brimlock's walks do), and that with the other statuses asked for through io_uring without
# waiting, in any order: the most a walk that keeps nothing can gain here.
bare=(-n "floor, directories typed" "$work/floor-walk --typed '$tree' >/dev/null")
[ "$floor_uring" = 1 ] && bare+=(-n "floor, io_uring" "$work/floor-walk --uring '$tree' >/dev/null")
run_rounds "$json" --ref floor \
  -n floor "$work/floor-walk '$tree' >/dev/null" \
  "${bare[@]}" \
  -n "scan_usage getdents64" "$fast invoke scan_usage '$usage' >/dev/null" \
  -n "scan_usage getdents64 io_uring on" "BRIMLOCK_IO_URING=1 $fast invoke scan_usage '$usage' >/dev/null" \
  -n "scan_usage readdir" "$portable invoke scan_usage '$usage' >/dev/null" \
  -n "scan_path getdents64" "$fast invoke scan_path '$sizing' >/dev/null" \
  -n "scan_path getdents64 io_uring on" "BRIMLOCK_IO_URING=1 $fast invoke scan_path '$sizing' >/dev/null" \
  -n "scan_path readdir" "$portable invoke scan_path '$sizing' >/dev/null"

report "$json" <<'PY'
import sys, rounds
from rounds import ms
r = rounds.load(sys.argv[1])
print(f"floor (two-thread getdents64 + fstatat): {ms(r.median('floor'))}   ({r.rounds} rounds, {r.load_text()})")
for bare in ("floor, directories typed", "floor, io_uring"):
    if bare in r:
        print(f"  {bare}: {ms(r.median(bare))}   ratio to floor: {r.ratio_text(bare, 'floor')}")
for path in ("scan_usage", "scan_path"):
    g, on, p = f"{path} getdents64", f"{path} getdents64 io_uring on", f"{path} readdir"
    print(f"{path}: getdents64 {ms(r.median(g))} ({r.ratio(g, 'floor'):.2f}x floor), "
          f"io_uring on {ms(r.median(on))} ({r.ratio(on, 'floor'):.2f}x floor), "
          f"readdir {ms(r.median(p))} ({r.ratio(p, 'floor'):.2f}x floor)")
    print(f"  readdir/getdents64, both fstatat: {r.ratio_text(p, g)}   io_uring on/off: {r.ratio_text(on, g)}")
PY
