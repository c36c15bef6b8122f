// The colours a picture uses, for the writers of indexed files (PNG and BMP with a
// palette): the distinct colours in the order they first appear (rows from the top, each
// from the left), and each pixel's index among them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codec/picture.h"

namespace codec {

// The least bits an index into a palette of `entries` entries needs among the depths 1,
// 2, 4 and 8 (entries at most 256).
constexpr unsigned bitsPerIndexFor(std::size_t entries) {
  return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
}

// `width` palette indices (one byte each, every one below 2^bits) as indices of `bits`
// bits each, the leftmost pixel in the highest bits of its byte, the last byte padded with
// zero bits; `row` must hold (width * bits + 7) / 8 bytes. As ColorTable::indexRow() packs
// a row of colours.
void packIndexRow(const std::uint8_t* indices, std::uint32_t width, unsigned bits, std::uint8_t* row);

class ColorTable {
 public:
  // The table of the colours of `rows` (read from the top, so the source may be one read
  // once in order) when there are at most `most` (at most 256); std::nullopt when there
  // are more.
  static std::optional<ColorTable> of(const PictureRows& rows, std::size_t most);
  static std::optional<ColorTable> of(const Picture& picture, std::size_t most);
  // The same where the pixels of `rows` that are white in `transparent` (a picture of the
  // same size) are transparent: a colour shown and the same colour transparent are two
  // entries, the transparent one with kTransparent set.
  static std::optional<ColorTable> of(const PictureRows& rows, const PictureRows& transparent, std::size_t most);
  // The table of `colors` (distinct, at most 256) in their order, whatever a picture
  // holds: index i is colors[i]. A pixel of another colour gets index 0.
  static ColorTable ofColors(std::span<const Color> colors);

  // Set in an entry for pixels that are transparent.
  static constexpr Color kTransparent = Color(1) << 24;

  // Whether the pixel `mask` (blue, green, red) of a transparency picture makes its pixel
  // transparent: white does, as in a GetImage sprite's mask.
  static constexpr bool transparentWhere(const std::uint8_t* mask) {
    return mask[0] == 255 && mask[1] == 255 && mask[2] == 255;
  }

  const std::vector<Color>& colors() const { return colors_; }
  std::size_t size() const { return colors_.size(); }
  // The least bits a pixel's index needs among the depths 1, 2, 4 and 8.
  unsigned bitsPerIndex() const;

  // `width` pixels of a picture row, every colour in the table, as indices of `bits` bits
  // each, the leftmost pixel in the highest bits of its byte, the last byte padded with
  // zero bits; `row` must hold (width * bits + 7) / 8 bytes.
  // `transparent`, where given, is the row of the transparency picture.
  void indexRow(const std::uint8_t* pixels, std::uint32_t width, unsigned bits, std::uint8_t* row,
                const std::uint8_t* transparent = nullptr) const;

 private:
  static std::optional<ColorTable> ofRows(const PictureRows& rows, const PictureRows* transparent, std::size_t most);
  // Adds the colours of `width` pixels; false when that makes more than `most`.
  bool add(const std::uint8_t* pixels, std::uint32_t width, std::size_t most, const std::uint8_t* transparent);
  std::uint8_t indexOf(Color color) const;

  std::vector<Color> colors_;
  // Open addressing, 1024 slots for at most 256 colours: a colour's slot holds index + 1.
  std::vector<std::uint16_t> slots_;
  std::vector<Color> keys_;
  Color last_ = 0;  // the colour added last, to pass over runs
  bool haveLast_ = false;
};

}  // namespace codec
