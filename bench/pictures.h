// Generated pictures for the benchmarks.
#pragma once

#include "codec/picture.h"

namespace bench {

// Smooth gradients with a little grain, the way a photograph's colours change from pixel
// to pixel.
codec::Picture photoLike(std::uint32_t width, std::uint32_t height);

// Every pixel an independent random colour: the worst case for any table.
codec::Picture randomColours(std::uint32_t width, std::uint32_t height);

}  // namespace bench
