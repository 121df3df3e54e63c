#!/usr/bin/env bash
# Archiving one project to ZIP and restoring it: `brimlock invoke archive_projects` (write,
# then read every entry back to check it) against `zip -r` followed by `unzip -t` (the same
# work with the tools a user would pick), and `restore_projects` against `unzip`. Wall time
# (median of RUNS, warm caches) and peak memory of each; ratios below 1 mean Brimlock is faster.
#
#   bench/archive.sh [project-folder]   (default: a 22k-entry web project of the corpus)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${BRIMLOCK_BIN:-$root/build/bin/brimlock}"
runs="${RUNS:-3}"
src="${1:-/work/corpus309/dev/web/legacy-spa-1}"
[ -x "$bin" ] || "$root/scripts/build.sh"
source "$root/bench/lib.sh"
install_missing zip:zip unzip:unzip /usr/bin/time:time
[ -d "$src" ] || { echo "no project folder at $src (make one with ../shared/bench/make-corpus.sh)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" BRIMLOCK_PLATFORM=linux
mkdir -p "$HOME/.brimlock" "$work/archive" "$work/code"
cat >"$HOME/.brimlock/config.toml" <<CONF
archive_dir = "$work/archive"

[archive]
scan_batch_size = 3
clean_artifacts_before_archive = false
compress_to_zip = true
CONF
entries=$(find "$src" | wc -l)
bytes=$(du -s --apparent-size -B1 "$src" | cut -f1)
echo "project: $src ($entries entries, $((bytes / 1048576)) MiB)"

fresh_copy() {
  rm -rf "$work/code/app" "$work/archive"/* "$work/archive"/.brimlock-archive.json "$HOME/.local/share/Trash"
  cp -a "$src" "$work/code/app"
  sync
}

# "seconds peak_KiB" of one timed command.
timed() {
  /usr/bin/time -o "$work/time.out" -f '%e %M' "$@" >/dev/null 2>&1
  tail -n 1 "$work/time.out"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

b_arch=() b_mem=() z_arch=() z_mem=() b_rest=() u_rest=()
for ((i = 0; i < runs; i++)); do
  fresh_copy
  read -r t m < <(timed "$bin" invoke archive_projects "{\"paths\":[\"$work/code/app\"]}")
  b_arch+=("$t") b_mem+=("$m")
  [ -f "$work/archive/app.zip" ] || { echo "brimlock wrote no archive" >&2; exit 1; }
  read -r t m < <(timed "$bin" invoke restore_projects "{\"archivedPaths\":[\"$work/archive/app.zip\"]}")
  b_rest+=("$t")

  fresh_copy
  read -r t1 m1 < <(cd "$work/code" && timed zip -qr "$work/archive/peer.zip" app)
  read -r t2 m2 < <(timed unzip -tqq "$work/archive/peer.zip")
  z_arch+=("$(echo "$t1 + $t2" | bc)") z_mem+=("$((m1 > m2 ? m1 : m2))")
  rm -rf "$work/code/app"
  read -r t m < <(cd "$work/code" && timed unzip -qq "$work/archive/peer.zip")
  u_rest+=("$t")
done

ba=$(printf '%s\n' "${b_arch[@]}" | median) za=$(printf '%s\n' "${z_arch[@]}" | median)
br=$(printf '%s\n' "${b_rest[@]}" | median) ur=$(printf '%s\n' "${u_rest[@]}" | median)
bm=$(printf '%s\n' "${b_mem[@]}" | median) zm=$(printf '%s\n' "${z_mem[@]}" | median)
printf 'archive (write + verify): brimlock %.2f s, zip -r + unzip -t %.2f s, ratio %.2f\n' "$ba" "$za" "$(echo "$ba / $za" | bc -l)"
printf 'restore:                  brimlock %.2f s, unzip %.2f s, ratio %.2f\n' "$br" "$ur" "$(echo "$br / $ur" | bc -l)"
printf 'peak memory (archive):    brimlock %.1f MiB, zip %.1f MiB\n' "$(echo "$bm / 1024" | bc -l)" "$(echo "$zm / 1024" | bc -l)"
