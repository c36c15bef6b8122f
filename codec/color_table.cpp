#include "codec/color_table.h"

#include <stdexcept>

namespace codec {

namespace {

constexpr std::size_t kSlots = 1024;

std::size_t slotOf(Color color) { return (color * 2654435761u) >> 22; }  // the top 10 bits

}  // namespace

std::optional<ColorTable> ColorTable::of(const Picture& picture, std::size_t most) {
  if (most > 256) throw std::invalid_argument("a colour table holds at most 256 colours");
  ColorTable table;
  table.slots_.assign(kSlots, 0);
  table.keys_.assign(kSlots, 0);
  Color last = 0;
  bool haveLast = false;
  for (std::uint32_t y = 0; y < picture.height(); ++y) {
    const std::uint8_t* pixel = picture.row(y);
    for (std::uint32_t x = 0; x < picture.width(); ++x, pixel += 3) {
      const Color color = rgb(pixel[2], pixel[1], pixel[0]);
      if (haveLast && color == last) continue;  // runs are the common case
      last = color;
      haveLast = true;
      std::size_t slot = slotOf(color);
      while (table.slots_[slot] != 0 && table.keys_[slot] != color) slot = (slot + 1) % kSlots;
      if (table.slots_[slot] != 0) continue;
      if (table.colors_.size() == most) return std::nullopt;
      table.colors_.push_back(color);
      table.keys_[slot] = color;
      table.slots_[slot] = std::uint16_t(table.colors_.size());
    }
  }
  return table;
}

unsigned ColorTable::bitsPerIndex() const {
  const std::size_t count = colors_.size();
  return count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
}

std::uint8_t ColorTable::indexOf(Color color) const {
  std::size_t slot = slotOf(color);
  while (keys_[slot] != color || slots_[slot] == 0) slot = (slot + 1) % kSlots;
  return std::uint8_t(slots_[slot] - 1);
}

void ColorTable::indexRow(const Picture& picture, std::uint32_t y, unsigned bits, std::uint8_t* row) const {
  const std::uint8_t* pixel = picture.row(y);
  const unsigned perByte = 8 / bits;
  std::uint8_t byte = 0;
  unsigned filled = 0;
  Color last = 0;
  std::uint8_t lastIndex = 0;
  bool haveLast = false;
  for (std::uint32_t x = 0; x < picture.width(); ++x, pixel += 3) {
    const Color color = rgb(pixel[2], pixel[1], pixel[0]);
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
