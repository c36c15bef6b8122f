// PNG files made chunk by chunk for pxgconv's tests: damaged ones, and headers of any shape.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/png/png_format.h"

namespace png_chunks {

using Bytes = std::vector<std::uint8_t>;

// Table-driven CRC-32 with the reflected polynomial, the checksum PNG chunks carry; the table is
// built once, on the first call.
inline std::uint32_t crc32Of(const std::uint8_t* data, std::size_t length) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> made{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      made[n] = c;
    }
    return made;
  }();
  // Starting from all ones makes leading zero bytes count; with the final inversion, empty input
  // gives 0.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The caller must make sure that four bytes lie at `at`: nothing here checks it.
inline std::uint32_t bigEndian(const Bytes& bytes, std::size_t at) {
  return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
         bytes[at + 3];
}

inline void appendBigEndian(Bytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(value >> shift));
}

struct Chunk {
  std::string type;
  Bytes data;
};

// Expects a well-formed file, each length staying within it. Stored checksums are dropped, not
// compared.
inline std::vector<Chunk> chunksOf(const Bytes& png) {
  std::vector<Chunk> chunks;
  // Starts past the 8-byte signature; 12 is a chunk's length, type and checksum fields, 4 bytes
  // each. A 13-byte IHDR at 8 puts the next chunk at 33.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = bigEndian(png, at);
    chunks.push_back({std::string(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8)),
                      Bytes(png.begin() + std::ptrdiff_t(at + 8), png.begin() + std::ptrdiff_t(at + 8 + length))});
    at += 12 + length;
  }
  return chunks;
}

// Writes the chunks in the order given, without judging them, so edited, missing or repeated ones
// still get right lengths and checksums.
inline Bytes pngOf(const std::vector<Chunk>& chunks) {
  Bytes png(std::begin(codec::kPNGSignature), std::end(codec::kPNGSignature));
  for (const Chunk& chunk : chunks) {
    appendBigEndian(png, std::uint32_t(chunk.data.size()));
    // The checksum covers type and data but not the length, so these two are joined first.
    Bytes typed(chunk.type.begin(), chunk.type.end());
    typed.insert(typed.end(), chunk.data.begin(), chunk.data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    appendBigEndian(png, crc32Of(typed.data(), typed.size()));
  }
  return png;
}

}  // namespace png_chunks
