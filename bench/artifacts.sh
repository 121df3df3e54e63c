#!/usr/bin/env bash
# Times the artifact scan against the classic pipelines that do the same job by hand: find or fd
# finds the artifact directories (not descending into them) and du sizes each. All run warm in
# one hyperfine run; the ratio brimlock / fastest peer is printed (below 1 is faster), with the
# scan's peak memory, with both cores free and with one core kept busy by another program
# (against the same scan held to one core: splitting work must not cost when no core is free).
# The peers also walk hidden folders, which the scan skips by default.
#
#   bench/artifacts.sh [corpus-dir]     (default: a fresh generated folder, removed afterwards;
#                                        an existing folder not made by this script is used as
#                                        it is, e.g. the dev tree of ../shared/bench/make-corpus.sh)
#   PROJECTS=400 bench/artifacts.sh     (generated corpus size; every project adds ~150 files)
#   BRIMLOCK_BASELINE=old/brimlock bench/artifacts.sh   (also times an earlier build in the same run)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${BRIMLOCK_BIN:-$root/build/bin/brimlock}"
projects="${PROJECTS:-400}"

source "$root/bench/lib.sh"
install_missing fdfind:fd-find hyperfine:hyperfine /usr/bin/time:time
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

report() {  # hyperfine json, label
  python3 - "$1" "$2" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
b = r.pop("brimlock")
peer, t = min(r.items(), key=lambda kv: kv[1])
others = "   ".join(f"{k}: {v*1000:.0f} ms" for k, v in r.items())
print(f"{sys.argv[2]}: brimlock scan_path {b*1000:.0f} ms   {others}   ratio brimlock/{peer}: {b/t:.2f}")
PY
}

hyperfine --warmup 2 --min-runs 10 --export-json "$json" \
  -n brimlock "$scan" \
  -n find+du "find '$corpus' -type d \\( $find_names \\) -prune -exec du -sb {} + >/dev/null" \
  -n fd+du "$fd_bin -H -I -t d --prune '$fd_names' '$corpus' -x du -sb >/dev/null" >&2
report "$json" "both cores free"

# Against an earlier build of the scan (BRIMLOCK_BASELINE=/path/to/old/brimlock), in the same run:
# a change to what the scan looks for must not cost the walk its speed.
if [ -n "${BRIMLOCK_BASELINE:-}" ]; then
  # Runs alternate between the two builds, so a drift of the machine's speed hits both alike.
  python3 - "$bin" "$BRIMLOCK_BASELINE" "$corpus" <<'PY'
import json, statistics, subprocess, sys, time
new, old, corpus = sys.argv[1:4]
args = ["invoke", "scan_path", json.dumps({"path": corpus})]
runs = {new: [], old: []}
for b in runs:
    for _ in range(3):
        subprocess.run([b, *args], stdout=subprocess.DEVNULL, check=True)
for i in range(25):
    for b in ([new, old] if i % 2 == 0 else [old, new]):
        start = time.perf_counter()
        subprocess.run([b, *args], stdout=subprocess.DEVNULL, check=True)
        runs[b].append(time.perf_counter() - start)
m_new, m_old = statistics.median(runs[new]), statistics.median(runs[old])
print(f"against the baseline build (25 alternating runs each): brimlock {m_new*1000:.0f} ms   "
      f"baseline {m_old*1000:.0f} ms (medians)   ratio: {m_new/m_old:.3f}")
PY
fi

peak=$(/usr/bin/time -f '%M' sh -c "$scan" 2>&1 >/dev/null | tail -n 1)
awk -v k="$peak" 'BEGIN {printf "peak memory of the scan: %.1f MiB\n", k/1024}'

# The terminal's `brimlock scan` is a front end over the same walk: it must cost nothing more.
hyperfine --warmup 2 --min-runs 10 --export-json "$json" \
  -n invoke "$scan" -n terminal "$bin scan '$corpus' >/dev/null" >&2
python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"terminal: brimlock scan {r['terminal']*1000:.0f} ms   invoke scan_path {r['invoke']*1000:.0f} ms   ratio: {r['terminal']/r['invoke']:.2f}")
PY

if [ "$(nproc)" -ge 2 ]; then
  # One core taken by another program: the scan on both cores against the scan held to one.
  taskset -c 1 sh -c 'while :; do :; done' &
  busy_pid=$!
  hyperfine --warmup 2 --min-runs 10 --export-json "$json" \
    -n brimlock "$scan" -n one-core "taskset -c 0 $scan" >&2
  python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"one core busy: brimlock {r['brimlock']*1000:.0f} ms   held to one core {r['one-core']*1000:.0f} ms   ratio: {r['brimlock']/r['one-core']:.2f}")
PY
fi
