// Glyphs of a 200-character page at 26 pixels, style 30 (shadow, outline, gradient,
// anti-aliasing), as the glyph layer rasterises them for SetChar, against bare FreeType loading
// and rendering the same glyphs (what any text renderer pays before its own compositing).
//
// The glyph layer's figure is the rasterising of SetChar into the E x E cell (FreeType's render
// included, and the underlay and fill with the blend tables); the texture upload is the device's
// and is measured by gfx_bench. The font is IPAGothic (fonts-ipafont-gothic).
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/convert/convert.h"
#include "text/glyph_layer.h"

namespace {

using namespace tsumugi;

const char* const kFont = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr int32_t kSize = 26;
constexpr int32_t kStyle = 30;

// The page: 200 characters of kana, kanji, punctuation and Latin letters (Shift-JIS codes).
std::vector<uint16_t> pageCodes() {
  const std::string line = utf8ToSjis(
      "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした"
      "所でニャーニャー泣いていた事だけは記憶している。Tsumugi draws text, glyph by glyph.");
  std::vector<uint16_t> codes;
  while (codes.size() < 200) {
    for (size_t i = 0; i < line.size() && codes.size() < 200; i += sjis::charLength(line, i)) {
      const bool wide = sjis::charLength(line, i) == 2;
      codes.push_back(wide ? static_cast<uint16_t>(static_cast<uint8_t>(line[i]) << 8 |
                                                   static_cast<uint8_t>(line[i + 1]))
                           : static_cast<uint8_t>(line[i]));
    }
  }
  return codes;
}

void BM_GlyphLayerPage(benchmark::State& state) {
  GlyphLayer layer;
  layer.create(kFont, kSize, kStyle, 0);
  layer.setColors(0xFFFFFF, 0x8080FF, 0x000000);
  const std::vector<uint16_t> codes = pageCodes();
  const int32_t e = layer.edge();
  std::vector<uint32_t> cell(static_cast<size_t>(e * e));
  for (auto _ : state) {
    for (uint16_t code : codes) {
      std::fill(cell.begin(), cell.end(), 0u);  // SetChar clears the locked texture
      layer.rasteriseCode(code, {.pixels = cell.data(), .width = e, .height = e, .stride = e});
    }
    benchmark::DoNotOptimize(cell.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codes.size()));
  layer.release();
}
BENCHMARK(BM_GlyphLayerPage)->Unit(benchmark::kMicrosecond);

void BM_BareFreeTypePage(benchmark::State& state) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  FT_Init_FreeType(&lib);
  FT_New_Face(lib, kFont, 0, &face);
  FT_Set_Pixel_Sizes(face, 0, kSize);
  std::vector<uint32_t> unicode;
  for (uint16_t code : pageCodes())
    unicode.push_back(
        code < 0x100 ? code
                     : cp932ToUnicode(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)));
  for (auto _ : state) {
    for (uint32_t u : unicode) {
      FT_Load_Char(face, u, FT_LOAD_NO_BITMAP);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(unicode.size()));
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_BareFreeTypePage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
