// A bank's pictures on one sheet: one PNG holding every picture of a bank on a grid, to
// look at and edit in any paint program, and to put back.
//
// The packing comes from the bank's layout alone (its pictures' sizes, in bank order), so
// that extracting and putting back compute the same places:
//   - the pictures go left to right in rows, in bank order, 1 pixel apart;
//   - a row is at most R pixels wide, R = max(the widest picture, ceil(sqrt(A))) where A is
//     the sum over the pictures of (width + 1) x (height + 1): a sheet about square;
//   - a picture that does not fit in what is left of its row starts the next row, whose
//     top is 1 pixel below the tallest picture of the row above;
//   - the sheet is as wide as its widest row and reaches the bottom of its last row.
// The sheet is written as an indexed PNG (16 colours, or 32 with transparency), the gaps
// and the unused area transparent (index 0's colour, black, under them).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codec/input_bytes.h"
#include "codec/palette/ega.h"
#include "codec/picture.h"
#include "codec/pxg/bank.h"
#include "os/replacing_file.h"

namespace codec {

struct SheetLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  struct Place {
    std::uint32_t x, y;
  };
  std::vector<Place> places;  // one a picture, in bank order
};

// The packing of `pictures` by the rule above. Raises a TooLarge ImageError when the sheet
// would be wider than kMaxPictureWidth or hold more than kMaxPicturePixels (it is made
// whole in memory).
SheetLayout packSheet(std::span<const BankPicture> pictures);

// The pictures of `bank` at `pictures` (its layout), each index showing `colors`, on one
// sheet, and the sheet's transparency: white in the gaps and the unused area, and, given
// `masks` (a bank of the same layout, `maskPictures`), wherever a picture's mask is white.
struct Sheet {
  SheetLayout layout;
  Picture picture;
  Picture transparent;
};
Sheet makeSheet(const InputBytes& bank, std::span<const BankPicture> pictures, const PaletteColors& colors,
                const InputBytes* masks = nullptr, std::span<const BankPicture> maskPictures = {});

// True when the rectangle of `sheet` at `place` shows exactly the picture of `bank` at
// `picture` (decoded with `colors`): an unedited picture, whose bytes are kept as they are.
bool sheetShowsPicture(const Picture& sheet, SheetLayout::Place place, const InputBytes& bank,
                       const BankPicture& picture, const PaletteColors& colors);

// The alpha of the width x height rectangle of `sheet` at `place` (which it holds), row
// by row: one picture's transparency, for its mask.
std::vector<std::uint8_t> alphaAt(const PictureWithAlpha& sheet, SheetLayout::Place place, std::uint32_t width,
                                  std::uint32_t height);

}  // namespace codec
