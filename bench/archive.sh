#!/usr/bin/env bash
# Archiving one project to ZIP and restoring it: `brimlock invoke archive_projects` (write, then
# read every entry back to check it) against `zip -r` followed by `unzip -t` (the same work with
# the tools a user would pick), and `restore_projects` against `unzip`. The project is a real one: the largest web
# project with node_modules in the developer corpus of ../shared/bench/make-corpus.sh (real npm
# installs), named in the output. All warm, in alternating rounds (bench/rounds.py: one run of
# each per round, the order rotating, so load that comes and goes hits all alike); before each
# run, untimed, a fresh copy of what the run consumes is laid down (the project, or the
# archive to restore). Prints each command's median, the median of the per-round ratios (below
# 1 means Brimlock is faster; quartiles beside it) and the peak memory of the archiving.
#
#   bench/archive.sh [corpus-dir]   (default: $CORPUS, else /work/corpus309/dev: the dev folder
#                                    that make-corpus.sh writes)
#   PROJECT=folder                  archives that folder instead of choosing one in the corpus
#   ROUNDS=3 WARMUP=1               rounds timed, and warm-up rounds before them (peak memory)
#   BENCH_JSON_DIR=dir              keeps every run's times there as JSON
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${BRIMLOCK_BIN:-$root/build/bin/brimlock}"
corpus="${1:-${CORPUS:-/work/corpus309/dev}}"
default_rounds=3  # each run copies and archives a project of tens of thousands of files
WARMUP="${WARMUP:-1}"
[ -x "$bin" ] || "$root/scripts/build.sh"
source "$root/bench/lib.sh"
install_missing zip:zip unzip:unzip /usr/bin/time:time strace:strace

src="${PROJECT:-}"
if [ -z "$src" ]; then
  make_corpus="$(cd "$root/.." && pwd)/shared/bench/make-corpus.sh"
  if ! compgen -G "$corpus/web/*/node_modules" >/dev/null; then
    # make-corpus.sh writes its trees into DIR/dev.
    parent="$corpus"
    [ "$(basename "$corpus")" = dev ] && parent="$(dirname "$corpus")"
    {
      echo "archive.sh: no corpus at $corpus (it needs web/*/node_modules projects)."
      echo "Make it with:  bash $make_corpus $parent"
      echo "(writes $parent/dev, outside any git repository, with real npm installs; needs"
      echo "nodejs, npm and python3-venv; about a quarter of an hour), then pass $parent/dev;"
      echo "or name another corpus with CORPUS=dir or the first argument, or a project with"
      echo "PROJECT=folder."
    } >&2
    exit 1
  fi
  # The largest web project by entries: the heaviest archive a developer makes of the kind
  # the corpus holds most of (the node_modules of a real install).
  src=$(for p in "$corpus"/web/*/; do
    [ -d "$p/node_modules" ] && echo "$(find "$p" | wc -l) ${p%/}"
  done | sort -k1,1nr -k2 | head -n 1 | cut -d' ' -f2-)
fi
[ -d "$src" ] || { echo "archive.sh: no project folder at $src" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" BRIMLOCK_PLATFORM=linux
mkdir -p "$HOME/.brimlock" "$work/archive" "$work/code" "$work/peer"
cat >"$HOME/.brimlock/config.toml" <<CONF
archive_dir = "$work/archive"

[archive]
scan_batch_size = 3
clean_artifacts_before_archive = false
compress_to_zip = true
CONF
entries=$(find "$src" | wc -l)
bytes=$(du -s --apparent-size -B1 "$src" | cut -f1)
how="given as PROJECT"
[ -n "${PROJECT:-}" ] || how="the largest web project with node_modules in $corpus"
echo "project: $src ($entries entries, $((bytes / 1048576)) MiB; $how)"

app="$work/code/app"
# A fresh copy of the project and nothing archived: what an archiving run consumes. sync, so
# that writing back the copy does not fall into the timed run.
fresh_copy="rm -rf '$app' '$work/archive' '$work/peer/peer.zip' '$HOME/.local/share/Trash' \
  && mkdir -p '$work/archive' && cp -a '$src' '$app' && sync"
# Brimlock's archive of the project, made once: what a restoring run consumes.
sh -c "$fresh_copy"
"$bin" invoke archive_projects "{\"paths\":[\"$app\"]}" >/dev/null
[ -f "$work/archive/app.zip" ] || { echo "archive.sh: brimlock wrote no archive" >&2; exit 1; }
cp -a "$work/archive" "$work/saved-archive"
(cd "$work/code" && rm -rf app && cp -a "$src" app && zip -qr "$work/saved-peer.zip" app)

archive="$bin invoke archive_projects '{\"paths\":[\"$app\"]}' >/dev/null && test -f '$work/archive/app.zip'"
restore="$bin invoke restore_projects '{\"archivedPaths\":[\"$work/archive/app.zip\"]}' >/dev/null && test -d '$app'"
json="$work/times.json"
run_rounds "$json" --ref "brimlock archive" \
  -p "$fresh_copy" -n "brimlock archive" "$archive" \
  -p "$fresh_copy" -n "zip -r + unzip -t" \
    "cd '$work/code' && zip -qr '$work/peer/peer.zip' app && unzip -tqq '$work/peer/peer.zip'" \
  -p "rm -rf '$app' '$work/archive' && cp -a '$work/saved-archive' '$work/archive' && sync" \
    -n "brimlock restore" "$restore" \
  -p "rm -rf '$app' && sync" -n unzip "cd '$work/code' && unzip -qq '$work/saved-peer.zip'"

report "$json" <<'PY'
import sys, rounds
r = rounds.load(sys.argv[1])
s = lambda name: f"{r.median(name):.2f} s"
a, z = "brimlock archive", "zip -r + unzip -t"
print(f"archive (write + verify): brimlock {s(a)}, zip -r + unzip -t {s(z)}, ratio {r.ratio_text(a, z)}"
      f"   ({r.rounds} rounds, {r.load_text()})")
print(f"restore:                  brimlock {s('brimlock restore')}, unzip {s('unzip')}, "
      f"ratio {r.ratio_text('brimlock restore', 'unzip')}")
print(f"peak memory (archive):    brimlock {r.peak_mib(a):.1f} MiB, zip + unzip -t {r.peak_mib(z):.1f} MiB")
PY
