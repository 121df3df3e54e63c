# Shared by the benchmark scripts (sourced, not run): installing the peers, the generated trees,
# and the alternating rounds every timing script runs its commands in (bench/rounds.py).

bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Runs the commands in alternating rounds (see bench/rounds.py for why): WARMUP warm-up rounds
# (default 2), then ROUNDS rounds (default 10, or the script's own default_rounds), one run of
# each command per round in an order rotating from round to round. Writes the runs to `json`,
# prints each round and then a table (with --ref NAME: each command's per-round ratio to NAME)
# on standard error. With BENCH_JSON_DIR set, a copy of the runs is kept there.
run_rounds() {  # json [--ref NAME] [-p PREPARE] -n NAME COMMAND [...]
  local out="$1"
  shift
  python3 "$bench_dir/rounds.py" run --rounds "${ROUNDS:-${default_rounds:-10}}" \
    --warmup "${WARMUP:-2}" --json "$out" "$@" >&2
  if [ -n "${BENCH_JSON_DIR:-}" ]; then
    mkdir -p "$BENCH_JSON_DIR"
    cp "$out" "$BENCH_JSON_DIR/$(basename "$0" .sh)-$(basename "$out")"
  fi
}

# Runs a Python report read from standard input, with bench/rounds.py importable
# (`import rounds; r = rounds.load(sys.argv[1])`), the arguments passed on.
report() {
  PYTHONPATH="$bench_dir${PYTHONPATH:+:$PYTHONPATH}" python3 - "$@"
}

# The peak resident memory in KiB of one run of the shell command.
peak_kib() {
  python3 "$bench_dir/rounds.py" peak "$1"
}

# Says whether the walker of `bin` can read statuses through io_uring on this machine, found by
# tracing one small scan made with BRIMLOCK_IO_URING=1 for io_uring_setup: a build without
# liburing, a kernel or container that refuses it, all leave the walker on fstatat without a
# word, and then the io_uring on and off rows time the same reader.
uring_state() {  # bin
  if ! command -v strace >/dev/null 2>&1; then
    echo "io_uring: unknown (no strace to look)"
    return
  fi
  local dir made
  dir="$(mktemp -d)"
  mkdir -p "$dir/home" "$dir/node_modules/a"
  for made in $(seq 64); do : >"$dir/node_modules/a/f$made"; done
  # No walk asks for statuses ahead by default (each measured slower or mixed); with
  # BRIMLOCK_IO_URING=1 the walks that announce them do, folder sizes among them.
  BRIMLOCK_IO_URING=1 HOME="$dir/home" strace -f -qq -o "$dir/trace" -e trace=io_uring_setup \
    "$1" invoke scan_path "{\"path\":\"$dir/node_modules\"}" >/dev/null 2>&1 || true
  if grep -qE 'io_uring_setup.*= [0-9]+' "$dir/trace" 2>/dev/null; then
    echo "io_uring: usable here; walks read statuses one by one by default, and the io_uring on rows (BRIMLOCK_IO_URING=1) ask for them ahead through it"
  else
    echo "io_uring: NOT usable here (not built in, or refused by the kernel): the io_uring on rows time the same fstatat reader"
  fi
  rm -rf "$dir"
}

# Installs, from Debian's packages, what the listed "program:package" pairs lack: a program is
# present when it is on PATH, or when it is an absolute path that is executable.
install_missing() {
  local need=() pair program package
  for pair in "$@"; do
    program="${pair%%:*}"
    package="${pair#*:}"
    if [[ "$program" == /* ]]; then
      [ -x "$program" ] || need+=("$package")
    else
      command -v "$program" >/dev/null 2>&1 || need+=("$package")
    fi
  done
  if [ "${#need[@]}" -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get install -y -qq "${need[@]}" >/dev/null
  fi
}

# Writes a deterministic package tree of about `entries` entries under `dir`: packages of very
# different sizes (a few huge, most small), each with nested folders of small files, the shape
# of a node_modules folder or a package cache. With `per_project` > 0 the packages are grouped
# that many at a time into project-N/node_modules, the shape of a folder of projects.
make_package_tree() {  # dir entries [per_project]
  python3 - "$1" "$2" "${3:-0}" <<'PY'
import os, sys
top, want, per_project = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
made, i = 0, 0
while made < want:
    base = os.path.join(top, f"project-{i // per_project}", "node_modules") if per_project else top
    pkg = os.path.join(base, f"pkg-{i}")
    files = 400 if i % 97 == 0 else 8 + (i * 7919) % 40
    for k in range(files):
        d = os.path.join(pkg, "lib", f"d{k // 12}", f"s{k % 3}")
        if not os.path.isdir(d):
            made += sum(1 for p in (pkg, os.path.join(pkg, "lib"), os.path.dirname(d), d) if not os.path.isdir(p))
            os.makedirs(d)
        with open(os.path.join(d, f"f{k}.js"), "w") as f:
            f.write("x" * (100 + (k * 31 + i) % 900))
        made += 1
    with open(os.path.join(pkg, "package.json"), "w") as f:
        f.write("{}")
    made += 1
    i += 1
PY
}

# The tree a walk benchmark times: the given folder, or a generated package tree of $ENTRIES
# (default 300,000) in "$work"; and the floor walk (bench/floor-walk.c) built into "$work",
# with its io_uring form where liburing is installed. Sets tree, entries and floor_uring (1 when
# `floor-walk --uring` works here).
tree_and_floor() {  # [tree]
  tree="${1:-}"
  if [ -z "$tree" ]; then
    tree="$work/tree"
    make_package_tree "$tree" "${ENTRIES:-300000}" 40
  fi
  floor_uring=0
  if cc -O2 -DFLOOR_URING -o "$work/floor-walk" "$root/bench/floor-walk.c" -lpthread -luring 2>/dev/null &&
    "$work/floor-walk" --uring "$root/bench" >/dev/null 2>&1; then
    floor_uring=1
  else
    cc -O2 -o "$work/floor-walk" "$root/bench/floor-walk.c" -lpthread
  fi
  entries=$(find "$tree" | wc -l)
  echo "tree: $tree, $entries entries" >&2
}
