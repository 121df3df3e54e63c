#!/usr/bin/env bash
# Makes the Debian package build/package/brimlock_<version>_<arch>.deb. Sets up and builds what
# is missing: a Release build of its own in build/package-build (Debian's hardening flags, no
# tests; the main build/ is left alone), installed with the project's CMake install rules into
# a staging tree, stripped and compressed as debhelper would, its dependencies found by
# dpkg-shlibdeps and its control file written by dpkg-gencontrol.
#
#   scripts/package.sh && sudo apt install ./build/package/brimlock_*.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/setup.sh

# As in build.sh: a fresh clone reuses what the compiler cache holds from another checkout.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

build_dir="$root/build/package-build"
out_dir="$root/build/package"
work="$out_dir/work"          # a debian/ folder for the dpkg tools to work in
stage="$work/debian/brimlock" # the package's tree

# The release's date makes the build's and the package's timestamps.
SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l packaging/changelog -S Timestamp)"
export SOURCE_DATE_EPOCH

if [ ! -f "$build_dir/build.ninja" ]; then
  export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
  cmake -S "$root" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DBRIMLOCK_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
fi
# One build at a time on this machine, each using every core.
flock /tmp/brimlock-build.lock cmake --build "$build_dir" -- -j"$(nproc)"

rm -rf "$work"
mkdir -p "$stage/DEBIAN"
DESTDIR="$stage" cmake --install "$build_dir" >/dev/null

# As dh_strip: no symbols but the dynamic ones (the window module links against the
# executable's exported ones), no .comment or .note sections.
strip --remove-section=.comment --remove-section=.note "$stage"/usr/bin/brimlock
find "$stage" -name '*.so' -type f -exec chmod 0644 {} + \
  -exec strip --remove-section=.comment --remove-section=.note --strip-unneeded {} +
# As dh_compress: the manual page and the changelog, compressed reproducibly.
gzip -9n "$stage"/usr/share/man/man1/brimlock.1
gzip -9n "$stage"/usr/share/doc/brimlock/changelog

version="$(dpkg-parsechangelog -l packaging/changelog -S Version)"
said="$("$stage"/usr/bin/brimlock --version)"
if [ "$said" != "brimlock $version" ]; then
  echo "package: the executable says \"$said\", the changelog's version is $version" >&2
  exit 1
fi

cp "$build_dir/packaging/control" "$work/debian/control"
cp packaging/changelog "$work/debian/changelog"
module="$(find "$stage/usr/lib" -name 'libbrimlock_desktop.so' -type f)"
(
  cd "$work"
  # The module's calls into the executable are found in no library, by design: that warning
  # (bit 1) is off, the others stay on.
  dpkg-shlibdeps --warnings=2 -Tdebian/brimlock.substvars -edebian/brimlock/usr/bin/brimlock \
    -e"${module#"$work/"}"
  dpkg-gencontrol -pbrimlock -Pdebian/brimlock -Tdebian/brimlock.substvars
)
(cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/md5sums"

arch="$(dpkg-architecture -qDEB_HOST_ARCH)"
rm -f "$out_dir"/brimlock_*.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$out_dir/brimlock_${version}_${arch}.deb" >/dev/null
echo "package: $out_dir/brimlock_${version}_${arch}.deb"
