// Thumbnails for file managers: a picture fitted into a square of `size` pixels.
//
// A picture whose longer side is larger than `size` shrinks to fit, its sides in the same
// proportion (rounded, at least 1), each new pixel the exact mean of the source area it
// covers (an area filter: every source pixel counts by the part of it inside, in 8-bit
// linear values as stored, rounded to nearest). A smaller picture grows by the largest
// whole factor that fits, every pixel repeated (nearest neighbour), so that pixel art
// stays sharp; one that fits no factor above 1 stays as it is.
#pragma once

#include <cstdint>

#include "codec/picture.h"

namespace codec {

// The thumbnail of `picture` for a square of `size` pixels (size >= 1). Raises TooLarge
// over the in-memory picture limit (a growth never exceeds `size` squared).
Picture Thumbnail(const Picture& picture, std::uint32_t size);
// The same from rows read once from the top as they stream by: memory holds one block of
// source rows and the thumbnail, whatever the source's size.
Picture Thumbnail(const PictureRows& rows, std::uint32_t size);

}  // namespace codec
