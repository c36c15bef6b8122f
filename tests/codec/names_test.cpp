// The names PXG pictures go by: numbered pictures, masks beside their pictures and the
// icons masks serve, each spelt as the files beside them are.
#include "codec/pxg/names.h"

#include <gtest/gtest.h>

namespace {

// Checks the naming rules on strings alone, with no files: zero-padded numbers, the swap between
// picture and mask extensions, and the test for a mask name.
TEST(PictureNames, NumberedPictureHasAtLeastTwoDigitsOrAsManyAsTheCount) {
  struct Case {
    std::size_t number, count;
    const char* expected;
  } cases[] = {{1, 1, "GAME-01"}, {7, 20, "GAME-07"}, {99, 99, "GAME-99"}, {1, 100, "GAME-001"},
               {120, 120, "GAME-120"}, {5, 12345, "GAME-00005"}};
  for (const Case& c : cases) {
    EXPECT_EQ(codec::numberedPictureName("GAME", c.number, c.count), c.expected) << c.number << " of " << c.count;
  }
}

TEST(PictureNames, MaskAndIconFollowTheLetterCaseOfTheExtension) {
  // Only the last extension is replaced, and its case decides: mixed "Icn" gives "msk", "P1"
  // counts as upper case, and a name without an extension gets ".msk" even when it is in capitals.
  struct Case {
    const char* picture;
    const char* mask;
  } cases[] = {{"SPRITE.ICN", "SPRITE.MSK"}, {"sprite.icn", "sprite.msk"}, {"Sprite.Icn", "Sprite.msk"},
               {"A.B.HIC", "A.B.MSK"}, {"NOEXT", "NOEXT.msk"}, {"x.P1", "x.MSK"}};
  for (const Case& c : cases) EXPECT_EQ(codec::maskNameFor(c.picture), c.mask) << c.picture;
  EXPECT_EQ(codec::iconNameFor("LONE.MSK"), "LONE.ICN");
  EXPECT_EQ(codec::iconNameFor("lone.msk"), "lone.icn");
}

TEST(PictureNames, MaskNamesAreToldInAnyCase) {
  for (const char* name : {"A.MSK", "a.msk", "A.Msk", "x.y.mSk"}) EXPECT_TRUE(codec::isMaskName(name)) << name;
  // The extension must match whole, after a dot and a non-empty stem, so "MSK" and ".msk" are not
  // masks.
  for (const char* name : {"A.ICN", "MSK", "A.MSKX", "A.MS", ".msk"}) EXPECT_FALSE(codec::isMaskName(name)) << name;
}

}  // namespace
