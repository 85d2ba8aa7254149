#!/usr/bin/env bash
# Builds the two packages people install from a Release build, into build-package/dist/:
#   spaceflight_<version>_<arch>.deb   the Linux program, its assets, launcher, menu entry, icon,
#                                      metainfo and manual page, for the Debian release it is
#                                      built on (its dependencies are the packages of the shared
#                                      libraries it links there); checked with lintian, and its
#                                      menu entry and metainfo with their validators
#   spaceflight-<version>-windows.zip  spaceflight.exe beside its assets, a README.txt and the
#                                      LICENSE.txt
#
#   bash scripts/release/package.sh [--deb-only | --zip-only]
#
# Environment: PACKAGE_BUILD_DIR (default build-package), SPACEFLIGHT_SCREENSHOT_URL (the https
# address where docs/*.png are published; without it the metainfo lists no screenshots).
# scripts/release/check-packages.sh installs both and runs them as a user would.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD

MAKE_DEB=1
MAKE_ZIP=1
case ${1:-} in
    "") ;;
    --deb-only) MAKE_ZIP=0 ;;
    --zip-only) MAKE_DEB=0 ;;
    *) echo "package: unknown option $1 (use --deb-only or --zip-only)" >&2; exit 2 ;;
esac

BUILD=${PACKAGE_BUILD_DIR:-build-package}
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
DIST=$BUILD/dist
STAGE=$BUILD/root
JOBS=${JOBS:-$(nproc)}

source scripts/lib/say.sh

bash scripts/install-deps.sh || fail "cannot install the build dependencies"
bash scripts/install-packages.sh dpkg-dev lintian appstream desktop-file-utils zip ||
    fail "cannot install the packaging tools"
# Every validator the release has: appstream-util left the archive after Debian 13.
# (A name other packages still refer to is known to apt without a package record.)
if ! command -v appstream-util >/dev/null &&
    apt-cache show appstream-util 2>/dev/null | grep -qx 'Package: appstream-util'; then
    bash scripts/install-packages.sh appstream-util || fail "cannot install appstream-util"
fi
# AppStream before 1.0 (Debian 12) knows the developer by a plain name only.
appstream_before_1_0=OFF
dpkg --compare-versions "$(dpkg-query -W -f='${Version}' appstream)" lt 1.0 && appstream_before_1_0=ON

# --- The Release build, with Debian's hardening flags --------------------------------------------
# dpkg-buildflags gives the flags every Debian package is built with (stack protector, fortified
# calls, read-only relocations, immediate binding). CMake reads no CPPFLAGS, so they join the
# compile flags. The Release options come after these and keep their -O3; -g is left out, the
# package ships a stripped program. -Werror=format-security is left out too: the overlay formats
# its help lines from a constant table of texts without conversions, which that check rejects
# as a non-literal format (-Wformat stays).
t0=$SECONDS
flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
strip_g() {
    local f out=()
    for f in $1; do case $f in -g | -Werror=format-security) ;; *) out+=("$f") ;; esac; done
    echo "${out[*]}"
}
mkdir -p "$BUILD"
# The launcher, the manual page and the metainfo carry installed paths, fixed at configure time:
# the prefix is /usr here and in the install step below.
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_FLAGS="$(strip_g "$(flag CFLAGS)") $(flag CPPFLAGS)" \
    -DCMAKE_CXX_FLAGS="$(strip_g "$(flag CXXFLAGS)") $(flag CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flag LDFLAGS)" \
    -DSPACEFLIGHT_SCREENSHOT_URL="${SPACEFLIGHT_SCREENSHOT_URL:-}" \
    -DSPACEFLIGHT_APPSTREAM_BEFORE_1_0=$appstream_before_1_0 \
    >"$BUILD/configure.log" 2>&1 || { cat "$BUILD/configure.log" >&2; fail "configuring $BUILD failed (log above)"; }
cmake --build "$BUILD" -j"$JOBS" --target spaceflight spaceflight-decoder assets ||
    fail "building $BUILD failed (compiler output above)"
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
[ -n "$VERSION" ] || fail "no project version in $BUILD/CMakeCache.txt: check project() in CMakeLists.txt"
say "built version $VERSION in $BUILD ($((SECONDS - t0)) s)"
mkdir -p "$DIST"
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH

# validate COMMAND...: runs a validator; any finding above a plain "valid" fails. It speaks
# untranslated UTF-8 whatever the user's locale (else its verdict is another language's, or
# loses its tick where the locale is plain ASCII).
validate() {
    local out status=0
    out=$(LC_ALL=C.UTF-8 "$@" 2>&1) || status=$?
    if [ $status != 0 ] || grep -qvE '^(✔ Validation was successful.*|.*: OK|)$' <<<"$out"; then
        echo "$out" >&2
        fail "$1 found problems (above)"
    fi
    say "$1: ${out:-no findings}"
}

# png_facts FILE: "WIDTHxHEIGHT alpha" or "WIDTHxHEIGHT opaque", read from the PNG's signature
# and header chunk (IHDR: width, height, bit depth, colour type, whose bit 4 is an alpha
# channel), or "not a PNG".
png_facts() {
    local b
    read -ra b <<<"$(od -An -tu1 -N26 -v "$1" | tr '\n' ' ')"
    if [ "${b[*]:0:8}" != "137 80 78 71 13 10 26 10" ] || [ "${b[*]:12:4}" != "73 72 68 82" ] ||
        [ ${#b[@]} != 26 ]; then
        echo "not a PNG"
        return
    fi
    local width=$(((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19]))
    local height=$(((b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23]))
    echo "${width}x$height $( ((b[25] & 4)) && echo alpha || echo opaque)"
}

make_deb() {
    local arch deb pkgdir shlibs size status
    arch=$(dpkg --print-architecture)
    deb=$DIST/spaceflight_${VERSION}_${arch}.deb
    rm -rf "$STAGE" "$DIST"/spaceflight_*.deb
    umask 022
    DESTDIR=$STAGE cmake --install "$BUILD" >"$BUILD/install.log" ||
        { cat "$BUILD/install.log" >&2; fail "installing into $STAGE failed (log above)"; }

    pkgdir=$STAGE/usr/share/doc/spaceflight
    gzip -9n -c "$BUILD/packaging/changelog" >"$pkgdir/changelog.gz"
    gzip -9n "$STAGE/usr/share/man/man6/spaceflight.6"
    if grep -q '^[^#]' packaging/lintian-overrides; then
        mkdir -p "$STAGE/usr/share/lintian/overrides"
        grep '^[^#]' packaging/lintian-overrides >"$STAGE/usr/share/lintian/overrides/spaceflight"
    fi
    strip --strip-unneeded --remove-section=.comment --remove-section=.note \
        "$STAGE/usr/libexec/spaceflight/spaceflight" "$STAGE/usr/libexec/spaceflight/spaceflight-decoder"

    # Validate what desktops read, before packing it. An icon theme skips an icon whose size is
    # not its folder's; a menu icon needs its transparent corners.
    local icon want have entries metainfo
    for icon in "$STAGE"/usr/share/icons/hicolor/*/apps/spaceflight.png; do
        want=$(basename "$(dirname "$(dirname "$icon")")")
        have=$(png_facts "$icon")
        [ "$have" = "$want alpha" ] || fail "$icon is $have, expected $want with alpha"
    done
    # The menu entry and the metainfo, named by the component's ID: both validators of
    # AppStream and the desktop entry's own must find nothing to say, not even a warning.
    entries=("$STAGE"/usr/share/applications/*.desktop)
    metainfo=("$STAGE"/usr/share/metainfo/*.metainfo.xml)
    [ ${#entries[@]} = 1 ] && [ ${#metainfo[@]} = 1 ] ||
        fail "expected one desktop entry and one metainfo file in $STAGE, found ${#entries[@]} and ${#metainfo[@]}"
    [ "$(basename "${entries[0]}" .desktop)" = "$(basename "${metainfo[0]}" .metainfo.xml)" ] ||
        fail "the desktop entry ${entries[0]##*/} is not named by the metainfo's ID ${metainfo[0]##*/}"
    validate desktop-file-validate "${entries[0]}"
    validate appstreamcli validate --pedantic --no-net --no-color "${metainfo[0]}"
    if command -v appstream-util >/dev/null; then
        validate appstream-util validate --nonet "${metainfo[0]}"
    else
        say "appstream-util: not in this release's archive"
    fi
    # The two together, with the icon, as a software centre reads them from the installed tree.
    validate appstreamcli validate-tree --pedantic --no-net --no-color "$STAGE"

    # Dependencies: the packages of the shared libraries the program and its decoder process link, as dpkg-shlibdeps
    # finds them (it wants a debian/control, so it runs in a scratch source folder), plus what
    # the program loads at run time that no link shows: OpenGL (libepoxy and SDL2 open libGL
    # themselves) and the monospaced face of its overlay.
    mkdir -p "$BUILD/shlibs/debian"
    printf 'Source: spaceflight\n\nPackage: spaceflight\nArchitecture: any\n' >"$BUILD/shlibs/debian/control"
    shlibs=$(cd "$BUILD/shlibs" && dpkg-shlibdeps -O "$STAGE/usr/libexec/spaceflight/spaceflight" \
        "$STAGE/usr/libexec/spaceflight/spaceflight-decoder" 2>"$BUILD/shlibdeps.log") ||
        { cat "$BUILD/shlibdeps.log" >&2; fail "dpkg-shlibdeps failed (above)"; }
    shlibs=${shlibs#shlibs:Depends=}
    [ -n "$shlibs" ] || fail "dpkg-shlibdeps found no dependencies"

    size=$(du -sk --apparent-size "$STAGE" | cut -f1)
    mkdir -p "$STAGE/DEBIAN"
    sed -e "s/@VERSION@/$VERSION/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@SHLIBS@/$shlibs/" \
        -e "/^#/d" packaging/control >"$STAGE/DEBIAN/control"
    (cd "$STAGE" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | LC_ALL=C sort -z |
        xargs -0 md5sum) >"$STAGE/DEBIAN/md5sums"
    find "$STAGE" -type d -exec chmod 0755 {} +
    find "$STAGE/DEBIAN" -type f -exec chmod 0644 {} +

    # The same bytes for the same sources: every time is the last commit's.
    find "$STAGE" -exec touch -h -d @"$SOURCE_DATE_EPOCH" {} +
    dpkg-deb --root-owner-group -Zxz --build "$STAGE" "$deb" >/dev/null || fail "dpkg-deb could not build $deb"
    say "built $deb ($(du -k "$deb" | cut -f1) KiB, installed $size KiB)"
    say "depends: $(sed -n 's/^Depends: //p' "$STAGE/DEBIAN/control")"
    say "for $(. /etc/os-release && echo "$PRETTY_NAME"), the release it was built on; on another release scripts/release/package.sh makes that release's package"

    # lintian: no error and no warning that the overrides file does not explain.
    # (It warns on stderr when run as root, as in CI; that line is no finding.)
    lintian --fail-on error,warning --display-info --pedantic "$deb" 2>&1 |
        grep -v '^running with root privileges' >"$BUILD/lintian.log" && status=0 || status=${PIPESTATUS[0]}
    if [ "$status" != 0 ]; then
        cat "$BUILD/lintian.log" >&2
        fail "lintian found problems in $deb (above)"
    fi
    sed 's/^/package: lintian: /' "$BUILD/lintian.log"
    say "lintian: no errors, no warnings ($(grep -c . "$BUILD/lintian.log" || true) other findings)"
}

make_zip() {
    local win=$BUILD/windows zip dir name
    zip=$DIST/spaceflight-${VERSION}-windows.zip
    WINDOWS_BUILD_DIR=$win bash scripts/windows/build-windows.sh "$BUILD/run" ||
        fail "the Windows build failed (above)"
    dir=$BUILD/zip/spaceflight
    rm -rf "$BUILD/zip" "$DIST"/spaceflight-*-windows.zip
    mkdir -p "$dir/images"
    cp "$win/run/spaceflight.exe" "$dir/"
    # The asset list as the build wrote it into the launcher.
    for name in $(sed -n 's/^ASSET_NAMES=(\(.*\))$/\1/p' "$BUILD/packaging/spaceflight"); do
        [ -f "$BUILD/run/$name" ] || fail "the asset $BUILD/run/$name is missing: the asset tool did not run"
        cp "$BUILD/run/$name" "$dir/$name"
    done
    [ "$(find "$dir" -type f | wc -l)" = 10 ] || fail "$dir does not hold the program and its nine assets"
    # Windows line ends, for any editor there.
    sed 's/$/\r/' "$BUILD/packaging/README-windows.txt" >"$dir/README.txt"
    sed 's/$/\r/' LICENSE >"$dir/LICENSE.txt"
    # The same bytes for the same sources: fixed times and order, no extra attributes.
    find "$BUILD/zip" -exec touch -h -d @"$SOURCE_DATE_EPOCH" {} +
    (cd "$BUILD/zip" && find spaceflight | LC_ALL=C sort | TZ=UTC zip -q -X -9 "$zip" -@) ||
        fail "zip could not write $zip"
    say "built $zip ($(du -k "$zip" | cut -f1) KiB): $(cd "$BUILD/zip" && find spaceflight -type f | LC_ALL=C sort | tr '\n' ' ')"
}

[ $MAKE_DEB = 0 ] || make_deb
[ $MAKE_ZIP = 0 ] || make_zip
