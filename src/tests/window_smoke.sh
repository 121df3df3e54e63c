#!/usr/bin/env bash
# Opens the native window on a virtual display and takes a screenshot: the app must start,
# stay up, and draw its screens from the embedded assets.
#   window_smoke.sh <brimlock-binary> [screenshot-dir]
set -euo pipefail
bin="$1"
out="${2:-$(mktemp -d)}"
work="$(mktemp -d)"
mkdir -p "$out"
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
mkdir -p "$HOME/.brimlock"
printf 'onboarding_completed = true\n' > "$HOME/.brimlock/config.toml"

n=91
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"
unset WAYLAND_DISPLAY
# Software rendering without compositing is what a virtual display can do reliably.
export WEBKIT_DISABLE_COMPOSITING_MODE=1

"$bin" >"$work/app.log" 2>&1 &
app=$!

# Wait until the page has drawn: a rendered screen has many distinct colours, a bare window few.
shot="$out/window.png"
colours=0
for _ in $(seq 60); do
  sleep 1
  if ! kill -0 "$app" 2>/dev/null; then
    echo "window_smoke: brimlock exited early:" >&2
    cat "$work/app.log" >&2
    exit 1
  fi
  import -window root "$shot" 2>/dev/null || continue
  colours=$(convert "$shot" -format %k info: 2>/dev/null || echo 0)
  [ "$colours" -ge 200 ] && break
done
echo "window_smoke: screenshot $shot ($colours colours)"
if [ "$colours" -lt 200 ]; then
  echo "window_smoke: the window did not draw its screens" >&2
  cat "$work/app.log" >&2
  exit 1
fi
grep -q "error while running Brimlock" "$work/app.log" && { cat "$work/app.log" >&2; exit 1; }

# SIGTERM takes the way out that closing the window takes: the app must end, and cleanly.
kill -TERM "$app"
for _ in $(seq 200); do
  state="$(cut -d' ' -f3 "/proc/$app/stat" 2>/dev/null || echo gone)"
  [ "$state" = Z ] || [ "$state" = gone ] && break
  sleep 0.1
done
if [ "$state" != Z ] && [ "$state" != gone ]; then
  echo "window_smoke: brimlock did not end on SIGTERM" >&2
  cat "$work/app.log" >&2
  exit 1
fi
status=0
wait "$app" || status=$?
app=""
if [ "$status" -ne 0 ]; then
  echo "window_smoke: brimlock ended with status $status on SIGTERM" >&2
  cat "$work/app.log" >&2
  exit 1
fi
echo "window_smoke: 2 passed, 0 failed"
