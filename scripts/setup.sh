#!/usr/bin/env bash
# Installs every system package Brimlock needs to build, run and test. Idempotent: it asks
# apt only for what is missing, and refreshes the package lists only in that case.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config ccache git
  # the portable build (scripts/test.sh --portable): clang and LLVM's own C++ library, the
  # toolchain closest to the one macOS builds with
  clang-16 libc++-16-dev libc++abi-16-dev
  # C++ libraries
  nlohmann-json3-dev libtomlplusplus-dev libarchive-dev libfmt-dev libasio-dev
  libcpp-httplib-dev libcli11-dev googletest libgtest-dev libgmock-dev libbrotli-dev zlib1g-dev
  liburing-dev
  liblzma-dev libbz2-dev libzstd-dev
  # native window and tray
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  # tests: browser, virtual display, screenshots, tools the tests drive
  chromium xvfb xauth imagemagick dbus-x11 zip unzip fonts-noto-color-emoji ncdu gdu
  # the Debian package: its build (dpkg-shlibdeps, dpkg-gencontrol, strip) and Debian's checks
  dpkg-dev binutils lintian desktop-file-utils appstream man-db
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node.js 20 or later drives the web front end's build and tests.
need_node=0
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  need_node=1
elif [ "$(node -p 'process.versions.node.split(".")[0]')" -lt 20 ]; then
  echo "setup: Node.js $(node --version) is too old; Brimlock's front end needs Node.js 20 or later" >&2
  exit 1
fi
if [ "$need_node" = 1 ]; then
  missing+=(nodejs npm)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The front end's packages, exactly as locked; again only when the lock changed.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -f "$root/ui/package-lock.json" ]; then
  if [ ! -f "$root/ui/node_modules/.package-lock.json" ] ||
     [ "$root/ui/package-lock.json" -nt "$root/ui/node_modules/.package-lock.json" ]; then
    echo "setup: installing the front end's npm packages"
    (cd "$root/ui" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
echo "setup: ready"
