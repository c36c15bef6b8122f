// The palette's nearest-colour kernel: nearest_avx2.h's rule, 32 indices a block.
#include "codec/palette/nearest_avx2.h"

namespace codec::detail {

#ifdef TAVREL_HAVE_AVX2_KERNELS

__attribute__((target("avx2"))) void nearestIndexBlocksAVX2(const std::uint8_t* pixels, std::size_t blocks,
                                                            std::uint8_t* indices) {
  for (std::size_t block = 0; block < blocks; ++block, pixels += 96, indices += 32) {
    // Packing leaves pixels 0-7, 16-23, 8-15, 24-31 in the four quadwords; 0xD8 takes quadwords 0,
    // 2, 1, 3, which restores pixel order.
    const __m256i ordered = _mm256_permute4x64_epi64(avx2::nearest32Packed(pixels), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(indices), ordered);
  }
}

#else

// Writes no indices: in such a build avx2Available() is false, so setKernelSet() refuses AVX2.
void nearestIndexBlocksAVX2(const std::uint8_t*, std::size_t, std::uint8_t*) {}

#endif

}  // namespace codec::detail
