// JPEG through libjpeg-turbo (the 6b interface): decoding to B, G, R, A with the "pos" APP1
// segment and the "ALP" alpha block, encoding with quality, Huffman and subsampling options.
//
// Index: errors and setjmp rules / segment walk / the alpha block / decoding / encoding.
//
// libjpeg's default error handler ends the process; ours longjmps back to the function that
// called setjmp. Each such function holds only plain values and pointers (no object with a
// destructor) and reads nothing after the jump that it changed after setjmp; everything that needs
// freeing lives in its caller.
//
// The alpha block: an APP2 segment whose payload begins "ALP", then a kind byte and a
// little-endian int32 d. Kinds 0-3 carry d bytes of alpha data from 12 bytes after the marker on,
// continued in the payloads of the APP2 segments that follow (at most 0xFFF5 bytes in the first,
// 0xFFFD in each other); kinds 0x11-0x13 have the data appended to the file from offset d to its
// end. The low nibble tells the encoding: 0 raw bytes, 1 a greyscale JPEG, 2 zlib, 3 a grey PNG.
#include <stdio.h>  // jpeglib.h needs FILE and size_t declared first
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/convert/convert.h"
#include "image/codec.h"

namespace tsumugi::codec {
namespace {

// --- Errors ------------------------------------------------------------------------------------
struct JpegError {
  jpeg_error_mgr manager;  // first, so the library's pointer to it is a pointer to this
  jmp_buf jump;
};

[[noreturn]] void errorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void outputNothing(j_common_ptr) {}

void initError(JpegError* error) {
  jpeg_std_error(&error->manager);
  error->manager.error_exit = errorExit;
  error->manager.output_message = outputNothing;  // warnings on corrupt data are not printed
}

int decodeErrorCode(const JpegError* error) {
  return error->manager.msg_code == JERR_OUT_OF_MEMORY ? kJpegNoMemory : kJpegDecodeError;
}

// A progressive file can hold any number of scans, each costing a pass over the picture; a
// hostile one with thousands would take minutes. Real encoders write about ten.
constexpr int kMaxScans = 500;
void limitScans(j_common_ptr cinfo) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (decompress->input_scan_number > kMaxScans) ERREXIT(cinfo, JERR_NOT_COMPILED);
}

// --- Segment walk ------------------------------------------------------------------------------
// The segments before the first scan. `at` is the offset of a segment's 0xFF, `marker` its code,
// `length` its length field (payload + 2); next() is false at SOS, EOI, the end or a malformed
// segment.
struct SegmentWalk {
  const uint8_t* data;
  size_t size;
  size_t next_ = 2;  // never past `size`
  size_t at = 0;
  uint8_t marker = 0;
  size_t length = 0;

  bool next() {
    for (;;) {
      // Bytes that are not a marker are passed over up to the next 0xFF, as libjpeg does.
      while (next_ < size && data[next_] != 0xFF) ++next_;
      if (next_ > size || size - next_ < 2) return false;
      const uint8_t code = data[next_ + 1];
      if (code == 0xFF) {  // a fill byte
        ++next_;
        continue;
      }
      if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {  // no length
        next_ += 2;
        continue;
      }
      if (code == 0xDA || code == 0xD9 || size - next_ < 4) return false;
      const size_t segmentLength = be16(data + next_ + 2);
      if (segmentLength < 2 || segmentLength > size - next_ - 2) return false;
      at = next_;
      marker = code;
      length = segmentLength;
      next_ += 2 + segmentLength;
      return true;
    }
  }
  const uint8_t* payload() const { return data + at + 4; }
  size_t payloadSize() const { return length - 2; }
};

bool isAlphaHeader(const SegmentWalk& walk) {
  return walk.marker == 0xE2 && walk.payloadSize() >= 8 &&
         std::memcmp(walk.payload(), "ALP", 3) == 0;
}

bool isStartOfFrame(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// --- Decoding ----------------------------------------------------------------------------------
enum class JpegOutput { Bgra, Grey };

// Reads the picture's "pos" segment: offsets, mode and name.
void readPosition(j_decompress_ptr cinfo, ImageRecord* image) {
  const jpeg_saved_marker_ptr first = cinfo->marker_list;
  if (first == nullptr || first->marker != JPEG_APP0 + 1 || first->data_length < 16 ||
      std::memcmp(first->data, "pos", 4) != 0) {
    return;
  }
  const uint8_t* p = first->data;
  image->offsetX = static_cast<int32_t>(le32(p + 4));
  image->offsetY = static_cast<int32_t>(le32(p + 8));
  image->mode = static_cast<int32_t>(le32(p + 12));
  const char* name = reinterpret_cast<const char*>(p + 16);
  setName(image, std::string_view(name, strnlen(name, first->data_length - 16)));
}

// Decodes into `out` (rows `stride` bytes apart): B, G, R, A (A = 255) or one grey byte per
// pixel. The picture must be `width` × `height`. `image`, when not null, receives the "pos"
// segment's fields.
int readJpeg(j_decompress_ptr cinfo, JpegError* error, const uint8_t* data, size_t size,
             JpegOutput output, int32_t width, int32_t height, uint8_t* out, size_t stride,
             ImageRecord* image, jpeg_progress_mgr* progress) {
  if (setjmp(error->jump)) return decodeErrorCode(error);
  jpeg_create_decompress(cinfo);
  progress->progress_monitor = limitScans;
  cinfo->progress = progress;
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  if (image != nullptr) {
    for (int app = 1; app <= 11; ++app) jpeg_save_markers(cinfo, JPEG_APP0 + app, 0xFFFF);
  }
  jpeg_read_header(cinfo, TRUE);
  if (cinfo->image_width != static_cast<JDIMENSION>(width) ||
      cinfo->image_height != static_cast<JDIMENSION>(height)) {
    return kImageWrongRecord;
  }
  if (image != nullptr) readPosition(cinfo, image);
  cinfo->out_color_space = output == JpegOutput::Bgra ? JCS_EXT_BGRA : JCS_GRAYSCALE;
  jpeg_start_decompress(cinfo);
  const int components = output == JpegOutput::Bgra ? 4 : 1;
  if (cinfo->output_components != components ||
      cinfo->output_width != static_cast<JDIMENSION>(width) ||
      cinfo->output_height != static_cast<JDIMENSION>(height)) {
    return kJpegDecodeError;
  }
  JSAMPROW rows[16];
  while (cinfo->output_scanline < cinfo->output_height) {
    const JDIMENSION first = cinfo->output_scanline;
    JDIMENSION count = cinfo->output_height - first;
    if (count > 16) count = 16;
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = out + (first + i) * stride;
    if (jpeg_read_scanlines(cinfo, rows, count) == 0) return kJpegDecodeError;
  }
  // The rest of the stream (up to EOI) is not needed; the caller's destroy ends the decoder.
  return kImageOk;
}

int decodeWith(const uint8_t* data, size_t size, JpegOutput output, int32_t width, int32_t height,
               uint8_t* out, size_t stride, ImageRecord* image) {
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegError error;
  initError(&error);
  cinfo.err = &error.manager;
  jpeg_progress_mgr progress{};
  const int result =
      readJpeg(&cinfo, &error, data, size, output, width, height, out, stride, image, &progress);
  jpeg_destroy_decompress(&cinfo);
  return result;
}

// --- The alpha block ---------------------------------------------------------------------------
// Gathers the alpha block's bytes; false when the file holds none. `kind` receives the kind
// byte; `failed` is set when a block is announced but cannot be read.
bool findAlphaBlock(const uint8_t* data, size_t size, uint8_t* kind, std::vector<uint8_t>& bytes,
                    bool* failed) {
  SegmentWalk walk{data, size};
  while (walk.next()) {
    if (!isAlphaHeader(walk)) continue;
    const uint8_t* payload = walk.payload();
    *kind = payload[3];
    const uint32_t d = le32(payload + 4);
    if ((*kind & 0xF0) == 0x10) {
      if (d > size) {
        *failed = true;
        return true;
      }
      bytes.assign(data + d, data + size);
      return true;
    }
    // d bytes from the first segment's payload on, continued in the APP2 segments after it.
    size_t take = walk.payloadSize() - 8;
    if (take > d) take = d;
    bytes.assign(payload + 8, payload + 8 + take);
    while (bytes.size() < d) {
      if (!walk.next() || walk.marker != 0xE2) {
        *failed = true;
        return true;
      }
      take = walk.payloadSize();
      if (take > d - bytes.size()) take = d - bytes.size();
      bytes.insert(bytes.end(), walk.payload(), walk.payload() + take);
    }
    return true;
  }
  return false;
}

// Decodes the alpha block into one byte per pixel; false when it is malformed.
bool decodeAlpha(uint8_t kind, const std::vector<uint8_t>& block, int32_t width, int32_t height,
                 uint8_t* plane) {
  const size_t count = size_t(width) * height;
  if ((kind & 0xF0) > 0x10) return false;
  switch (kind & 0x0F) {
    case 0:
      if (block.size() < count) return false;
      std::memcpy(plane, block.data(), count);
      return true;
    case 1:
      return decodeWith(block.data(), block.size(), JpegOutput::Grey, width, height, plane,
                        size_t(width), nullptr) == kImageOk;
    case 2: {
      uLongf produced = static_cast<uLongf>(count);
      const int result = uncompress(plane, &produced, block.data(), block.size());
      // Z_BUF_ERROR with the plane full: the stream holds more than the picture needs.
      return (result == Z_OK || result == Z_BUF_ERROR) && produced == count;
    }
    case 3:
      return pngDecodeGreyPlane(block.data(), block.size(), width, height, plane) == kImageOk;
    default:
      return false;
  }
}

// --- Encoding ----------------------------------------------------------------------------------
struct JpegEncodeJob {
  int32_t width, height;
  bool grey;  // one component
  int quality;
  int options;              // bits 0-1 Huffman or progressive, bits 2-3 subsampling
  const uint32_t* pixels;   // B, G, R, X source, or null
  const uint8_t* plane;     // grey bytes source, or null
  uint8_t* row;             // a row of grey bytes for pixels written as grey
  const uint8_t* position;  // the 256-byte "pos" segment, or null
  bool alphaHeader;         // write the 8-byte "ALP" segment to be patched later
};

// A growing malloc'd block as libjpeg's destination. A failed growth keeps the old block (freed
// by its owner) and ends the encoder with JERR_OUT_OF_MEMORY.
struct JpegSink {
  jpeg_destination_mgr manager;  // first, so the library's pointer to it is a pointer to this
  uint8_t* data;
  size_t capacity;
  size_t size;
};

constexpr size_t kSinkStart = 64 * 1024;

void sinkInit(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  if (sink->data == nullptr) {
    sink->data = static_cast<uint8_t*>(std::malloc(kSinkStart));
    if (sink->data == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    sink->capacity = kSinkStart;
  }
  sink->manager.next_output_byte = sink->data;
  sink->manager.free_in_buffer = sink->capacity;
}

boolean sinkGrow(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  // Called when the whole block is full.
  auto* grown = sink->capacity <= SIZE_MAX / 2
                    ? static_cast<uint8_t*>(std::realloc(sink->data, sink->capacity * 2))
                    : nullptr;
  if (grown == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 11);
  sink->manager.next_output_byte = grown + sink->capacity;
  sink->manager.free_in_buffer = sink->capacity;
  sink->data = grown;
  sink->capacity *= 2;
  return TRUE;
}

void sinkTerm(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  sink->size = sink->capacity - sink->manager.free_in_buffer;
}

int writeJpeg(j_compress_ptr cinfo, JpegError* error, const JpegEncodeJob* job, JpegSink* sink) {
  if (setjmp(error->jump)) return error->manager.msg_code;
  jpeg_create_compress(cinfo);
  sink->manager.init_destination = sinkInit;
  sink->manager.empty_output_buffer = sinkGrow;
  sink->manager.term_destination = sinkTerm;
  cinfo->dest = &sink->manager;
  cinfo->image_width = static_cast<JDIMENSION>(job->width);
  cinfo->image_height = static_cast<JDIMENSION>(job->height);
  const bool greyFromPixels = job->grey && job->plane == nullptr;
  if (job->grey) {
    cinfo->input_components = 1;
    cinfo->in_color_space = JCS_GRAYSCALE;
  } else {
    cinfo->input_components = 4;
    cinfo->in_color_space = JCS_EXT_BGRX;
  }
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, job->quality, TRUE);
  switch (job->options & 3) {
    case 1:
      cinfo->optimize_coding = TRUE;
      break;
    case 2:
      jpeg_simple_progression(cinfo);
      break;
    default:
      break;
  }
  if (!job->grey) {
    switch ((job->options >> 2) & 3) {
      case 1:
        cinfo->comp_info[0].h_samp_factor = 2;
        cinfo->comp_info[0].v_samp_factor = 1;
        break;
      case 2:
        cinfo->comp_info[0].h_samp_factor = 1;
        cinfo->comp_info[0].v_samp_factor = 1;
        break;
      default:  // 0 (and the unused 3): 2×2, the library's default
        break;
    }
  }
  jpeg_start_compress(cinfo, TRUE);
  if (job->position != nullptr) jpeg_write_marker(cinfo, JPEG_APP0 + 1, job->position, 256);
  if (job->alphaHeader) {
    static const JOCTET kAlphaHeader[8] = {'A', 'L', 'P', 0, 0, 0, 0, 0};
    jpeg_write_marker(cinfo, JPEG_APP0 + 2, kAlphaHeader, sizeof kAlphaHeader);
  }
  const size_t width = static_cast<size_t>(job->width);
  while (cinfo->next_scanline < cinfo->image_height) {
    const size_t y = cinfo->next_scanline;
    JSAMPROW row;
    if (job->plane != nullptr) {
      row = const_cast<JSAMPROW>(job->plane + y * width);
    } else if (greyFromPixels) {
      greyRow(job->pixels + y * width, job->width, job->row);
      row = job->row;
    } else {
      row = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(job->pixels + y * width));
    }
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return 0;
}

// The encoded file in a malloc'd block (freed by the destructor), or a libjpeg message code.
struct EncodedJpeg {
  JpegSink sink{};
  int error = 0;
  ~EncodedJpeg() { std::free(sink.data); }
  uint8_t* data() const { return sink.data; }
  size_t size() const { return sink.size; }
};

void encodeWith(const JpegEncodeJob& job, EncodedJpeg* out) {
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegError error;
  initError(&error);
  cinfo.err = &error.manager;
  out->error = writeJpeg(&cinfo, &error, &job, &out->sink);
  jpeg_destroy_compress(&cinfo);
}

}  // namespace

bool jpegHeader(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* bits) {
  SegmentWalk walk{data, size};
  bool alpha = false, frame = false;
  uint32_t w = 0, h = 0;
  while (walk.next()) {
    if (isAlphaHeader(walk)) alpha = true;
    if (!frame && isStartOfFrame(walk.marker) && walk.payloadSize() >= 6) {
      frame = true;
      h = be16(walk.payload() + 1);
      w = be16(walk.payload() + 3);
    }
  }
  if (!frame || !sizeAllowed(w, h)) return false;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  *bits = alpha ? 32 : 24;
  return true;
}

int jpegDecode(ImageRecord* image, const uint8_t* data, size_t size) {
  const int result =
      decodeWith(data, size, JpegOutput::Bgra, image->width, image->height,
                 reinterpret_cast<uint8_t*>(image->pixels), size_t(image->width) * 4, image);
  if (result != kImageOk) return result;
  image->bits = 24;
  uint8_t kind = 0;
  bool failed = false;
  std::vector<uint8_t> block;
  if (!findAlphaBlock(data, size, &kind, block, &failed)) return kImageOk;
  if (failed) return kJpegDecodeError;
  std::vector<uint8_t> plane(size_t(image->pixelCount));
  if (!decodeAlpha(kind, block, image->width, image->height, plane.data())) {
    return kJpegDecodeError;
  }
  auto* bytes = reinterpret_cast<uint8_t*>(image->pixels);
  for (size_t i = 0; i < plane.size(); ++i) bytes[i * 4 + 3] = plane[i];
  image->bits = 32;
  return kImageOk;
}

int jpegSave(std::string_view fileName, ImageRecord* image, int32_t bits, int32_t quality,
             int32_t options) {
  if (image == nullptr || image->pixels == nullptr) {
    printNamed("JPEG", fileName, TSU_SJIS("画像データが空です"));
    return 0;
  }
  if (bits == 0) bits = image->bits;
  const bool grey = bits < 9;
  const bool withAlpha = (bits & 0x20) != 0;
  const auto noMemory = [] { printTagged("JPEG", TSU_SJIS("メモリを確保出来ませんでした")); };
  const auto notSaved = [&] {
    printNamed("JPEG", fileName, TSU_SJIS("画像を保存出来ませんでした"));
  };

  // "pos", a zero, offsetX, offsetY, mode, then the name, in 256 bytes.
  uint8_t position[256] = {};
  if (hasMetadata(image)) {
    replaceNameExtension(image, "jpg");
    std::memcpy(position, "pos", 4);
    putLe32(position + 4, static_cast<uint32_t>(image->offsetX));
    putLe32(position + 8, static_cast<uint32_t>(image->offsetY));
    putLe32(position + 12, static_cast<uint32_t>(image->mode));
    sjis::copyToBuffer(std::string_view(image->name, strnlen(image->name, sizeof image->name)),
                       reinterpret_cast<char*>(position + 16), sizeof position - 16);
  }
  std::vector<uint8_t> row;
  if (grey) row.resize(size_t(image->width));
  const JpegEncodeJob job{image->width,
                          image->height,
                          grey,
                          quality,
                          options,
                          image->pixels,
                          nullptr,
                          grey ? row.data() : nullptr,
                          hasMetadata(image) ? position : nullptr,
                          withAlpha};
  EncodedJpeg stream;
  encodeWith(job, &stream);
  if (stream.error != 0) {
    if (stream.error == JERR_OUT_OF_MEMORY) {
      noMemory();
    } else {
      notSaved();
    }
    return 0;
  }
  if (!withAlpha) {
    if (!writeWholeFile(fileName, stream.data(), stream.size())) {
      notSaved();
      return 0;
    }
    return 1;
  }

  // The alpha plane, encoded three ways; the shortest is appended (ties: zlib, then PNG, then
  // JPEG, the lossy one).
  const size_t count = size_t(image->pixelCount);
  std::vector<uint8_t> plane(count);
  const auto* bytes = reinterpret_cast<const uint8_t*>(image->pixels);
  for (size_t i = 0; i < count; ++i) plane[i] = bytes[i * 4 + 3];

  uLongf zlibSize = compressBound(static_cast<uLong>(count));
  std::vector<uint8_t> zlibBlock(zlibSize);
  if (compress2(zlibBlock.data(), &zlibSize, plane.data(), static_cast<uLong>(count), 9) != Z_OK) {
    noMemory();
    return 0;
  }
  std::string pngBlock;
  if (!pngEncodeGreyPlane(plane.data(), image->width, image->height, 9, pngBlock)) {
    noMemory();
    return 0;
  }
  const JpegEncodeJob alphaJob{image->width, image->height, true,    quality, options,
                               nullptr,      plane.data(),  nullptr, nullptr, false};
  EncodedJpeg alphaJpeg;
  encodeWith(alphaJob, &alphaJpeg);
  if (alphaJpeg.error != 0) {
    noMemory();
    return 0;
  }
  uint8_t kind = 0x12;
  const void* block = zlibBlock.data();
  size_t blockSize = zlibSize;
  if (pngBlock.size() < blockSize) {
    kind = 0x13;
    block = pngBlock.data();
    blockSize = pngBlock.size();
  }
  if (alphaJpeg.size() < blockSize) {
    kind = 0x11;
    block = alphaJpeg.data();
    blockSize = alphaJpeg.size();
  }

  // Patch the "ALP" segment: the kind and the offset of the appended block.
  SegmentWalk walk{stream.data(), stream.size()};
  bool patched = false;
  while (!patched && walk.next()) {
    if (!isAlphaHeader(walk)) continue;
    uint8_t* payload = stream.data() + walk.at + 4;
    payload[3] = kind;
    putLe32(payload + 4, static_cast<uint32_t>(stream.size()));
    patched = true;
  }
  if (!patched || !writeWholeFile(fileName, stream.data(), stream.size(), block, blockSize)) {
    notSaved();
    return 0;
  }
  return 1;
}

}  // namespace tsumugi::codec
