/*
 * Collects the distinct colours of a picture into a palette of at most 256 and turns pixel rows
 * into packed indices of it. The of() variants feed each row to add() through ofRows(), while
 * ofColors() takes a given palette as it is; both fill the same hash table, which indexRow() later
 * searches through indexOf(). Both sides form their keys with keyOf(), so a table built with a
 * transparency picture needs the matching mask rows when indexing.
 */
#include "codec/color_table.h"

#include <algorithm>
#include <stdexcept>

namespace codec {

namespace {

constexpr std::size_t kSlots = 1024;

// The shift and kSlots belong together: 32 - 22 leaves 10 bits, the range 0 to 1023. Colour 1
// falls in slot 632 and colour 2 in slot 241, so neighbouring shades are spread out.
std::size_t slotOf(Color color) { return (color * 2654435761u) >> 22; }  // the top 10 bits

}  // namespace

std::optional<ColorTable> ColorTable::of(const PictureRows& rows, std::size_t most) {
  return ofRows(rows, nullptr, most);
}

std::optional<ColorTable> ColorTable::of(const Picture& picture, std::size_t most) {
  return ofRows(PictureRowsOf(picture), nullptr, most);
}

std::optional<ColorTable> ColorTable::of(const PictureRows& rows, const PictureRows& transparent, std::size_t most) {
  return ofRows(rows, &transparent, most);
}

std::optional<ColorTable> ColorTable::ofRows(const PictureRows& rows, const PictureRows* transparent,
                                             std::size_t most) {
  if (most > 256) throw std::invalid_argument("a colour table holds at most 256 colours");
  ColorTable table;
  // The slots must exist before the first add(), which indexes them without checking. Zero means
  // an empty slot, so the key there is not looked at.
  table.slots_.assign(kSlots, 0);
  table.keys_.assign(kSlots, 0);
  bool fits = true;
  forEachRow(
      rows, std::size_t(1) << 20,
      [&](std::uint32_t, const std::uint8_t* row, const std::uint8_t* mask) {
        return fits = table.add(row, rows.width(), most, mask);
      },
      transparent);
  if (!fits) return std::nullopt;
  return table;
}

ColorTable ColorTable::ofColors(std::span<const Color> colors) {
  if (colors.size() > 256) throw std::invalid_argument("a colour table holds at most 256 colours");
  ColorTable table;
  table.slots_.assign(kSlots, 0);
  table.keys_.assign(kSlots, 0);
  for (const Color color : colors) {
    std::size_t slot = slotOf(color);
    while (table.slots_[slot] != 0 && table.keys_[slot] != color) slot = (slot + 1) % kSlots;
    // Repeats are appended too, so that index i stays colors[i]: for A, B, A the table has three
    // entries, and a pixel of colour A gets index 0.
    table.colors_.push_back(color);
    if (table.slots_[slot] != 0) continue;  // a colour given twice keeps its first index
    table.keys_[slot] = color;
    table.slots_[slot] = std::uint16_t(table.colors_.size());
  }
  return table;
}

namespace {
// The table's key of pixel x: its colour, and kTransparent where the transparency row is white.
Color keyOf(const std::uint8_t* pixel, const std::uint8_t* transparent, std::uint32_t x) {
  const Color color = rgb(pixel[2], pixel[1], pixel[0]);
  if (transparent == nullptr) return color;
  // The pixel pointer has already been moved on to pixel x, but the mask pointer still marks the
  // start of its row.
  const std::uint8_t* mask = transparent + 3 * std::size_t(x);
  return ColorTable::transparentWhere(mask) ? color | ColorTable::kTransparent : color;
}
}  // namespace

bool ColorTable::add(const std::uint8_t* pixel, std::uint32_t width, std::size_t most,
                     const std::uint8_t* transparent) {
  for (std::uint32_t x = 0; x < width; ++x, pixel += 3) {
    const Color color = keyOf(pixel, transparent, x);
    // The last colour carries over from row to row. haveLast_ is needed because last_ starts at 0,
    // which is also a colour's value.
    if (haveLast_ && color == last_) continue;  // runs are the common case
    last_ = color;
    haveLast_ = true;
    std::size_t slot = slotOf(color);
    while (slots_[slot] != 0 && keys_[slot] != color) slot = (slot + 1) % kSlots;
    if (slots_[slot] != 0) continue;
    // Tested only for a new colour, so a picture with exactly `most` colours still fits. last_
    // already holds the refused colour by now, so a table that failed must be dropped, as ofRows()
    // does.
    if (colors_.size() == most) return false;
    colors_.push_back(color);
    keys_[slot] = color;
    slots_[slot] = std::uint16_t(colors_.size());
  }
  return true;
}

unsigned ColorTable::bitsPerIndex() const { return bitsPerIndexFor(colors_.size()); }

void packIndexRow(const std::uint8_t* indices, std::uint32_t width, unsigned bits, std::uint8_t* row) {
  if (bits == 8) {
    std::copy(indices, indices + width, row);
    return;
  }
  const unsigned perByte = 8 / bits;
  std::uint8_t byte = 0;
  unsigned filled = 0;
  for (std::uint32_t x = 0; x < width; ++x) {
    // The shift falls as the byte fills: with 2 bits it is 6, 4, 2, 0, and the indices 1, 2, 3
    // give 01 10 11 00. An index too large for `bits` would spill into its neighbour.
    byte = std::uint8_t(byte | (indices[x] << (8 - bits * (filled + 1))));
    if (++filled == perByte) {
      *row++ = byte;
      byte = 0;
      filled = 0;
    }
  }
  if (filled != 0) *row = byte;
}

std::uint8_t ColorTable::indexOf(Color color) const {
  // The table is never full (256 colours at most in kSlots), so an empty slot ends the
  // search for a colour it does not hold.
  std::size_t slot = slotOf(color);
  while (slots_[slot] != 0 && keys_[slot] != color) slot = (slot + 1) % kSlots;
  // Slots hold index + 1, so the 256th colour is stored as 256, which needs 16 bits, and comes
  // back as 255.
  return slots_[slot] == 0 ? 0 : std::uint8_t(slots_[slot] - 1);
}

void ColorTable::indexRow(const std::uint8_t* pixel, std::uint32_t width, unsigned bits, std::uint8_t* row,
                          const std::uint8_t* transparent) const {
  const unsigned perByte = 8 / bits;
  std::uint8_t byte = 0;
  unsigned filled = 0;
  Color last = 0;
  std::uint8_t lastIndex = 0;
  bool haveLast = false;
  for (std::uint32_t x = 0; x < width; ++x, pixel += 3) {
    const Color color = keyOf(pixel, transparent, x);
    if (!haveLast || color != last) {
      last = color;
      lastIndex = indexOf(color);
      haveLast = true;
    }
    byte = std::uint8_t(byte | (lastIndex << (8 - bits * (filled + 1))));
    if (++filled == perByte) {
      *row++ = byte;
      byte = 0;
      filled = 0;
    }
  }
  if (filled != 0) *row = byte;
}

}  // namespace codec
