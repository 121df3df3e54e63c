#!/usr/bin/env bash
# Times the artifact scan against the classic pipeline that does the same job by hand: fd finds
# the artifact directories (not descending into them) and du sizes each. Both run warm, on a
# generated corpus of project folders, and the ratio brimlock/peer is printed (below 1 is
# faster).
#
#   bench/artifacts.sh [corpus-dir]     (default: a fresh temporary folder, removed afterwards)
#   PROJECTS=400 bench/artifacts.sh     (corpus size; every project adds ~150 files)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${BRIMLOCK_BIN:-$root/build/bin/brimlock}"
projects="${PROJECTS:-400}"

need=()
command -v fdfind >/dev/null 2>&1 || command -v fd >/dev/null 2>&1 || need+=(fd-find)
command -v hyperfine >/dev/null 2>&1 || need+=(hyperfine)
if [ "${#need[@]}" -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi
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
if [ ! -f "$corpus/.generated-$projects" ]; then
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
echo "corpus: $(find "$corpus" -type f | wc -l) files, $(find "$corpus" -type d | wc -l) directories" >&2

names='^(node_modules|\.venv|venv|__pycache__|target|vendor|\.gradle|build|_build|deps|bin|obj)$'
home="$(mktemp -d)"
export HOME="$home"  # a fresh home: default settings (depth 10, hidden folders skipped)
json="$(mktemp)"
hyperfine --warmup 2 --min-runs 10 --export-json "$json" \
  -n brimlock "$bin invoke scan_path '{\"path\":\"$corpus\"}' >/dev/null" \
  -n fd+du "$fd_bin -H -I -t d --prune '$names' '$corpus' -x du -sb >/dev/null" >&2
python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"brimlock scan_path: {r['brimlock']*1000:.1f} ms   fd+du: {r['fd+du']*1000:.1f} ms   ratio brimlock/fd+du: {r['brimlock']/r['fd+du']:.2f}")
PY
rm -rf "$home" "$json"
