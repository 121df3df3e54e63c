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
