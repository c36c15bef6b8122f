// The PXG plane kernels with AVX2 (planes_avx2.cpp) and WebAssembly's vectors
// (planes_wasm.cpp), for the reader and the writer here; the portable loops beside their
// callers do the rest of each row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codec::detail {

// For each of `blocks` blocks of 32 pixels (96 bytes: blue, green, red), the 4 bytes of
// each of the four PXG planes of their nearest palette indices, at planes + 4 x block,
// planes + planeBytes + 4 x block, ...
void encodePlaneBlocksAVX2(const std::uint8_t* pixels, std::size_t blocks, std::uint8_t* planes,
                           std::size_t planeBytes);
// The reverse of encodePlaneBlocksAVX2: 32 x `blocks` pixels of palette colours from the
// first 4 x `blocks` bytes of each plane.
void decodePlaneBlocksAVX2(const std::uint8_t* planes, std::size_t planeBytes, std::size_t blocks,
                           std::uint8_t* pixels);

// The web page's build: from plane byte `firstByte` on, the four plane bytes of as many
// whole pairs of plane bytes (16 pixels) of `pixels`, a row `width` pixels wide, as fit,
// by the window's palette; the plane byte left for the portable loop. Every other build
// has no such kernel and gives `firstByte` back.
std::uint32_t encodePlaneBytesWasm(const std::uint8_t* pixels, std::uint32_t width, std::uint8_t* planes,
                                   std::uint32_t planeBytes, std::uint32_t firstByte);

}  // namespace codec::detail
