#!/usr/bin/env bash
# Times the artifact scan against the classic pipelines that do the same job by hand: find or fd
# finds the artifact directories (not descending into them) and du sizes each. The same scan with
# BRIMLOCK_IO_URING=1 (statuses asked for ahead through io_uring instead of one by one) and,
# when given, an earlier build are more commands in the same runs. All warm, in alternating
# rounds (bench/rounds.py: one run of each per round, the order rotating, so load that comes and
# goes hits all alike). Prints each command's median and the median of the per-round ratios
# brimlock / fastest peer (below 1 is faster, quartiles beside it), the io_uring on row against
# that peer and against the default run, whether io_uring is in use here at all, and the scan's
# peak memory. Then, in rounds of their own: the terminal's `brimlock scan` against
# `invoke scan_path`, and with one core kept busy by another program the scan against the same
# scan held to one core (splitting work must not cost when no core is free). The peers also walk
# hidden folders, which the scan skips by default.
#
#   bench/artifacts.sh [corpus-dir]     (default: a fresh generated folder, removed afterwards;
#                                        an existing folder not made by this script is used as
#                                        it is, e.g. the dev tree of ../shared/bench/make-corpus.sh)
#   PROJECTS=400 bench/artifacts.sh     (generated corpus size; every project adds ~150 files)
#   BRIMLOCK_BASELINE=old/brimlock bench/artifacts.sh   (also times an earlier build in the same rounds)
#   ROUNDS=10 WARMUP=2                  rounds timed, and warm-up rounds before them (peak memory)
#   BENCH_JSON_DIR=dir                  keeps every run's times there as JSON
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${BRIMLOCK_BIN:-$root/build/bin/brimlock}"
projects="${PROJECTS:-400}"

source "$root/bench/lib.sh"
install_missing fdfind:fd-find /usr/bin/time:time strace:strace
fd_bin="$(command -v fdfind || command -v fd)"
[ -x "$bin" ] || "$root/scripts/build.sh"

corpus="${1:-}"
cleanup=""
if [ -z "$corpus" ]; then
  corpus="$(mktemp -d)"
  cleanup="$corpus"
fi
trap '[ -n "$cleanup" ] && rm -rf "$cleanup"' EXIT

# Deterministic corpus: project i gets the same tree on every run. Files hold a few hundred
# bytes so the walk, not the disk, is what is measured.
make_files() {  # dir count size
  mkdir -p "$1"
  local k pad
  printf -v pad '%*s' "$3" ''
  # printf is a shell builtin: no process per file, so the corpus builds in seconds.
  for ((k = 0; k < $2; k++)); do printf '%s' "$pad" > "$1/f$k"; done
}
if [ -n "$(ls -A "$corpus")" ] && ! ls "$corpus"/.generated-* >/dev/null 2>&1; then
  echo "using the existing tree in $corpus" >&2
elif [ ! -f "$corpus/.generated-$projects" ]; then
  echo "generating $projects projects in $corpus ..." >&2
  for ((i = 0; i < projects; i++)); do
    p="$corpus/group$((i % 20))/project$i"
    mkdir -p "$p/src"
    make_files "$p/src" 10 200
    case $((i % 4)) in
      0) echo '{}' > "$p/package.json"
         for d in a b c d e; do
           make_files "$p/node_modules/$d/lib" 15 300
           make_files "$p/node_modules/$d/node_modules/x$d" 8 100
         done ;;
      1) touch "$p/Cargo.toml"
         make_files "$p/target/debug/deps" 60 400
         make_files "$p/target/debug/build/a" 40 200
         make_files "$p/target/release" 20 500 ;;
      2) touch "$p/pyproject.toml"
         make_files "$p/.venv/lib/python3.11/site-packages/pkg" 80 250
         make_files "$p/.venv/bin" 10 100
         echo 'home = /usr/bin' > "$p/.venv/pyvenv.cfg"
         make_files "$p/app/__pycache__" 20 150
         make_files "$p/tests/__pycache__" 10 150 ;;
      3) touch "$p/go.mod"
         make_files "$p/vendor/github.com/x/y" 50 300
         make_files "$p/build/out" 30 200
         make_files "$p/.git/objects" 40 100 ;;
    esac
  done
  touch "$corpus/.generated-$projects"
fi
echo "corpus: $(find "$corpus" | wc -l) entries" >&2


# The names the scan treats as artifacts; each peer prunes at them and sizes each with du.
names=(node_modules .venv venv __pycache__ target vendor .gradle build .stack-work _build deps bin obj)
fd_names="^($(IFS='|'; echo "${names[*]}" | sed 's/\./\\./g'))\$"
find_names=""
for n in "${names[@]}"; do find_names+="${find_names:+ -o }-name '$n'"; done

home="$(mktemp -d)"
export HOME="$home"  # a fresh home: default settings (depth 10, hidden folders skipped)
json="$(mktemp)"
busy_pid=""
trap '[ -n "$cleanup" ] && rm -rf "$cleanup"; [ -n "$busy_pid" ] && kill "$busy_pid" 2>/dev/null; rm -rf "$home" "$json"' EXIT
scan="$bin invoke scan_path '{\"path\":\"$corpus\"}' >/dev/null"

b_line() {  # json label: the scan against the peers, the io_uring on row, the baseline
  report "$1" "$2" <<'PY'
import sys, rounds
from rounds import ms
r = rounds.load(sys.argv[1])
b, on = "brimlock", "io_uring on"
peers = [n for n in r.names if n.endswith("+du")]
peer = r.fastest(peers)
others = "   ".join(f"{p}: {ms(r.median(p))}" for p in peers)
print(f"{sys.argv[2]}: brimlock scan_path {ms(r.median(b))}   {others}   "
      f"ratio brimlock/{peer}: {r.ratio_text(b, peer)}   ({r.rounds} rounds, {r.load_text()})")
print(f"  io_uring on (BRIMLOCK_IO_URING=1): {ms(r.median(on))}   ratio io_uring on/{peer}: "
      f"{r.ratio_text(on, peer)}   ratio io_uring on/off: {r.ratio_text(on, b)}")
if "baseline" in r:
    print(f"  against the baseline build (in the same rounds): brimlock {ms(r.median(b))}   "
          f"baseline {ms(r.median('baseline'))}   ratio: {r.ratio_text(b, 'baseline')}")
print(f"peak memory of the scan: {r.peak_mib(b):.1f} MiB (io_uring on {r.peak_mib(on):.1f} MiB)")
PY
}

# Against an earlier build of the scan (BRIMLOCK_BASELINE=/path/to/old/brimlock), in the same
# rounds: a change to what the scan looks for must not cost the walk its speed.
baseline=()
if [ -n "${BRIMLOCK_BASELINE:-}" ]; then
  baseline=(-n baseline "$BRIMLOCK_BASELINE invoke scan_path '{\"path\":\"$corpus\"}' >/dev/null")
fi
uring_state "$bin"
run_rounds "$json" --ref brimlock \
  -n brimlock "$scan" \
  -n "io_uring on" "BRIMLOCK_IO_URING=1 $scan" \
  -n find+du "find '$corpus' -type d \\( $find_names \\) -prune -exec du -sb {} + >/dev/null" \
  -n fd+du "$fd_bin -H -I -t d --prune '$fd_names' '$corpus' -x du -sb >/dev/null" \
  "${baseline[@]}"
b_line "$json" "both cores free"

# The terminal's `brimlock scan` is a front end over the same walk: it must cost nothing more.
run_rounds "$json" --ref invoke -n invoke "$scan" -n terminal "$bin scan '$corpus' >/dev/null"
report "$json" <<'PY'
import sys, rounds
from rounds import ms
r = rounds.load(sys.argv[1])
print(f"terminal: brimlock scan {ms(r.median('terminal'))}   invoke scan_path {ms(r.median('invoke'))}   "
      f"ratio: {r.ratio_text('terminal', 'invoke')}")
PY

if [ "$(nproc)" -ge 2 ]; then
  # One core taken by another program: the scan on both cores against the scan held to one.
  taskset -c 1 sh -c 'while :; do :; done' &
  busy_pid=$!
  run_rounds "$json" --ref brimlock -n brimlock "$scan" -n one-core "taskset -c 0 $scan"
  kill "$busy_pid" 2>/dev/null
  busy_pid=""
  report "$json" <<'PY'
import sys, rounds
from rounds import ms
r = rounds.load(sys.argv[1])
print(f"one core busy: brimlock {ms(r.median('brimlock'))}   held to one core {ms(r.median('one-core'))}   "
      f"ratio: {r.ratio_text('brimlock', 'one-core')}")
PY
fi
