// The cursor: pictures and Windows cursor files to the cursor planes, loading from the archives in
// memory, the hiding of an idle cursor and the glide of setCursorPos over virtual time.
#include "shell/cursor.h"

#include "image/image.h"
#include "persist/archive.h"
#include "shell/window_fixture.h"
#include "support/archive_fixture.h"

namespace tsumugi {
namespace {

using test::sj;

void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// A cursor file of one bitmap image: `colourRows` bottom to top as stored, the AND mask rows
// likewise, an optional palette.
std::string cursorFile(int32_t width, int32_t height, int32_t bits, const std::string& palette,
                       const std::string& colourRows, const std::string& maskRows,
                       uint16_t hotX = 0, uint16_t hotY = 0, uint16_t type = 2) {
  std::string image;
  put32(image, 40);
  put32(image, static_cast<uint32_t>(width));
  put32(image, static_cast<uint32_t>(height * 2));
  put16(image, 1);
  put16(image, static_cast<uint32_t>(bits));
  put32(image, 0);
  put32(image, 0);
  put32(image, 0);
  put32(image, 0);
  put32(image, static_cast<uint32_t>(palette.size() / 4));
  put32(image, 0);
  image += palette + colourRows + maskRows;
  std::string file;
  put16(file, 0);
  put16(file, type);
  put16(file, 1);
  file += static_cast<char>(width);
  file += static_cast<char>(height);
  file += '\0';
  file += '\0';
  put16(file, hotX);
  put16(file, hotY);
  put32(file, static_cast<uint32_t>(image.size()));
  put32(file, 22);
  return file + image;
}

// A 2 x 2 cursor of 32-bit pixels: the top row red and green, the bottom row blue and clear; the
// mask makes the bottom-right pixel transparent.
std::string smallCursor() {
  std::string rows;
  put32(rows, 0xFF0000FFu);  // bottom row first: blue
  put32(rows, 0x00000000u);
  put32(rows, 0xFFFF0000u);  // top row: red, green
  put32(rows, 0xFF00FF00u);
  std::string mask;
  put32(mask, 0x40u);  // bottom row: first byte 0100 0000, x = 1 set; padded to 4 bytes
  put32(mask, 0x00000000u);
  return cursorFile(2, 2, 32, "", rows, mask, 1, 0);
}

std::string riffChunk(const std::string& id, const std::string& body) {
  std::string s = id;
  put32(s, static_cast<uint32_t>(body.size()));
  s += body;
  if (body.size() & 1) s += '\0';
  return s;
}

TEST(CursorPlanes, PicturesMaskByAlphaAndPastTheRightEdge) {
  ImageRecord* image = createImage(10, 2, 32);
  ASSERT_NE(image, nullptr);
  for (int i = 0; i < 20; ++i) image->pixels[i] = (i % 2 ? 0x7Fu : 0x80u) << 24 | 0x123456;
  const CursorImage c = cursorFromImage(*image);
  freeImage(&image);
  EXPECT_EQ(c.maskStride(), 4);
  ASSERT_EQ(c.mask.size(), 8u);
  // Row 0: x = 0 opaque (alpha 0x80), x = 1 clear (0x7F), ...; bits 10 to 31 of the row clear.
  EXPECT_EQ(static_cast<uint8_t>(c.mask[0]), 0x55);
  EXPECT_EQ(static_cast<uint8_t>(c.mask[1]), 0x7F);
  EXPECT_EQ(static_cast<uint8_t>(c.mask[2]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(c.mask[3]), 0xFF);
  EXPECT_EQ(c.pixels[0], 0x80123456u);
  EXPECT_EQ(c.hotX, 0);
}

TEST(CursorFiles, ReadsBitmapsOfEveryDepthAndAnimatedCursors) {
  const std::optional<CursorImage> c = parseCursorFile(smallCursor());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->width, 2);
  EXPECT_EQ(c->hotX, 1);
  EXPECT_EQ(c->pixels, (std::vector<uint32_t>{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0}));
  EXPECT_FALSE(c->transparent(0, 0));
  EXPECT_FALSE(c->transparent(0, 1));
  EXPECT_TRUE(c->transparent(1, 1));

  // 1-bit: a two-colour palette, pixel bits from the most significant.
  std::string palette;
  put32(palette, 0x000000);
  put32(palette, 0xFFFFFF);
  std::string rows, mask;
  put32(rows, 0x00000000u);  // bottom row: index 0, 0
  put32(rows, 0x00000040u);  // top row: 0, 1 (bits 0100 0000 of the first byte)
  put32(mask, 0);
  put32(mask, 0);
  const std::optional<CursorImage> mono = parseCursorFile(cursorFile(2, 2, 1, palette, rows, mask));
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->pixels,
            (std::vector<uint32_t>{0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u}));

  // 24-bit rows are padded to 4 bytes.
  std::string rows24 = std::string("\x01\x02\x03\x04\x05\x06\0\0", 8) +
                       std::string("\x07\x08\x09\x0a\x0b\x0c\0\0", 8);
  const std::optional<CursorImage> deep = parseCursorFile(cursorFile(2, 2, 24, "", rows24, mask));
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->pixels[0], 0xFF090807u);
  EXPECT_EQ(deep->pixels[3], 0xFF060504u);

  // An animated cursor's first frame.
  const std::string ani =
      "RIFF" + std::string(4, '\0') + "ACON" + riffChunk("anih", std::string(36, '\0')) +
      riffChunk("LIST", "fram" + riffChunk("icon", smallCursor()) + riffChunk("icon", "junk"));
  const std::optional<CursorImage> first = parseCursorFile(ani);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pixels, c->pixels);
}

TEST(CursorFiles, DamagedFilesGiveNothing) {
  const std::string good = smallCursor();
  std::string palette;
  put32(palette, 0);
  const std::string cases[] = {
      "",
      good.substr(0, 30),                                             // cut short
      good.substr(0, 2) + std::string("\x03\0", 2) + good.substr(4),  // neither icon nor cursor
      good.substr(0, 4) + std::string("\0\0", 2) + good.substr(6),    // no images
      good.substr(0, 18) + "\xFF\xFF\0\0" + good.substr(22),          // image outside the file
      cursorFile(2, 2, 16, "", std::string(8, '\0'), std::string(8, '\0')),        // no such depth
      cursorFile(300, 2, 32, "", std::string(2400, '\0'), std::string(80, '\0')),  // too wide
      cursorFile(2, 2, 1, palette, std::string("\x40\0\0\0\0\0\0\0", 8), std::string(8, '\0')),
      "RIFF" + std::string(4, '\0') + "ACON" + riffChunk("LIST", "fram"),  // no frames
      "RIFF" + std::string(4, '\0') + "ACON" + "LIST\xFF\xFF\xFF\x7F",     // chunk past the end
  };
  for (const std::string& bytes : cases) {
    EXPECT_FALSE(parseCursorFile(bytes)) << testing::PrintToString(bytes.substr(0, 24));
  }
}

class CursorTest : public test::WindowShellTest {
 protected:
  void start() {
    ASSERT_TRUE(screen(1280, 720, 1280));
    drain();
  }
};

TEST_F(CursorTest, CursorFilesComeFromTheArchivesInMemory) {
  dir.write("arc0.dat", test::buildDataArchive({{"sys/hand.cur", smallCursor()}}));
  loadArchives();
  settings().CursorFile = "sys/hand.cur";  // as loadSetting leaves it
  start();
  ASSERT_TRUE(window.cursor());
  EXPECT_EQ(window.cursor()->hotX, 1);
  EXPECT_TRUE(hasCustomCursor());
  EXPECT_FALSE(dir.exists("cur")) << "no temporary file";

  run("setCursor", "\"\"");
  EXPECT_FALSE(window.cursor()) << "back to the arrow";
  run("getCursor", "$0");
  EXPECT_EQ(strVar(0), "");

  // A picture: its pixels and an alpha mask.
  ImageRecord* image = createImage(3, 3, 32);
  for (int i = 0; i < 9; ++i) image->pixels[i] = i == 4 ? 0xFF00FF00u : 0;
  ASSERT_NE(saveImage("arrow.png", image, static_cast<int32_t>(ImageKind::Png), 32, 6, 0), 0);
  freeImage(&image);
  run("setCursor", "\"arrow.png\"");
  ASSERT_TRUE(window.cursor());
  EXPECT_FALSE(window.cursor()->transparent(1, 1));
  EXPECT_TRUE(window.cursor()->transparent(0, 0));
  run("getCursor", "$0");
  EXPECT_EQ(strVar(0), "arrow.png");

  // A file that is not there: the arrow, and the loader's report.
  run("setCursor", "\"none.cur\"");
  EXPECT_FALSE(window.cursor());
  EXPECT_FALSE(reports().empty());
}

TEST_F(CursorTest, AnIdleCursorHidesAndReturnsWhenMoved) {
  settings().CursorClear = 5000;
  start();
  window.movePointer(10, 10);
  checkCursorHiding();
  clock.advance(5000);
  checkCursorHiding();
  EXPECT_TRUE(window.cursorShown()) << "not more than CursorClear yet";
  clock.advance(1);
  checkCursorHiding();
  EXPECT_FALSE(window.cursorShown());
  window.movePointer(11, 10);
  checkCursorHiding();
  EXPECT_TRUE(window.cursorShown());
  clock.advance(6000);
  checkCursorHiding();
  EXPECT_FALSE(window.cursorShown());
  revealCursor();  // a message box is coming
  EXPECT_TRUE(window.cursorShown());
  settings().CursorClear = 0;
  clock.advance(60000);
  checkCursorHiding();
  EXPECT_TRUE(window.cursorShown()) << "CursorClear 0: never";
}

TEST_F(CursorTest, SetCursorPosGlidesOverTime) {
  EXPECT_EQ(glideDuration(80, 100.0), 1002u);  // 80 x 100 >> 3 = 1000, with bit 1 forced on
  EXPECT_EQ(glideDuration(80, 0.0), 2u);
  EXPECT_EQ(glideDuration(80, 99.9), 2u | (80 * 99 >> 3));
  start();
  const WindowPoint origin = window.clientOrigin();
  window.movePointer(100, 100);
  run("setCursorPos", "100, 200, 80");  // 100 pixels down, in game (= client) coordinates
  EXPECT_TRUE(cursorGlideRunning());
  EXPECT_EQ(window.cursorPos(), (WindowPoint{origin.x + 100, origin.y + 100}));
  clock.advance(501);  // halfway: (1 - t)^3 = 0.125, so seven eighths of the way
  pumpStep();
  EXPECT_EQ(window.cursorPos().y, origin.y + 100 + 87);
  clock.advance(500);
  pumpStep();
  EXPECT_LT(window.cursorPos().y, origin.y + 200);
  clock.advance(1);
  pumpStep();
  EXPECT_EQ(window.cursorPos(), (WindowPoint{origin.x + 100, origin.y + 200}));
  EXPECT_FALSE(cursorGlideRunning());

  // A second move waits for a running glide to end.
  run("setCursorPos", "0, 200, 80");
  const uint32_t before = clock.now();
  run("setCursorPos", "5, 5, 0");
  EXPECT_GE(clock.now() - before, 1000u);
  EXPECT_EQ(window.cursorPos(), (WindowPoint{origin.x + 5, origin.y + 5}));

  settings().CursorMove = 0;
  run("setCursorPos", "50, 50, 0");
  EXPECT_EQ(window.cursorPos(), (WindowPoint{origin.x + 5, origin.y + 5}));
  // Far off the screen: the middle of the monitor.
  setCursorPos(-5000, 10, 0, true);
  EXPECT_EQ(window.cursorPos(), (WindowPoint{960, 540}));
}

}  // namespace
}  // namespace tsumugi
