# Shared by the benchmark scripts (sourced, not run).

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
