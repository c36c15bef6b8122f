// Generated pictures, the same for the tests and the benchmarks: made from a fixed seed,
// so that every run sees the same pixels.
#pragma once

#include "codec/picture.h"

namespace samples {

// Smooth gradients with a little grain, the way a photograph's colours change from pixel
// to pixel: colours of every kind, hardly any of them palette colours.
codec::Picture photoLike(std::uint32_t width, std::uint32_t height);

// Every pixel an independent random colour: the worst case for any table.
codec::Picture randomColours(std::uint32_t width, std::uint32_t height);

// A copy of `picture` with every pixel reduced to its nearest palette colour: what a PXG
// file of it holds.
codec::Picture reduced(const codec::Picture& picture);

}  // namespace samples
