#!/usr/bin/env bash
# Times the disk-usage scan (`brimlock invoke scan_usage`, the complete tree in memory and its
# pruned answer) against the disk-usage tools a user would run instead — du -sb, gdu -n (which
# also keeps the whole tree) and ncdu -0 -o /dev/null — and against the floor: a bare
# two-thread getdents64 + fstatat walk (bench/floor-walk.c) that keeps nothing. The same scan
# with BRIMLOCK_IO_URING=1 (statuses asked for ahead through io_uring, which the scan does not
# do by default: it measured slower) is one more command. All warm, in alternating rounds
# (bench/rounds.py: one run of each per round, the order rotating, so load that comes and goes
# hits all alike). Prints each command's median, the median of the per-round ratios brimlock /
# each (with their quartiles), the io_uring on row against the floor, the peers and the default
# run, whether io_uring can be used here at all, the peak memory of each, and the scan's memory per entry above the process's
# own base (that of `brimlock invoke get_config`).
#
# Then the export file rows, in rounds of their own: `brimlock usage DIR --export FILE` (the
# streamed walk, every depth; by default and with BRIMLOCK_IO_URING=1) against `ncdu -0 -o FILE DIR`, and
# reading ncdu's export of the tree back (`brimlock invoke import_usage_file`, the Disk Usage
# screen's path, with its pruned answer) against ncdu reading the same file
# (`ncdu -0 -f FILE -o /dev/null`). Targets: the export at most 0.8 of ncdu's time and 30 MiB
# peak; the import within 0.5 s.
#
#   bench/usage.sh [tree]        (default: the package tree of bench/lib.sh's generator, made in
#                                 a temporary folder; the 309k-entry developer tree of
#                                 ../shared/bench/make-corpus.sh is what the figures refer to)
#   ENTRIES=300000               size of the generated tree
#   ROUNDS=10 WARMUP=2           rounds timed, and warm-up rounds before them (peak memory)
#   BENCH_JSON_DIR=dir           keeps every run's times there as JSON
# gdu and ncdu come from Debian's packages (apt install gdu ncdu).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${BRIMLOCK_BIN:-$root/build/bin/brimlock}"

source "$root/bench/lib.sh"
install_missing gdu:gdu ncdu:ncdu cc:gcc /usr/bin/time:time strace:strace
[ -x "$bin" ] || "$root/scripts/build.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree_and_floor "${1:-}"

home="$work/home"
mkdir -p "$home"
export HOME="$home"  # default settings: nothing excluded
scan="$bin invoke scan_usage '{\"path\":\"$tree\",\"onDisk\":true}' >/dev/null"
json="$work/scan.json"
run_rounds "$json" --ref brimlock \
  -n brimlock "$scan" \
  -n "io_uring on" "BRIMLOCK_IO_URING=1 $scan" \
  -n floor "$work/floor-walk '$tree' >/dev/null" \
  -n "du -sb" "du -sb '$tree' >/dev/null" \
  -n "gdu -n" "gdu -n -p -s '$tree' >/dev/null" \
  -n ncdu "ncdu -0 -o /dev/null '$tree'"

report "$json" "$entries" "$(peak_kib "$bin invoke get_config >/dev/null")" "$(uring_state "$bin")" <<'PY'
import sys, rounds
from rounds import ms
r = rounds.load(sys.argv[1])
entries, base = int(sys.argv[2]), int(sys.argv[3])
b, on = "brimlock", "io_uring on"
print(f"{sys.argv[4]}")
print(f"brimlock scan_usage: {ms(r.median(b))} (median of {r.rounds} rounds, {r.load_text()}), "
      f"peak {r.peak_mib(b):.1f} MiB, {(r.peak_kib(b) - base) * 1024 / entries:.0f} bytes per entry "
      f"above the base of {base/1024:.1f} MiB")
print(f"  io_uring on (BRIMLOCK_IO_URING=1): {ms(r.median(on))}, peak {r.peak_mib(on):.1f} MiB   "
      f"ratio io_uring on/off: {r.ratio_text(on, b)}")
print(f"  floor (two-thread getdents64 + fstatat): {ms(r.median('floor'))}   "
      f"ratio brimlock/floor: {r.ratio_text(b, 'floor')}   io_uring on/floor: {r.ratio_text(on, 'floor')}")
for peer in ("du -sb", "gdu -n", "ncdu"):
    print(f"  {peer}: {ms(r.median(peer))}, peak {r.peak_mib(peer):.1f} MiB   "
          f"ratio brimlock/{peer}: {r.ratio_text(b, peer)}   io_uring on/{peer}: {r.ratio_text(on, peer)}")
PY

# ---- export and import of ncdu's file format
ours="$work/brimlock.json"
theirs="$work/ncdu.json"
ncdu -0 -o "$theirs" "$tree"
export_cmd="$bin usage '$tree' --export '$ours' 2>/dev/null"
json2="$work/files.json"
run_rounds "$json2" --ref "brimlock export" \
  -n "brimlock export" "$export_cmd" \
  -n "export io_uring on" "BRIMLOCK_IO_URING=1 $export_cmd" \
  -n "ncdu -o" "ncdu -0 -o '$work/ncdu-run.json' '$tree'" \
  -n "brimlock import" "$bin invoke import_usage_file '{\"path\":\"$theirs\"}' >/dev/null" \
  -n "ncdu -f" "ncdu -0 -f '$theirs' -o /dev/null"
report "$json2" "$(stat -c %s "$theirs")" <<'PY'
import sys, rounds
from rounds import ms
r = rounds.load(sys.argv[1])
size = int(sys.argv[2])
e, on, n = "brimlock export", "export io_uring on", "ncdu -o"
print(f"brimlock usage --export: {ms(r.median(e))}, peak {r.peak_mib(e):.1f} MiB   "
      f"ncdu -0 -o: {ms(r.median(n))}, peak {r.peak_mib(n):.1f} MiB   "
      f"ratio brimlock/ncdu: {r.ratio_text(e, n)} (target <= 0.8, <= 30 MiB)")
print(f"  io_uring on: {ms(r.median(on))}, peak {r.peak_mib(on):.1f} MiB   "
      f"ratio io_uring on/ncdu: {r.ratio_text(on, n)}   ratio io_uring on/off: {r.ratio_text(on, e)}")
i, f = "brimlock import", "ncdu -f"
print(f"brimlock import_usage_file of ncdu's export ({size/1048576:.1f} MiB): {ms(r.median(i))}, "
      f"peak {r.peak_mib(i):.1f} MiB   ncdu -f: {ms(r.median(f))}, peak {r.peak_mib(f):.1f} MiB   "
      f"ratio brimlock/ncdu: {r.ratio_text(i, f)} (target <= 500 ms)")
PY
