// Index:
//   [table]      the records, the index, rectangles, registering and detaching
//   [hit test]   hitButton with the alpha limit
//   [commands]   the button commands and the event waits
//   [module]
#include "buttons/buttons.h"

#include <cmath>

#include "core/convert/convert.h"
#include "core/runtime/error.h"
#include "core/runtime/hooks.h"
#include "core/runtime/host_api.h"
#include "render/renderer.h"
#include "sprite/sprite_commands.h"
#include "sprite/sprite_table.h"
#include "text/message_window.h"

namespace tsumugi {

namespace {

// setBtnTool passes the text through sjis::cutToByteLimit with this limit, so a stored tooltip
// never exceeds 255 bytes.
constexpr size_t kTooltipLimit = 255;

// The single button table, reached from outside through buttonState(); resetButtons replaces it
// whole.
ButtonState g_buttons;
// The shell's callbacks; resetButtons swaps in an empty ButtonLinks, so each member falls back to
// its default.
ButtonLinks g_links;

// Buttons are numbered 0 to 254 (kButtonCount is 255); -1 fails here, so setBtnNow admits it
// separately.
bool validButton(int32_t button) {
  return button >= 0 && button < kButtonCount;
}

// No bounds check: every caller passes a number that validButton or checkedButton has already
// accepted.
ButtonRecord& recordAt(int32_t button) {
  return g_buttons.records[static_cast<size_t>(button)];
}

// Removes the button's entry from the index; true when it had one.
bool unindex(int32_t button) {
  // The index is keyed by sprite, not button, so finding a button's entry is a linear walk; only
  // the first match is erased, which suffices because registerButton keeps at most one entry per
  // button.
  for (auto it = g_buttons.index.begin(); it != g_buttons.index.end(); ++it) {
    if (it->second == button) {
      g_buttons.index.erase(it);
      return true;
    }
  }
  return false;
}

// Also a linear walk; setBtnTool uses it so that a tooltip is attached only to a button that
// setBtn or setBtnRect has put in the index.
bool registered(int32_t button) {
  for (const auto& [sprite, b] : g_buttons.index) {
    if (b == button) return true;
  }
  return false;
}

// The image whose state a button follows: the staged one (which the position commands write),
// else the shown one.
const SpriteImage* stagedImage(int32_t sprite) {
  // The back image comes first because position commands write there before it is shown.
  if (const SpriteImage* back = backImage(sprite)) return back;
  return frontImage(sprite);
}

// The sprite has an image as setBtn requires: the back image while a first image is pending,
// else the front image.
bool hasImage(int32_t sprite) {
  // An unknown sprite number gives no slot and therefore counts as having no image.
  const SpriteSlot* slot = slotAt(sprite);
  if (slot == nullptr) return false;
  return (slot->state & kStateFirstImage) ? backImage(sprite) != nullptr
                                          : frontImage(sprite) != nullptr;
}

}  // namespace

ButtonState& buttonState() {
  return g_buttons;
}

ButtonLinks& buttonLinks() {
  return g_links;
}

// [table] ----------------------------------------------------------------------------------------

bool spriteButtonRect(int32_t sprite, ButtonRecord& r) {
  if (!hasImage(sprite)) return false;
  // hasImage has just found a front or back image, so stagedImage cannot return null here.
  const SpriteImage& image = *stagedImage(sprite);
  // The sprite's position (an animation's final target joins here when tracks queue segments).
  int32_t x = static_cast<int32_t>(image.x);
  int32_t y = static_cast<int32_t>(image.y);
  int32_t w = image.cellW, h = image.cellH;
  // A high-resolution cell is scaled back to game pixels, e.g. cellW 200 with hiresFactor 2 gives
  // w 100; a factor of zero or below leaves the size as it is.
  if (image.resolution == 2) {
    const double k = renderer().geometry.hiresFactor;
    const double inverse = k > 0 ? 1.0 / k : 1.0;
    w = static_cast<int32_t>(std::lround(w * inverse));
    h = static_cast<int32_t>(std::lround(h * inverse));
  }
  if (image.group != 0) {
    // The owner's top-left corner; an owner without an image adds nothing.
    if (const SpriteImage* owner = stagedImage(image.group)) {
      // The offset is the owner's left edge, e.g. owner x 400, cx 1, cellW 200 adds 300.
      x += static_cast<int32_t>(owner->x) - owner->cx * owner->cellW / 2;
      y += static_cast<int32_t>(owner->y) - owner->cy * owner->cellH / 2;
    }
  }
  // cx and cy act as anchors in halves of the cell: with x 100, w 50 and cx 1 the rectangle runs
  // from 75 to 125; cx 0 puts the left edge at x.
  r.left = x - w * image.cx / 2;
  r.right = r.left + w;
  r.top = y - h * image.cy / 2;
  r.bottom = r.top + h;
  return true;
}

void registerButton(int32_t button, int32_t sprite) {
  // Dropping the old entry first means that re-registering moves the button rather than indexing
  // it twice.
  unindex(button);
  recordAt(button).sprite = sprite;
  // A multimap lets several buttons follow one sprite; plain rectangles all share key -1.
  g_buttons.index.emplace(sprite, button);
}

void updateButtonRects(int32_t sprite) {
  auto [first, last] = g_buttons.index.equal_range(sprite);
  // The result is ignored: when the sprite has lost its image, each of its buttons keeps its
  // previous rectangle.
  for (auto it = first; it != last; ++it) spriteButtonRect(sprite, recordAt(it->second));
}

void detachButtons(int32_t sprite) {
  auto [first, last] = g_buttons.index.equal_range(sprite);
  // The records are marked detached before the range is erased, while the iterators are still
  // valid; called with -1, this drops every plain rectangle.
  for (auto it = first; it != last; ++it) recordAt(it->second).sprite = -1;
  g_buttons.index.erase(first, last);
}

void clearButtons() {
  for (ButtonRecord& r : g_buttons.records) r = ButtonRecord{};
  g_buttons.index.clear();
  g_buttons.hovered = -1;
  hideButtonTooltip();
}

// [hit test] -------------------------------------------------------------------------------------

namespace {

// The picture's kept pixels a hit test reads: the shown image's, else the staged one's.
const ImageRecord* keptPixels(int32_t sprite) {
  // Unlike stagedImage, the front image is preferred here, and only an image that keeps its pixels
  // counts.
  const SpriteImage* front = frontImage(sprite);
  if (front != nullptr && front->pixels) return front->pixels.get();
  const SpriteImage* back = backImage(sprite);
  if (back != nullptr && back->pixels) return back->pixels.get();
  return nullptr;
}

// The image whose flags tell whether the sprite is on the window layer.
const SpriteImage* shownImage(int32_t sprite) {
  if (const SpriteImage* front = frontImage(sprite)) return front;
  return backImage(sprite);
}

bool alphaHit(int32_t sprite, const ButtonRecord& r, int32_t x, int32_t y) {
  const ImageRecord* pixels = keptPixels(sprite);
  if (pixels == nullptr || pixels->pixels == nullptr) return false;
  // The offsets are int64 so that the index computation below cannot overflow; for a resolution-2
  // picture they double, e.g. 10 pixels right of the left edge reads column 20.
  int64_t px = x - r.left, py = y - r.top;
  const SpriteImage* image = shownImage(sprite);
  if (image != nullptr && image->resolution == 2) {
    px *= 2;
    py *= 2;
  }
  // A point outside the kept picture is a miss, even though it lies inside the rectangle.
  if (px < 0 || py < 0 || px >= pixels->width || py >= pixels->height) return false;
  const uint32_t pixel = pixels->pixels[static_cast<size_t>(py * pixels->width + px)];
  // Alpha is the top byte: with a limit of 128, a pixel with alpha 127 is a miss and one with 128
  // is a hit.
  return static_cast<int32_t>(pixel >> 24) >= r.alphaLimit;
}

}  // namespace

int32_t hitButton(int32_t x, int32_t y) {
  // Bit 1 of windowVisible says whether the message window layer is shown; buttons on that layer
  // are ignored while it is hidden.
  const bool windowLayerShown = (messageLayout().windowVisible & 1) != 0;
  // The walk is in ascending sprite number, so among overlapping buttons the lowest sprite wins;
  // entries under negative keys are skipped on the next line.
  for (const auto& [sprite, button] : g_buttons.index) {
    if (sprite < 0) continue;
    const SpriteImage* image = shownImage(sprite);
    if (image == nullptr) continue;
    if ((image->flags & kSpriteWindowLayer) && !windowLayerShown) continue;
    const ButtonRecord& r = recordAt(button);
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
    // An alphaLimit of 0 means the rectangle alone decides the hit.
    if (r.alphaLimit != 0 && !alphaHit(sprite, r, x, y)) continue;
    return button;
  }
  return -1;
}

// [commands] -------------------------------------------------------------------------------------

namespace {

const std::string& badButtonMessage() {
  static const std::string m = TSU_SJIS("ボタン番号が不正です");
  return m;
}

// The button number, or -1 after the report.
int32_t checkedButton(int32_t button) {
  // An invalid number is reported through errorc, and the -1 returned makes the command stop.
  if (validButton(button)) return button;
  errorc(badButtonMessage());
  return -1;
}

void setBtnCommand(HostApi& api) {
  // All the arguments are read before any check; the sprite is checked only after the button, and
  // the image only after the sprite.
  const int32_t button = checkedButton(api.argInt(1));
  const int32_t sprite = api.argInt(2);
  const int32_t packed = api.argInt(3);
  if (button < 0) return;
  if (checkedSlot(sprite) == nullptr) return;
  ButtonRecord& r = recordAt(button);
  if (!spriteButtonRect(sprite, r)) {
    reportSprite(sprite, noImageMessage());
    return;
  }
  r.number = button;
  // The packed argument splits as bits 0-7 alpha limit, 8-11 reserved, 12-15 keys; 0x2180 gives
  // limit 128, reserved 1 and keys 2 (kButtonKeyDown).
  r.alphaLimit = packed & 0xFF;
  r.reserved = (packed >> 8) & 0xF;
  r.keys = (packed >> 12) & 0xF;
  registerButton(button, sprite);
}

void setBtnRectCommand(HostApi& api) {
  const int32_t button = checkedButton(api.argInt(1));
  if (button < 0) return;
  ButtonRecord& r = recordAt(button);
  r.number = button;
  r.alphaLimit = 0;
  r.reserved = 0;
  r.keys = 0;
  // The arguments come in the order left, right, top, bottom and are stored without any check on
  // their order.
  r.left = api.argInt(2);
  r.right = api.argInt(3);
  r.top = api.argInt(4);
  r.bottom = api.argInt(5);
  registerButton(button, -1);
}

void setBtnToolCommand(HostApi& api) {
  const int32_t button = api.argInt(1);
  if (!validButton(button) || !registered(button)) {
    errorc(badButtonMessage());
    return;
  }
  // The number check and the registration check share one message; the text is copied out of the
  // cut view.
  recordAt(button).tooltip = std::string(sjis::cutToByteLimit(api.argStringLen(2), kTooltipLimit));
}

void getBtnCommand(HostApi& api) {
  const int32_t button = checkedButton(api.argInt(1));
  if (button < 0) return;
  const int32_t sprite = recordAt(button).sprite;
  int32_t answer = -1;
  if (const SpriteSlot* slot = slotAt(sprite)) {
    // A sprite that is dying or marked for deletion answers -1, just as a missing one does.
    const bool gone = slot->dying != 0 || (slot->state & kStateDelete) != 0;
    if (!gone && hasImage(sprite)) answer = sprite;
  }
  api.returnInt(2, answer);
}

void eraseBtnCommand(HostApi& api) {
  detachButtons(api.argInt(1));
}

void clearBtnCommand(HostApi&) {
  clearButtons();
}

void getBtnNowCommand(HostApi& api) {
  api.returnInt(1, g_buttons.hovered);
}

void setBtnNowCommand(HostApi& api) {
  const int32_t button = api.argInt(1);
  // -1 is accepted here and clears the hover.
  if (button != -1 && !validButton(button)) {
    errorc(badButtonMessage());
    return;
  }
  g_buttons.hovered = button;
}

void setPositionCommand(HostApi&) {
  // Accepted for old stories; it has no effect.
}

void eventWaitInto(HostApi& api, bool skipKeys, bool withText) {
  // Results go to arguments 1 to 3, plus the text in 4 for the DD and PD forms; the PT and PD
  // forms pass skipKeys as true.
  const EventResult r = pollEvent(skipKeys);
  api.returnInt(1, r.target);
  api.returnInt(2, r.code);
  api.returnInt(3, r.phase);
  if (withText) api.returnString(4, r.text);
}

void eventWaitCommand(HostApi& api) {
  eventWaitInto(api, false, false);
}
void eventWaitPTCommand(HostApi& api) {
  eventWaitInto(api, true, false);
}
void eventWaitDDCommand(HostApi& api) {
  eventWaitInto(api, false, true);
}
void eventWaitPDCommand(HostApi& api) {
  eventWaitInto(api, true, true);
}

// In the argument strings, each v is a value read in, each % an integer returned and $ a string
// returned, matching the argInt, returnInt and returnString positions in the handlers.
constexpr CommandEntry kButtonCommands[] = {
    hostCommand("setBtn", "vvv", setBtnCommand),
    hostCommand("setBtnRect", "vvvvv", setBtnRectCommand),
    hostCommand("setBtnTool", "vv", setBtnToolCommand),
    hostCommand("getBtn", "v%", getBtnCommand),
    hostCommand("eraseBtn", "v", eraseBtnCommand),
    hostCommand("clearBtn", "", clearBtnCommand),
    hostCommand("getBtnNow", "%", getBtnNowCommand),
    hostCommand("setBtnNow", "v", setBtnNowCommand),
    hostCommand("eventWait", "%%%", eventWaitCommand),
    hostCommand("eventWaitPT", "%%%", eventWaitPTCommand),
    hostCommand("eventWaitDD", "%%%$", eventWaitDDCommand),
    hostCommand("eventWaitPD", "%%%$", eventWaitPDCommand),
    hostCommand("setPosition", "v", setPositionCommand),
};

// [module] ---------------------------------------------------------------------------------------

void installButtons() {
  // Deleting a sprite detaches its buttons, and moving one recomputes their rectangles.
  spriteTable().deleteSteps.push_back(detachButtons);
  spriteTable().moveSteps.push_back(updateButtonRects);
  installHook(messageHooks().hideToolTip, hideButtonTooltip);
}

void resetButtons() {
  // Unlike clearButtons, this does not call hideButtonTooltip.
  g_buttons = ButtonState{};
  g_links = ButtonLinks{};
}

}  // namespace

// Binds the command table, reset and install into the module the engine loads.
const EngineModule kButtonModule{.name = "buttons",
                                 .commands = kButtonCommands,
                                 .reset = resetButtons,
                                 .install = installButtons};

}  // namespace tsumugi
