// The straightforward way, for comparison in the same run: one call per pixel through
// single-pixel access, and the 16-way nearest-colour search with square roots.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/picture.h"

namespace bench {

// Decodes PXG rows (after the header) into `picture`, pixel by pixel.
void referenceDecode(const std::vector<std::uint8_t>& rows, codec::Picture& picture);

// Reduces and packs `picture` into PXG rows, pixel by pixel, with the square-root search.
void referenceEncode(const codec::Picture& picture, std::vector<std::uint8_t>& rows);

// 24-bit BMP pixel data (bottom-up, padded rows) to and from a picture, pixel by pixel.
void referenceReadBMPRows(const std::vector<std::uint8_t>& data, codec::Picture& picture);
void referenceWriteBMPRows(const codec::Picture& picture, std::vector<std::uint8_t>& data);

}  // namespace bench
