#!/usr/bin/env bash
# Files players bring, through our guarded loaders, as a table: the .x models, PNGs and JPEGs that
# Debian ships as Assimp's test data (assimp-testmodels), and images of every kind made here
# (ImageMagick and libjpeg's cjpeg): each PNG colour type and bit depth, interlaced, palettes with
# transparency, JPEG 4:4:4/4:2:2/4:2:0/4:1:1, grey, progressive, arithmetic, restart markers, CMYK,
# odd sizes. One line a file: what it became, or why it was refused, and the milliseconds. Exits 1
# when a file crashed the decoder or ran into its time limit (the guard's own limits).
#   scripts/survey-files.sh [--wine]     after scripts/build.sh; the corpus goes to build/survey/
# --wine also loads every file with the platform's D3DX: bench/file_survey_d3dx.cpp, built with
# MinGW-w64 and run under Wine (both installed when missing), its lines in build/survey/wine.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib/say.sh
survey=build/bench/file_survey
[ -x "$survey" ] || fail "$survey is missing: run scripts/build.sh file_survey first"
bash scripts/install-packages.sh assimp-testmodels imagemagick libjpeg-turbo-progs >/dev/null ||
  fail "cannot install assimp-testmodels, imagemagick and libjpeg-turbo-progs"

corpus=$root/build/survey/files
rm -rf "$corpus"
mkdir -p "$corpus"

# The third-party files: every .x model (the extension-less ones too) and every PNG and JPEG.
models=/usr/share/assimp/models
for f in "$models"/X/*; do
  case $f in
    *.x|*.X) cp "$f" "$corpus/" ;;
    *) head -c 4 "$f" | grep -q '^xof ' && cp "$f" "$corpus/$(basename "$f").x" ;;
  esac
done
find "$models" -type f \( -iname '*.png' -o -iname '*.jpg' -o -iname '*.jpeg' \) -print0 |
  while IFS= read -r -d '' f; do cp "$f" "$corpus/assimp-$(basename "$(dirname "$f")")-$(basename "$f")"; done

# The made ones, from one colourful picture with an alpha ramp.
made=$corpus/made
mkdir -p "$made"
src=$made/source.png
convert -size 61x37 -seed 7 plasma:fractal \( -size 61x37 gradient:white-black \) \
  -alpha off -compose CopyOpacity -composite "$src"
# PNGs of every colour type and bit depth, written sample by sample (ImageMagick will not write
# some of them): a colour ramp, alpha falling left to right, tRNS where named.
python3 - "$made" <<'PY'
import struct, sys, zlib
out = sys.argv[1]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
def write(name, width, height, kind, depth, sample, palette=None, trns=None):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[kind]
    top = (1 << depth) - 1
    rows = b""
    for y in range(height):
        bits, row = [], bytearray()
        for x in range(width):
            for c in range(channels):
                bits.append(sample(x, y, c, top))
        if depth >= 8:
            for v in bits:
                row += v.to_bytes(depth // 8, "big")
        else:
            acc, n = 0, 0
            for v in bits:
                acc, n = (acc << depth) | v, n + depth
                if n == 8:
                    row.append(acc); acc, n = 0, 0
            if n:
                row.append(acc << (8 - n))
        rows += b"\0" + bytes(row)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, kind, 0, 0, 0))
    if palette:
        png += chunk(b"PLTE", bytes(palette))
    if trns is not None:
        png += chunk(b"tRNS", trns)
    png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    open(f"{out}/{name}.png", "wb").write(png)
W, H = 61, 37
def colour(x, y, c, top):
    v = [x / (W - 1), y / (H - 1), ((x + y) % 17) / 16][c % 3]
    return round(v * top)
def alpha(x, y, top):
    return round((1 - x / (W - 1)) * top)
for d in (1, 2, 4, 8, 16):
    write(f"grey-{d}", W, H, 0, d, lambda x, y, c, t: colour(x, y, 0, t))
for d in (8, 16):
    write(f"grey-alpha-{d}", W, H, 4, d, lambda x, y, c, t: colour(x, y, 0, t) if c == 0 else alpha(x, y, t))
    write(f"rgb-{d}", W, H, 2, d, colour)
    write(f"rgba-{d}", W, H, 6, d, lambda x, y, c, t: colour(x, y, c, t) if c < 3 else alpha(x, y, t))
for d in (1, 2, 4, 8):
    n = 1 << d
    pal = [v for i in range(n) for v in (i * 255 // (n - 1), 255 - i * 255 // (n - 1), (i * 97) % 256)]
    write(f"palette-{d}", W, H, 3, d, lambda x, y, c, t: (x * 7 + y * 3) % (t + 1), pal)
    write(f"palette-{d}-transparent", W, H, 3, d, lambda x, y, c, t: (x * 7 + y * 3) % (t + 1), pal,
          bytes([0, 128][: n - 1] if n > 2 else [0]))
write("grey-8-transparent-colour", W, H, 0, 8, lambda x, y, c, t: 7 if x < 10 else colour(x, y, 0, t), trns=struct.pack(">H", 7))
write("grey-16-transparent-colour", W, H, 0, 16, lambda x, y, c, t: 7 if x < 10 else colour(x, y, 0, t), trns=struct.pack(">H", 7))
write("rgb-8-transparent-colour", W, H, 2, 8, lambda x, y, c, t: 7 if x < 10 else colour(x, y, c, t), trns=struct.pack(">HHH", 7, 7, 7))
write("rgb-16-transparent-colour", W, H, 2, 16, lambda x, y, c, t: 7 if x < 10 else colour(x, y, c, t), trns=struct.pack(">HHH", 7, 7, 7))
write("rgb-8-1x1", 1, 1, 2, 8, colour)
write("rgba-8-3x5", 3, 5, 6, 8, lambda x, y, c, t: colour(x, y, c, t) if c < 3 else alpha(x, y, t))
write("grey-1-257x3", 257, 3, 0, 1, lambda x, y, c, t: (x + y) & 1)
PY
# Meshes in the layouts the platform reads: no material list, a top-level material no list uses
# or one a list names, the first object on the header's line, several matrices in a frame,
# top-level meshes beside a frame, nested frames (decimal points everywhere: Wine's reader wants
# them). Each matrix moves or scales z so that the z range tells the orders apart.
python3 - "$made" <<'PY'
import sys
out = sys.argv[1]
def tri(z, inside=""):
    return f"Mesh {{\n 3;\n 0.0;0.0;{z:.1f};,\n 1.0;0.0;{z:.1f};,\n 0.0;1.0;{z:.1f};;\n 1;\n 3;0,1,2;;\n{inside}}}\n"
def matrix(values): return "FrameTransformMatrix {\n " + ",".join(f"{v:.6f}" for v in values) + ";;\n}\n"
def move(z): return matrix([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, z, 1])
def scale(s): return matrix([s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1])
head = "xof 0303txt 0032\n"
red = "Material red {\n 1.000000;0.000000;0.000000;1.000000;;\n 5.000000;\n 0.000000;0.000000;0.000000;;\n 0.000000;0.000000;0.000000;;\n}\n"
inside = "MeshMaterialList {\n 1;\n 1;\n 0;;\n " + red + "}\n"
meshes = {
    "no-material-list": head + tri(0),
    "unused-top-level-material": head + red + tri(0),
    "list-naming-a-top-level-material": head + red + tri(0, "MeshMaterialList {\n 1;\n 1;\n 0;;\n {red}\n}\n"),
    "list-inside": head + tri(0, inside),
    "object-on-the-header-line": "xof 0303txt 0032" + tri(1),
    "object-after-a-space-on-the-header-line": "xof 0303txt 0032 " + tri(1, inside),
    "several-matrices-z-0-2-5": head + "Frame {\n" + tri(0) + move(2) + tri(0) + move(3) + tri(0) + "}\n",
    "top-level-meshes-beside-a-frame-z-0-2-0": head + tri(0) + "Frame g {\n" + move(2) + tri(0) + "}\n" + tri(0),
    "nested-scale-2-then-child-move-1": head + "Frame outer {\n" + scale(2) + "Frame inner {\n" + move(1) + tri(0) + "}\n}\n",
    "one-frame-scale-2-then-move-1": head + "Frame {\n" + tri(0) + scale(2) + move(1) + tri(0) + "}\n",
}
for name, text in meshes.items():
    open(f"{out}/{name}.x", "w").write(text)
PY

# Interlaced ones, by ImageMagick from the written ones.
for f in rgba-8 rgb-16 palette-4 grey-2; do convert "$made/$f.png" -interlace PNG "png:$made/$f-interlaced.png"; done

convert "$src" -alpha off "$made/source.ppm"
convert "$src" -alpha off -resize '3x5!' "$made/small.ppm"
convert "$src" -alpha off -resize '1x1!' "$made/dot.ppm"
jpeg() {  # NAME [cjpeg options] (from source.ppm unless the last option names a file)
  local name=$1
  shift
  cjpeg -quality 90 "$@" -outfile "$made/$name.jpg" "$made/source.ppm"
}
jpeg ycc-444 -sample 1x1
jpeg ycc-422 -sample 2x1
jpeg ycc-420 -sample 2x2
jpeg ycc-411 -sample 4x1
jpeg grey -grayscale
jpeg progressive -progressive
jpeg arithmetic -arithmetic
jpeg restart-every-row -restart 1
jpeg restart-every-block -restart 1B
jpeg optimised-progressive-arithmetic -progressive -arithmetic
cjpeg -quality 90 -outfile "$made/odd-3x5.jpg" "$made/small.ppm"
cjpeg -quality 90 -outfile "$made/odd-1x1.jpg" "$made/dot.ppm"
convert "$src" -alpha off -colorspace CMYK "$made/cmyk-adobe.jpg"
rm -f "$made"/*.ppm

mapfile -t files < <(find "$corpus" -type f \( -iname '*.x' -o -iname '*.png' -o -iname '*.jpg' -o -iname '*.jpeg' \) | sort)
status=0
"$survey" "${files[@]}" | sed "s|$corpus/||" | tee build/survey/ours.txt || status=$?

if [ "${1:-}" = --wine ]; then
  source scripts/lib/wine.sh
  wine_setup "$root/build/survey"
  bash scripts/install-packages.sh g++-mingw-w64-x86-64 >/dev/null
  exe=$root/build/survey/file_survey_d3dx.exe
  x86_64-w64-mingw32-g++ -O1 -std=c++17 -o "$exe" bench/file_survey_d3dx.cpp \
    -ld3d9 -ld3dx9 -luser32 -lgdi32 -static-libgcc -static-libstdc++
  # Relative names from the corpus folder, which Wine reaches through its Z: drive.
  (cd "$corpus" && "$root/scripts/with-display.sh" bash -c \
    'source "$1/scripts/lib/wine.sh" && wine_setup "$2" && wine_prefix "$2" >/dev/null && shift 2 && "$WINE" "$@"' \
    _ "$root" "$root/build/survey" "$exe" "${files[@]#"$corpus/"}") | tr -d '\r' | tee build/survey/wine.txt
fi
exit $status
