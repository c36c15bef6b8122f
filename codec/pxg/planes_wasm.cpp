// PXG planes 16 pixels (two plane bytes) at a time with WebAssembly's 128-bit vectors, for
// the web page's build (-msimd128): the nearest-colour rule (palette/nearest_wasm.h) gives
// 16 indices; each pixel's index bit 3 - p, moved to its byte's top bit and gathered by
// bitmask (lane i to bit i, the lanes first reversed in each half, as a plane byte's
// leftmost pixel is its top bit), is plane p's two bytes.
#include <cstddef>
#include <cstdint>

#include "codec/palette/nearest_wasm.h"
#include "codec/pxg/planes_internal.h"

namespace codec::detail {

std::uint32_t encodePlaneBytesWasm(const std::uint8_t* pixels, std::uint32_t width, std::uint8_t* planes,
                                   std::uint32_t planeBytes, std::uint32_t firstByte) {
  std::uint32_t byte = firstByte;
#ifdef __wasm_simd128__
  for (; 8 * std::uint64_t(byte) + 16 <= width; byte += 2) {
    const v128_t indices = wasm_i8x16_swizzle(wasm::nearest16(pixels + 24 * std::size_t(byte)),
                                              wasm_i8x16_make(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
    for (std::uint32_t plane = 0; plane < 4; ++plane) {
      const std::uint32_t bits = wasm_i8x16_bitmask(wasm_i8x16_shl(indices, 4 + plane));
      planes[plane * planeBytes + byte] = std::uint8_t(bits);
      planes[plane * planeBytes + byte + 1] = std::uint8_t(bits >> 8);
    }
  }
#else
  (void)pixels, (void)width, (void)planes, (void)planeBytes;
#endif
  return byte;
}

}  // namespace codec::detail
