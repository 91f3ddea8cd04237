#!/usr/bin/env bash
# Remakes the image corpus in this folder from two pictures drawn by ImageMagick: every file with
# ImageMagick's convert, libjpeg-turbo's cjpeg, pngcrush or netpbm's pamtotga, or (where no tool writes the variant)
# by the few lines of Python below that edit a tool's output. The reference pixels (*.pam, 8-bit
# RGB_ALPHA) are what ImageMagick or djpeg decode, cut to 8 bits by keeping the high byte as
# libpng's 16-bit strip does. The tests need only the files; this script documents them.
# Needs: imagemagick, libjpeg-turbo-progs, pngcrush, netpbm, python3. Usage: make_corpus.sh
set -euo pipefail
cd "$(dirname "$0")"
C=/usr/bin/convert  # ImageMagick's own, whatever stands earlier in PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -f -- *.png *.jpg *.bmp *.tga *.pam

# The pictures: smooth gradients with mild noise, 37 x 23 (odd, so every row needs padding), an
# alpha plane (a radial gradient) and 16-bit versions whose low bytes carry noise of their own.
$C -size 37x23 gradient:'#204080-#e0c040' \( -size 23x37 gradient:'#ff2000-#00ff80' -rotate 90 \) \
  -compose blend -define compose:args=50 -composite -seed 7 -attenuate 0.25 +noise Gaussian \
  -depth 8 "$work/rgb.png"
$C -size 37x23 radial-gradient:white-black -depth 8 "$work/alpha.png"
$C "$work/rgb.png" "$work/alpha.png" -alpha off -compose copy_opacity -composite -depth 8 "$work/rgba.png"
$C "$work/rgb.png" -depth 16 -seed 3 -attenuate 0.05 +noise Uniform "$work/rgb16.png"
$C "$work/rgba.png" -depth 16 -seed 4 -attenuate 0.05 +noise Uniform "$work/rgba16.png"
$C "$work/rgb.png" -colorspace Gray "$work/grey.png"
$C "$work/rgb.png" -colors 8 "$work/few.png"
$C "$work/rgb.png" -depth 8 "$work/rgb.ppm"
$C "$work/alpha.png" -depth 8 "$work/alpha.pgm"

S="-strip -define png:exclude-chunks=date,time"
# PNG, every colour type and depth libpng expands.
$C "$work/rgb.png" $S PNG24:png_rgb8.png
$C "$work/rgba.png" $S PNG32:png_rgba8.png
$C "$work/rgb16.png" $S PNG48:png_rgb16.png
$C "$work/rgba16.png" $S PNG64:png_rgba16.png
$C "$work/grey.png" $S -define png:color-type=0 -define png:bit-depth=8 png_grey8.png
$C "$work/grey.png" $S -depth 16 -seed 5 -attenuate 0.05 +noise Uniform -define png:color-type=0 \
  -define png:bit-depth=16 png_grey16.png
$C "$work/grey.png" $S -depth 4 -define png:bit-depth=4 png_grey4.png
$C "$work/grey.png" $S -depth 2 -define png:bit-depth=2 png_grey2.png
$C "$work/grey.png" $S -monochrome -define png:color-type=0 -define png:bit-depth=1 png_grey1.png
$C "$work/grey.png" "$work/alpha.png" -alpha off -compose copy_opacity -composite $S \
  -define png:color-type=4 -define png:bit-depth=8 png_greyalpha8.png
$C "$work/rgb.png" $S -colors 200 PNG8:png_palette8.png
$C "$work/rgb.png" $S -colors 16 -define png:bit-depth=4 PNG8:png_palette4.png
$C "$work/rgba.png" $S -colors 200 PNG8:png_palette_trns.png
$C "$work/rgba.png" $S -interlace PNG PNG32:png_interlaced.png
$C "$work/few.png" $S PNG24:"$work/few24.png"


# tRNS keys: the colour of the top-left pixel, read by ImageMagick.
key=$($C "$work/few24.png" -format '%[fx:int(255*p{0,0}.r)] %[fx:int(255*p{0,0}.g)] %[fx:int(255*p{0,0}.b)]' info:)
grey_key=$($C png_grey8.png -format '%[fx:int(255*p{5,5}.r)]' info:)
python3 - "$work" $key $grey_key <<'PY'
import struct, sys, zlib
work, r, g, b, grey = sys.argv[1], *map(int, sys.argv[2:6])

def chunks(data):
    pos, out = 8, []
    while pos < len(data):
        length = struct.unpack('>I', data[pos:pos + 4])[0]
        out.append((data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]))
        pos += 12 + length
    return out

def png(chunk_list):
    out = b'\x89PNG\r\n\x1a\n'
    for kind, body in chunk_list:
        out += struct.pack('>I', len(body)) + kind + body
        out += struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
    return out

def insert_before_idat(src, dst, extra):
    cs = chunks(open(src, 'rb').read())
    i = next(n for n, c in enumerate(cs) if c[0] == b'IDAT')
    open(dst, 'wb').write(png(cs[:i] + extra + cs[i:]))

insert_before_idat(work + '/few24.png', 'png_rgb_trns.png', [(b'tRNS', struct.pack('>HHH', r, g, b))])
insert_before_idat('png_grey8.png', 'png_grey_trns.png', [(b'tRNS', struct.pack('>H', grey))])
# Text chunks: a Shift-JIS name, "Left" in hexadecimal, "Top" after blanks and a tab (-10), and
# "Mode" compressed (zTXt).
name = '立ち絵.bmp'.encode('cp932')
insert_before_idat('png_rgb8.png', 'png_text.png', [
    (b'tEXt', b'Name\0' + name),
    (b'tEXt', b'Left\x001A'),
    (b'tEXt', b'Top\0 \tFFFFFFF6'),
    (b'zTXt', b'Mode\0\0' + zlib.compress(b'12')),
])
PY
pngcrush -q -brute png_rgba8.png png_crushed.png >/dev/null

# JPEG: cjpeg with its sampling, Huffman and progressive options; a greyscale one; CMYK from
# ImageMagick (a colour space the decoder refuses).
cjpeg -quality 85 -outfile jpeg_420.jpg "$work/rgb.ppm"
cjpeg -quality 90 -sample 2x1 -outfile jpeg_422.jpg "$work/rgb.ppm"
cjpeg -quality 95 -sample 1x1 -optimize -outfile jpeg_444_optimised.jpg "$work/rgb.ppm"
cjpeg -quality 80 -progressive -outfile jpeg_progressive.jpg "$work/rgb.ppm"
cjpeg -quality 85 -restart 1 -outfile jpeg_restart.jpg "$work/rgb.ppm"
cjpeg -quality 85 -grayscale -outfile jpeg_grey.jpg "$work/rgb.ppm"
$C "$work/rgb.png" -strip -colorspace CMYK -quality 85 jpeg_cmyk.jpg
# The alpha block, every kind: the plane raw, as zlib, as a greyscale JPEG (cjpeg) and as a grey
# PNG (ImageMagick), inside APP2 segments (kinds 0-3) or appended to the file (0x11-0x13).
cjpeg -quality 90 -grayscale -outfile "$work/alpha.jpg" "$work/alpha.pgm"
$C "$work/alpha.png" -strip -define png:color-type=0 -define png:bit-depth=8 "$work/alpha_grey.png"
python3 - "$work" <<'PY'
import struct, sys, zlib
work = sys.argv[1]
base = open('jpeg_420.jpg', 'rb').read()
pgm = open(work + '/alpha.pgm', 'rb').read()
raw = pgm[pgm.index(b'255\n') + 4:]
blocks = {0: raw, 1: open(work + '/alpha.jpg', 'rb').read(), 2: zlib.compress(raw, 9),
          3: open(work + '/alpha_grey.png', 'rb').read()}
app0_end = 4 + struct.unpack('>H', base[4:6])[0]  # SOI, then the JFIF APP0 segment

def inside(kind):  # APP2 segments: the first holds up to 0xFFF5 bytes, the others 0xFFFD
    data = blocks[kind]
    first = data[:0xFFF5]
    out = b'\xff\xe2' + struct.pack('>H', 2 + 8 + len(first)) + b'ALP' + bytes([kind]) + \
        struct.pack('<i', len(data)) + first
    rest = data[len(first):]
    while rest:
        piece, rest = rest[:0xFFFD], rest[0xFFFD:]
        out += b'\xff\xe2' + struct.pack('>H', 2 + len(piece)) + piece
    return base[:app0_end] + out + base[app0_end:]

def appended(kind):
    header = b'\xff\xe2' + struct.pack('>H', 10) + b'ALP' + bytes([kind]) + b'\0\0\0\0'
    stream = base[:app0_end] + header + base[app0_end:]
    at = app0_end + 8
    stream = stream[:at] + struct.pack('<i', len(stream)) + stream[at + 4:]
    return stream + blocks[kind & 0x0F]

names = {0: 'raw', 1: 'jpeg', 2: 'zlib', 3: 'png'}
for kind in range(4):
    open('jpeg_alpha_%s.jpg' % names[kind], 'wb').write(inside(kind))
for kind in (0x11, 0x12, 0x13):
    open('jpeg_alpha_%s_appended.jpg' % names[kind & 0x0F], 'wb').write(appended(kind))
PY

# BMP: ImageMagick's BMP3 (40-byte header) at 1, 4, 8, 24 and 32 bits, BMP2 (OS/2) at 8 and 24,
# BMP (V5 header, 124 bytes) at 24, a V4 header (108 bytes) cut from that one, and RLE8.
$C "$work/rgb.png" -monochrome BMP3:bmp_1.bmp
$C "$work/rgb.png" -colors 16 -compress None BMP3:bmp_4.bmp
$C "$work/rgb.png" -colors 200 -type Palette -compress None BMP3:bmp_8.bmp
$C "$work/rgb.png" BMP3:bmp_24.bmp
$C "$work/rgba.png" -define bmp3:alpha=true BMP3:bmp_32.bmp
$C "$work/rgb.png" -colors 100 -type Palette -compress None BMP2:bmp_os2_8.bmp
$C "$work/rgb.png" BMP2:bmp_os2_24.bmp
$C "$work/rgb.png" BMP:bmp_v5_24.bmp
$C "$work/rgb.png" -colors 200 -type Palette -compress RLE BMP3:bmp_rle8.bmp
python3 - <<'PY'
import struct
v5 = open('bmp_v5_24.bmp', 'rb').read()
offset = struct.unpack('<I', v5[10:14])[0]
v4 = bytearray(v5[:14 + 108] + v5[14 + 124:])
v4[14:18] = struct.pack('<I', 108)
v4[10:14] = struct.pack('<I', offset - 16)
v4[2:6] = struct.pack('<I', len(v4))
open('bmp_v4_24.bmp', 'wb').write(v4)
PY

# TGA: netpbm's pamtotga writes types 1, 2, 3 and their run-length forms 9, 10, 11, bottom-left
# origin, with an image id (ImageMagick 6.9 stores its rows top first under a bottom-left origin,
# so its files are not used). The top-left, right-to-left and 16-bit (5-5-5) variants are
# rewritten from the 24-bit file by the Python below.
$C "$work/rgb.png" -colors 100 -depth 8 "$work/colours100.ppm"
$C "$work/rgba.png" -depth 8 PAM:"$work/rgba.pam"
$C "$work/grey.png" -depth 8 "$work/grey.pgm"
pamtotga -rgb -norle "$work/rgb.ppm" > tga_24.tga 2>/dev/null
pamtotga -rgb "$work/rgb.ppm" > tga_rle24.tga 2>/dev/null
pamtotga -norle "$work/rgba.pam" > tga_32.tga 2>/dev/null
pamtotga "$work/rgba.pam" > tga_rle32.tga 2>/dev/null
pamtotga -mono -norle "$work/grey.pgm" > tga_grey.tga 2>/dev/null
pamtotga -mono "$work/grey.pgm" > tga_rle_grey.tga 2>/dev/null
pamtotga -cmap -norle "$work/colours100.ppm" > tga_palette.tga 2>/dev/null
pamtotga -cmap "$work/colours100.ppm" > tga_rle_palette.tga 2>/dev/null
python3 - <<'PY'
src = open('tga_24.tga', 'rb').read()
w, h, start = 37, 23, 18 + src[0]
head, pix = bytearray(src[:18]), src[start:start + w * h * 3]
head[0] = 0  # no image id
rows = [pix[y * w * 3:(y + 1) * w * 3] for y in range(h)]
top = bytearray(head); top[17] = 0x20
open('tga_topleft.tga', 'wb').write(bytes(top) + b''.join(reversed(rows)))
right = bytearray(head); right[17] = 0x10
flip = lambda r: b''.join(r[x * 3:x * 3 + 3] for x in reversed(range(w)))
open('tga_rightleft.tga', 'wb').write(bytes(right) + b''.join(flip(r) for r in rows))
five = bytearray(head); five[16] = 16
out = bytearray()
for r in rows:
    for x in range(w):
        b, g, rr = r[x * 3], r[x * 3 + 1], r[x * 3 + 2]
        v = (rr >> 3) << 10 | (g >> 3) << 5 | (b >> 3)
        out += bytes([v & 0xFF, v >> 8])
open('tga_16.tga', 'wb').write(bytes(five) + bytes(out))
PY

# Reference pixels.
pam() {  # pam SOURCE-PIXELS(16-bit RGBA raw) WIDTH HEIGHT OUT
  python3 - "$@" <<'PY'
import sys
raw, w, h, out = open(sys.argv[1], 'rb').read(), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
body = bytes(raw[i] for i in range(0, len(raw), 2))  # high byte of each big-endian sample
assert len(body) == w * h * 4
open(out, 'wb').write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n'
                      % (w, h) + body)
PY
}
for f in png_*.png bmp_*.bmp; do
  case $f in bmp_rle8.bmp) continue ;; esac
  $C "$f" -depth 16 -endian MSB "RGBA:$work/px"
  pam "$work/px" 37 23 "${f%.*}.pam"
done
# TGA is lossless: each file's reference is its source picture (the 16-bit one: its 5-bit
# channels c widened as (c << 3) | (c >> 2)).
ref() { $C "$1" -depth 16 -endian MSB "RGBA:$work/px"; pam "$work/px" 37 23 "$2"; }
for f in tga_24 tga_rle24 tga_topleft tga_rightleft; do ref "$work/rgb.ppm" $f.pam; done
for f in tga_32 tga_rle32; do ref "$work/rgba.pam" $f.pam; done
for f in tga_grey tga_rle_grey; do ref "$work/grey.pgm" $f.pam; done
for f in tga_palette tga_rle_palette; do ref "$work/colours100.ppm" $f.pam; done
python3 - "$work" <<'PY'
import sys
ppm = open(sys.argv[1] + '/rgb.ppm', 'rb').read()
rgb = ppm[ppm.index(b'255\n') + 4:]
wide = lambda c: (c >> 3) << 3 | (c >> 3) >> 2
body = b''.join(bytes([wide(rgb[i]), wide(rgb[i + 1]), wide(rgb[i + 2]), 255])
                for i in range(0, len(rgb), 3))
open('tga_16.pam', 'wb').write(b'P7\nWIDTH 37\nHEIGHT 23\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' + body)
PY
for f in jpeg_420 jpeg_422 jpeg_444_optimised jpeg_progressive jpeg_restart jpeg_grey; do
  djpeg -pnm -outfile "$work/$f.pnm" "$f.jpg"
  $C "$work/$f.pnm" -depth 16 -endian MSB "RGBA:$work/px"
  pam "$work/px" 37 23 "$f.pam"
done
# The alpha-block files: jpeg_420's colours with the plane each block decodes to.
djpeg -outfile "$work/alpha_jpeg.pgm" "$work/alpha.jpg"
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
def samples(path):
    d = open(path, 'rb').read()
    return d[d.index(b'255\n') + 4:]
colour = open('jpeg_420.pam', 'rb').read()
head, body = colour[:colour.index(b'ENDHDR\n') + 7], bytearray(colour[colour.index(b'ENDHDR\n') + 7:])
for name, plane in (('lossless', samples(work + '/alpha.pgm')), ('jpeg', samples(work + '/alpha_jpeg.pgm'))):
    out = bytearray(body)
    out[3::4] = plane
    open('jpeg_alpha_%s.pam' % name, 'wb').write(head + bytes(out))
PY
# Identical references are kept once, under the first name; the mapping is printed for the test
# table (file -> reference).
python3 - <<'PY'
import glob, hashlib, os
groups = {}
for pam in sorted(glob.glob('*.pam')):
    groups.setdefault(hashlib.sha1(open(pam, 'rb').read()).hexdigest(), []).append(pam)
for names in groups.values():
    for extra in names[1:]:
        os.remove(extra)
    for name in names:
        print(name[:-4], '->', names[0])
PY
