/*
 * Pairs the two bytes after a picture's planes with a CRC-32 of those planes. spareWordAt() reads
 * the planes from the input slice by slice, while planesChecksum() takes them from memory. Both go
 * through continueChecksum(), so the same pixels give the same checksum by either route.
 */
#include "codec/pxg/spare_word.h"

#include <algorithm>
#include <array>
#include <vector>

#include "codec/pxg/pxg_format.h"

namespace codec {

namespace {

// Entry n is what eight one-bit steps, lowest bit first, make of n, so crc32Of() needs one lookup
// per byte.
constexpr std::array<std::uint32_t, 256> makeCRCTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCRCTable = makeCRCTable();

}  // namespace

std::uint32_t crc32Of(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc) {
  // Undoes the inversion made on return, so passing in the previous result continues the same run;
  // a start of 0 becomes all ones.
  crc = ~crc;
  for (std::size_t i = 0; i < count; ++i) crc = kCRCTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

namespace {

// Continues `crc` over `rows`, whole plane rows of a picture `width` wide, clearing in
// place the bits past the width in each row's last byte first.
std::uint32_t continueChecksum(std::vector<std::uint8_t>& rows, std::uint32_t width, std::uint32_t crc) {
  const std::size_t planeBytes = PlaneBytes(width);
  // Width 10 gives a shift of 6 and mask 0xC0, keeping two pixels; width 16 gives a shift of 0 and
  // keeps all eight.
  const std::uint8_t lastMask = std::uint8_t(0xFF << ((8 - width % 8) % 8));
  for (std::size_t last = planeBytes - 1; last < rows.size(); last += planeBytes) rows[last] &= lastMask;
  return crc32Of(rows.data(), rows.size(), crc);
}

}  // namespace

std::uint32_t planesChecksum(const std::uint8_t* planes, std::uint32_t width, std::uint32_t height) {
  // Copied because continueChecksum() clears padding in its buffer.
  std::vector<std::uint8_t> rows(planes, planes + RowBytes(width) * std::size_t(height));
  return continueChecksum(rows, width, 0);
}

std::optional<SpareWord> spareWordAt(const InputBytes& bytes, std::uint64_t offset, std::uint32_t width,
                                     std::uint32_t height) {
  const std::size_t planes = RowBytes(width) * std::size_t(height);
  std::array<std::uint8_t, kPXGTrailerBytes> trailer{};
  bytes.readAt(offset + kPXGHeaderBytes + planes, trailer.data(), trailer.size());
  const std::uint16_t word = std::uint16_t(trailer[0] | trailer[1] << 8);
  if (word == 0) return std::nullopt;
  // Read in slices of whole plane rows, so that a large picture needs no copy of itself.
  const std::size_t planeBytes = PlaneBytes(width);
  // At most 1 MiB, but at least one row. Slices must start on a row boundary, or the mask would
  // clear the wrong bytes.
  const std::size_t sliceRows = std::max<std::size_t>(1, (std::size_t(1) << 20) / planeBytes);
  std::vector<std::uint8_t> slice;
  std::uint32_t crc = 0;
  for (std::size_t done = 0, rows = std::size_t(height) * 4; done < rows;) {
    const std::size_t count = std::min(sliceRows, rows - done);
    slice.resize(count * planeBytes);
    bytes.readAt(offset + kPXGHeaderBytes + done * planeBytes, slice.data(), slice.size());
    crc = continueChecksum(slice, width, crc);
    done += count;
  }
  return SpareWord{word, crc};
}

}  // namespace codec
