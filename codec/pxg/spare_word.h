// The spare word: the two bytes after a picture's plane rows. GetImage leaves there
// whatever its buffer held, and a PXG file keeps them (121 of 219 real RIP icons end in
// two bytes that are not zero); Tavrel writes 0 there for a picture it makes. So that a
// picture taken out to be looked at or edited comes back byte for byte when it was not
// changed, the word travels with a checksum of the planes it followed: a PXG file written
// from planes with that checksum gets the word back, any other gets 0.
//
// The checksum is the CRC-32 (ISO-HDLC, as zlib and PNG compute it) of the plane rows
// with the bits past the width in each plane row's last byte cleared, as every PXG writer
// here writes them, so that a picture whose padding bits were not zero still matches its
// own pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "codec/input_bytes.h"

namespace codec {

struct SpareWord {
  std::uint16_t word = 0;        // little-endian in the file, as the header's words
  std::uint32_t planesCRC = 0;   // of the planes it followed, padding bits cleared
};

// The CRC-32 of `count` bytes, continuing `crc` (0 to start).
std::uint32_t crc32Of(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc = 0);

// The checksum of a width x height picture's plane rows `planes` (RowBytes(width) x height
// bytes), padding bits cleared.
std::uint32_t planesChecksum(const std::uint8_t* planes, std::uint32_t width, std::uint32_t height);

// The spare word of the width x height picture whose header is at `offset` in `bytes`,
// with the checksum of its planes; nothing when the word is 0 (nothing to keep). Raises
// as reading `bytes` does.
std::optional<SpareWord> spareWordAt(const InputBytes& bytes, std::uint64_t offset, std::uint32_t width,
                                     std::uint32_t height);

}  // namespace codec
