#!/usr/bin/env bash
# Checks the Debian package scripts/package.sh made, with Debian's own tools: lintian (no error
# or warning), desktop-file-validate, appstreamcli validate, man --warnings; then unpacks it into
# a temporary root and runs the executable from there: its version, one command, and the window
# door on a virtual display, which must load the window module from the unpacked tree.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

shopt -s nullglob
debs=(build/package/brimlock_*.deb)
if [ "${#debs[@]}" -ne 1 ]; then
  echo "check-package: expected one build/package/brimlock_*.deb, found ${#debs[@]}; run scripts/package.sh" >&2
  exit 1
fi
deb="${debs[0]}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "check-package: $*" >&2
  status=1
}

# lintian: informational tags are shown, errors and warnings fail.
echo "== lintian $deb"
# Its exit status counts, so a run that fails for another reason (an unreadable package) fails too.
lintian_status=0
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$work/lintian.txt" || true
[ "$lintian_status" = 0 ] || fail "lintian reports errors or warnings (status $lintian_status)"

dpkg-deb -x "$deb" "$work/root"
app_id="dev.brimlock.Brimlock"
for f in "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml" \
         "usr/share/icons/hicolor/scalable/apps/$app_id.svg" "usr/share/man/man1/brimlock.1.gz" \
         usr/share/bash-completion/completions/brimlock usr/share/zsh/vendor-completions/_brimlock \
         usr/share/fish/vendor_completions.d/brimlock.fish; do
  [ -f "$work/root/$f" ] || fail "the package has no /$f"
done
for size in 48 128 256; do
  icon="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  if [ ! -f "$icon" ]; then
    fail "the package has no ${size}x${size} icon"
  elif [ "$(identify -format '%wx%h' "$icon")" != "${size}x${size}" ]; then
    fail "the ${size}x${size} icon is $(identify -format '%wx%h' "$icon")"
  fi
done

echo "== desktop-file-validate"
if ! desktop-file-validate "$work/root/usr/share/applications/$app_id.desktop" >"$work/desktop.txt" 2>&1 ||
   grep -qE '(error|warning):' "$work/desktop.txt"; then
  cat "$work/desktop.txt"
  fail "desktop-file-validate"
fi
cat "$work/desktop.txt"

echo "== appstreamcli validate --no-net"
if ! appstreamcli validate --no-net "$work/root/usr/share/metainfo/$app_id.metainfo.xml"; then
  fail "appstreamcli validate"
fi

echo "== man --warnings"
if ! LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$work/root/usr/share/man/man1/brimlock.1.gz" \
     >/dev/null 2>"$work/man.txt" || [ -s "$work/man.txt" ]; then
  cat "$work/man.txt"
  fail "man --warnings"
fi

echo "== the unpacked package"
bin="$work/root/usr/bin/brimlock"
export HOME="$work/home"
mkdir -p "$HOME"
version="$(dpkg-deb -f "$deb" Version)"
said="$("$bin" --version)" || fail "brimlock --version failed"
[ "$said" = "brimlock $version" ] || fail "brimlock --version says \"$said\", the package is $version"
config="$("$bin" invoke get_config)" || fail "brimlock invoke get_config failed"
case "$config" in
  "{"*"config_path"*) echo "invoke get_config: ok" ;;
  *) fail "brimlock invoke get_config answered: $config" ;;
esac

# The window door: the executable must map the module from the unpacked library folder, not a
# copy anywhere else (the build tree's is never beside it).
module="$(find "$work/root/usr/lib" -name libbrimlock_desktop.so -type f)"
[ -n "$module" ] || fail "no window module in the package"
cat >"$work/window.sh" <<'EOF'
#!/usr/bin/env bash
# Runs on the virtual display: starts the window door, waits for the module to be mapped.
bin="$1" module="$2" log="$3"
WEBKIT_DISABLE_COMPOSITING_MODE=1 "$bin" >"$log" 2>&1 &
app=$!
found=1
for _ in $(seq 100); do
  if grep -qF "$module" "/proc/$app/maps" 2>/dev/null; then found=0; break; fi
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$app" 2>/dev/null
wait "$app" 2>/dev/null
exit $found
EOF
chmod +x "$work/window.sh"
if ! xvfb-run -a "$work/window.sh" "$bin" "$module" "$work/window.log"; then
  cat "$work/window.log" >&2
  fail "the unpacked executable did not load its window module $module"
elif grep -q "the window could not be loaded" "$work/window.log"; then
  cat "$work/window.log" >&2
  fail "the unpacked executable could not load its window"
else
  echo "window module: loaded from ${module#"$work/root"}"
fi

if [ "$status" = 0 ]; then echo "check-package: $deb passes"; fi
exit $status
