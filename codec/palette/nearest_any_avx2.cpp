// The nearest-colour rule for any 16 colours (a palette a DOS program set), 8 pixels at a
// time with AVX2, exact.
//
// The squared distance (r - R)^2 + (g - G)^2 + (b - B)^2 is at most 3 x 255^2 = 195075,
// which 32-bit lanes hold exactly. Red and green sit in one lane as two 16-bit halves,
// so that one 16-bit subtraction gives both differences and one multiply-add
// (pmaddwd) their two squares summed; blue the same with a zero beside it. The 16
// colours are tried in index order and a lane takes a new index only when its distance
// is strictly less: on a tie the lower index stays, as the rule says. A test compares it
// with the literal search on all 16,777,216 colours for several palettes.
#include <cstdint>

#include "codec/kernels.h"
#include "codec/palette/nearest_avx2.h"
#include "codec/palette/nearest_color.h"

#ifdef TAVREL_HAVE_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace codec::detail {

#ifdef TAVREL_HAVE_AVX2_KERNELS

namespace {
// The squared distances of eight pixels to one palette colour.
__attribute__((target("avx2"), always_inline)) inline __m256i distanceTo(__m256i pixelRedGreen, __m256i pixelBlue,
                                                                         __m256i redGreen, __m256i blue) {
  const __m256i rg = _mm256_sub_epi16(pixelRedGreen, redGreen);
  const __m256i b = _mm256_sub_epi16(pixelBlue, blue);
  return _mm256_add_epi32(_mm256_madd_epi16(rg, rg), _mm256_madd_epi16(b, b));
}
}  // namespace

__attribute__((target("avx2"))) void nearestIndexBlocksAnyAVX2(const PaletteColors& colors, const std::uint8_t* pixels,
                                                               std::size_t blocks, std::uint8_t* indices) {
  __m256i redGreen[16], blue[16];
  for (unsigned i = 0; i < 16; ++i) {
    redGreen[i] = _mm256_set1_epi32(int(redOf(colors[i])) | int(greenOf(colors[i])) << 16);
    blue[i] = _mm256_set1_epi32(int(blueOf(colors[i])));
  }
  // The eight pixels' 24 bytes (blue, green, red) as two loads that end where they end:
  // pixels 0 to 3 at bytes 0 to 11 of the low half, 4 to 7 at bytes 4 to 15 of the high
  // half; shuffles spread them into 16-bit red and green pairs and 32-bit blues.
  constexpr char Z = char(0x80);                                                                 // a zero byte
  const __m256i toRedGreen = _mm256_setr_epi8(2, Z, 1, Z, 5, Z, 4, Z, 8, Z, 7, Z, 11, Z, 10, Z,  //
                                              6, Z, 5, Z, 9, Z, 8, Z, 12, Z, 11, Z, 15, Z, 14, Z);
  const __m256i toBlue = _mm256_setr_epi8(0, Z, Z, Z, 3, Z, Z, Z, 6, Z, Z, Z, 9, Z, Z, Z,  //
                                          4, Z, Z, Z, 7, Z, Z, Z, 10, Z, Z, Z, 13, Z, Z, Z);
  for (std::size_t block = 0; block < blocks; ++block, pixels += 24, indices += 8) {
    const __m256i loaded = _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 8)));
    const __m256i pixelRedGreen = _mm256_shuffle_epi8(loaded, toRedGreen);
    const __m256i pixelBlue = _mm256_shuffle_epi8(loaded, toBlue);
    __m256i best = distanceTo(pixelRedGreen, pixelBlue, redGreen[0], blue[0]);
    __m256i index = _mm256_setzero_si256();
    for (unsigned i = 1; i < 16; ++i) {
      const __m256i distance = distanceTo(pixelRedGreen, pixelBlue, redGreen[i], blue[i]);
      const __m256i closer = _mm256_cmpgt_epi32(best, distance);  // strictly: a tie keeps the lower index
      best = _mm256_min_epi32(best, distance);
      index = _mm256_blendv_epi8(index, _mm256_set1_epi32(int(i)), closer);
    }
    // The eight indices, one byte each.
    const __m128i low = _mm256_castsi256_si128(index);
    const __m128i high = _mm256_extracti128_si256(index, 1);
    const __m128i words = _mm_packus_epi32(low, high);
    const __m128i bytes = _mm_packus_epi16(words, words);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(indices), bytes);
  }
}

#else

void nearestIndexBlocksAnyAVX2(const PaletteColors&, const std::uint8_t*, std::size_t, std::uint8_t*) {}

#endif

}  // namespace codec::detail
