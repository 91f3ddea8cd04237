// The sprite table without a device: order keys and the draw order they give, the commit of each
// pending state, deletion through groups, refused group cycles and the groups commitAll drops.
#include "sprite/sprite_table.h"

#include <gtest/gtest.h>

#include "sprite/sprite_scene.h"
#include "support/command_helpers.h"

namespace tsumugi {
namespace {

class SpriteTableTest : public test::CommandTest {
 protected:
  // A sprite with an image in its back buffer that joined group 0 (what a first load does).
  static SpriteImage& place(int32_t sprite, int32_t order = 0) {
    slotAt(sprite)->order = order;
    backHolder(sprite) = std::make_unique<SpriteImage>();
    joinGroup(sprite, 0);
    slotAt(sprite)->state = kStateFirstImage;
    return *backImage(sprite);
  }
  // Puts `sprite` into the surface of `owner` as sp_g does.
  static void intoGroup(int32_t sprite, int32_t owner) {
    for (SpriteImage* image : {frontImage(sprite), backImage(sprite)}) {
      if (image) image->group = owner;
    }
    joinGroup(sprite, owner);
  }
};

TEST_F(SpriteTableTest, OrderKeysGiveTheDrawOrder) {
  place(5);
  place(6);
  place(7, -1);
  place(0, 1);
  place(999);
  commitAllSprites();
  // Group 0 is drawn from the largest key: a lower number lands in front.
  EXPECT_EQ(screenMembers(true), (std::vector<int32_t>{0, 999, 6, 5}));
  // A negative order is drawn after the message window.
  EXPECT_EQ(screenMembers(false), (std::vector<int32_t>{7}));
  EXPECT_EQ(orderKey(0, 1), 1024);
  EXPECT_EQ(orderKey(7, -1), 7 - 1024);
}

TEST_F(SpriteTableTest, CommitAppliesEachPendingState) {
  SpriteImage& first = place(3);
  first.x = 40;
  commitSprite(3);
  // A first image becomes the front; the other buffer holds a copy of its properties.
  ASSERT_NE(frontImage(3), nullptr);
  ASSERT_NE(backImage(3), nullptr);
  EXPECT_EQ(frontImage(3)->x, 40);
  EXPECT_EQ(backImage(3)->x, 40);
  EXPECT_EQ(slotAt(3)->state, 0);

  // Properties only: copied to the front, the buffers stay where they are.
  SpriteImage* front = frontImage(3);
  backImage(3)->x = 70;
  slotAt(3)->state = kStateProperties;
  commitSprite(3);
  EXPECT_EQ(frontImage(3), front);
  EXPECT_EQ(front->x, 70);

  // A replaced image: the buffers swap and the old front's picture goes.
  backImage(3)->pixels.reset(createImage(2, 2, 32));
  frontImage(3)->pixels.reset(createImage(1, 1, 32));
  SpriteImage* incoming = backImage(3);
  slotAt(3)->state = kStateFirstImage | kStateReplaced;
  commitSprite(3);
  EXPECT_EQ(frontImage(3), incoming);
  EXPECT_EQ(frontImage(3)->pixels->width, 2);
  EXPECT_EQ(backImage(3)->pixels, nullptr);

  // While a cross-fade runs, write-through changes leave both images alone.
  slotAt(3)->fading = 9;
  slotAt(3)->state = kStateWriteThrough;
  SpriteImage* shown = frontImage(3);
  commitSprite(3);
  EXPECT_EQ(frontImage(3), shown);
  EXPECT_EQ(slotAt(3)->state, 0);
}

TEST_F(SpriteTableTest, DeletingAnOwnerDeletesItsGroupButKeepsFilters) {
  place(1);
  place(2);
  place(3);
  place(4);
  commitAllSprites();
  intoGroup(2, 1);
  intoGroup(3, 2);  // 3 is drawn into 2, which is drawn into 1
  slotAt(3)->gray = 1;
  slotAt(1)->state = kStateDelete;
  commitAllSprites();
  for (int32_t sprite : {1, 2, 3}) {
    EXPECT_EQ(frontImage(sprite), nullptr) << sprite;
    EXPECT_EQ(backImage(sprite), nullptr) << sprite;
    EXPECT_FALSE(isGroupMember(sprite, 0)) << sprite;
  }
  EXPECT_EQ(slotAt(3)->gray, 1);
  EXPECT_NE(frontImage(4), nullptr);
  EXPECT_EQ(spriteTable().groups.count(1), 0u);
}

TEST_F(SpriteTableTest, GroupCyclesAreFound) {
  place(1);
  place(2);
  place(3);
  commitAllSprites();
  intoGroup(2, 1);
  intoGroup(3, 2);
  EXPECT_TRUE(groupWouldCycle(1, 1));  // its own surface
  EXPECT_TRUE(groupWouldCycle(1, 3));  // 3 -> 2 -> 1
  EXPECT_FALSE(groupWouldCycle(3, 1));
  EXPECT_FALSE(groupWouldCycle(1, 0));
}

TEST_F(SpriteTableTest, CommitAllDropsGroupsWhoseOwnerLeftTheScreen) {
  place(1);
  place(2);
  place(3);
  commitAllSprites();
  intoGroup(2, 1);
  intoGroup(1, 3);  // the owner itself moves into another surface
  commitAllSprites();
  EXPECT_EQ(spriteTable().groups.count(1), 0u);
  EXPECT_EQ(spriteTable().groups.count(3), 1u);
}

TEST_F(SpriteTableTest, NumbersOutsideTheTableAreRefused) {
  for (int32_t sprite : {-1, 1000, 1 << 30}) {
    EXPECT_EQ(slotAt(sprite), nullptr) << sprite;
    EXPECT_EQ(frontImage(sprite), nullptr) << sprite;
    EXPECT_EQ(backImage(sprite), nullptr) << sprite;
    commitSprite(sprite);  // nothing happens
  }
}

TEST_F(SpriteTableTest, CommitAllRunsTheRegisteredStepsAndTheStagedScroll) {
  int runs = 0;
  spriteTable().commitSteps.push_back([&] { ++runs; });
  spriteTable().stagedScroll.scrollX = 12;
  commitAllSprites();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(spriteTable().scroll.scrollX, 12);
}

}  // namespace
}  // namespace tsumugi
