// TLG pictures: TLG5 (row differences packed with LZSS), TLG6 (per-block prediction, colour
// decorrelation and adaptive Golomb coding) and TLG0 (one TLG5 or TLG6 stream plus tagged
// metadata: name, offsets, mode). The format dispatch of image.h hands every buffer that begins
// "TL" to loadHeader and loadImage here, and saveImage kind 3 to saveImage here.
// Decoding checks every length and count it reads against the data and the picture, so a damaged
// file gives null (or the empty record) and never a read or write past a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "image/image.h"

namespace tsumugi::tlg {

// The size and depth of a TLG buffer (through a TLG0 wrapper to the stream inside): TLG5 width,
// height and colours x 8 at 12, 16 and 11; TLG6 at 15, 19 and 11. False, with the outputs
// untouched, for anything else or a buffer too short to hold those fields.
bool loadHeader(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* bits);

// Processor-specific routines. Every level gives the same pixels; the best one the processor
// has is the default, and tests pin each level to compare them.
enum class Simd { kScalar, kSsse3, kAvx2 };
Simd bestSimd();

struct DecodeOptions {
  // Decoding threads: 0 lets the library choose (two for TLG6 pictures of a quarter megapixel
  // or more on a machine with two or more processors, else one); 1 decodes on the calling
  // thread only; 2 or more use two for TLG6. TLG5 decodes on one: its LZSS window runs through
  // the whole file.
  int threads = 0;
  Simd simd = bestSimd();  // lowered to what the processor has
};

// Decodes a TLG buffer into a new record (width, height, bits = colours x 8, B G R A pixels,
// name, offsets and mode from TLG0 tags). Null below 48 bytes or on a decoding error. An
// unknown signature after "TL", a TLG5 stream with colours other than 1, 3 or 4, or a TLG6
// stream with non-zero reserved bytes or colours other than 1, 3 or 4 give the empty record:
// width and height 0, no pixels (freeImage releases it like any other). One-colour pictures come
// out grey: B = G = R = the stored byte, A = 255.
ImageRecord* loadImage(const uint8_t* data, size_t size);
ImageRecord* loadImage(const uint8_t* data, size_t size, const DecodeOptions& options);

// Encodes `image` into `out` as TLG5 (variant 0) or TLG6 (variant non-zero), with `bits` per
// pixel (0 = the record's; 8 takes byte 0 (B) of each pixel, 24 B G R, 32 all four), wrapped in
// TLG0 when the record has a name or a non-zero mode. The wrapper first replaces the last three
// characters of the record's own name with "tlg". False, with the reason in `message` (the text
// saveImage prints), when the record is null, the depth is not 8, 24 or 32, memory runs out or
// a TLG6 band needs more than 0x3FFFFFFF bits.
bool encodeImage(ImageRecord* image, int32_t bits, int32_t variant, std::string& out,
                 std::string& message);

// saveImage kind 3: encodes as above and writes the file in one piece. 1 when written; 0 with a
// message on the console ("TLG: \"name\" 画像データが空です\n" for a null record, the
// "SaveTLG6: ..." texts, "TLG: \"name\" 画像を保存出来ませんでした\n" when the file cannot be
// written), and then no file is written.
int saveImage(std::string_view fileName, ImageRecord* image, int32_t bits, int32_t variant);

}  // namespace tsumugi::tlg
