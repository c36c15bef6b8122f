// PXG planes and pixels 32 at a time with AVX2.
//
// Decoding: each plane's four bytes spread over the 32 pixel bytes they cover give the
// palette indices, byte shuffles look the indices up in the palette's blue, green and
// red, and three more shuffles interleave them. Encoding: the nearest-colour rule
// (palette/nearest_avx2.h) gives 32 indices, and one byte mask a plane gathers its bits.
#include <array>
#include <cstdint>
#include <cstring>

#include "codec/kernels.h"
#include "codec/palette/ega.h"
#include "codec/palette/nearest_avx2.h"
#include "codec/pxg/planes_internal.h"

#ifdef TAVREL_HAVE_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace codec::detail {

#ifdef TAVREL_HAVE_AVX2_KERNELS

namespace {

constexpr std::array<std::uint8_t, 16> paletteChannel(int channel) {  // 0 blue, 1 green, 2 red
  std::array<std::uint8_t, 16> values{};
  for (unsigned i = 0; i < 16; ++i) {
    const Color color = paletteColor(i);
    values[i] = channel == 0 ? blueOf(color) : channel == 1 ? greenOf(color) : redOf(color);
  }
  return values;
}

// Shuffles putting 16 pixels' blue, green and red bytes in their places within 16 output
// bytes `part` (0, 1, 2) of the 48; 0x80 gives 0.
constexpr std::array<std::uint8_t, 16> interleave(int channel, int part) {
  std::array<std::uint8_t, 16> shuffle{};
  for (int at = 0; at < 16; ++at) {
    const int byte = 16 * part + at;
    shuffle[std::size_t(at)] = byte % 3 == channel ? std::uint8_t(byte / 3) : 0x80;
  }
  return shuffle;
}

__attribute__((target("avx2"), always_inline)) inline __m256i both(const std::array<std::uint8_t, 16>& bytes) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data())));
}

// Bit `weight` of each of the 32 pixels' indices from one plane's four bytes.
__attribute__((target("avx2"), always_inline)) inline __m256i planeBits(const std::uint8_t* bytes, __m256i spread,
                                                                        __m256i bit, __m256i weight) {
  std::uint32_t four;
  std::memcpy(&four, bytes, 4);
  const __m256i replicated = _mm256_shuffle_epi8(_mm256_set1_epi32(std::int32_t(four)), spread);
  const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(replicated, bit), bit);
  return _mm256_and_si256(set, weight);
}

}  // namespace

__attribute__((target("avx2"))) void encodePlaneBlocksAVX2(const std::uint8_t* pixels, std::size_t blocks,
                                                           std::uint8_t* planes, std::size_t planeBytes) {
  // Each group of eight reversed, then the quarters put in pixel order: byte j of the
  // result is pixel 8 (j / 8) + 7 - j % 8, so that a byte mask has the first pixel of each
  // group of eight in its top bit.
  const __m256i reverseEights = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                                 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  for (std::size_t block = 0; block < blocks; ++block, pixels += 96) {
    const __m256i indices =
        _mm256_permute4x64_epi64(_mm256_shuffle_epi8(avx2::nearest32Packed(pixels), reverseEights), 0xD8);
    // Plane 0 holds bit 3 of the index, plane 3 bit 0: shift that bit to the top of its byte.
    const std::uint32_t plane0 = std::uint32_t(_mm256_movemask_epi8(_mm256_slli_epi16(indices, 4)));
    const std::uint32_t plane1 = std::uint32_t(_mm256_movemask_epi8(_mm256_slli_epi16(indices, 5)));
    const std::uint32_t plane2 = std::uint32_t(_mm256_movemask_epi8(_mm256_slli_epi16(indices, 6)));
    const std::uint32_t plane3 = std::uint32_t(_mm256_movemask_epi8(_mm256_slli_epi16(indices, 7)));
    std::memcpy(planes + 4 * block, &plane0, 4);
    std::memcpy(planes + planeBytes + 4 * block, &plane1, 4);
    std::memcpy(planes + 2 * planeBytes + 4 * block, &plane2, 4);
    std::memcpy(planes + 3 * planeBytes + 4 * block, &plane3, 4);
  }
}

__attribute__((target("avx2"))) void decodePlaneBlocksAVX2(const std::uint8_t* planes, std::size_t planeBytes,
                                                           std::size_t blocks, std::uint8_t* pixels) {
  // Byte j of the 32 takes plane byte j / 8 (the low lane holds bytes 0 and 1, the high
  // lane 2 and 3), and tests bit 7 - j % 8 of it.
  const __m256i spread =
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bit =
      _mm256_setr_epi8(char(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1, char(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1, char(0x80),
                       0x40, 0x20, 0x10, 8, 4, 2, 1, char(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1);
  static constexpr std::array<std::uint8_t, 16> blueValues = paletteChannel(0), greenValues = paletteChannel(1),
                                                redValues = paletteChannel(2);
  const __m256i blueTable = both(blueValues), greenTable = both(greenValues), redTable = both(redValues);
  static constexpr std::array<std::array<std::uint8_t, 16>, 9> shuffles = {
      interleave(0, 0), interleave(1, 0), interleave(2, 0), interleave(0, 1), interleave(1, 1),
      interleave(2, 1), interleave(0, 2), interleave(1, 2), interleave(2, 2)};
  const __m256i weight8 = _mm256_set1_epi8(8), weight4 = _mm256_set1_epi8(4), weight2 = _mm256_set1_epi8(2),
                weight1 = _mm256_set1_epi8(1);
  for (std::size_t block = 0; block < blocks; ++block, pixels += 96) {
    const std::uint8_t* at = planes + 4 * block;
    const __m256i indices = _mm256_or_si256(
        _mm256_or_si256(planeBits(at, spread, bit, weight8), planeBits(at + planeBytes, spread, bit, weight4)),
        _mm256_or_si256(planeBits(at + 2 * planeBytes, spread, bit, weight2),
                        planeBits(at + 3 * planeBytes, spread, bit, weight1)));
    const __m256i blue = _mm256_shuffle_epi8(blueTable, indices);
    const __m256i green = _mm256_shuffle_epi8(greenTable, indices);
    const __m256i red = _mm256_shuffle_epi8(redTable, indices);
    __m256i part[3];
    for (int p = 0; p < 3; ++p) {
      part[p] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(blue, both(shuffles[3 * p])),
                                                _mm256_shuffle_epi8(green, both(shuffles[3 * p + 1]))),
                                _mm256_shuffle_epi8(red, both(shuffles[3 * p + 2])));
    }
    // Low lanes: pixels 0-15 as bytes 0-47; high lanes: pixels 16-31 as bytes 48-95.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), _mm256_permute2x128_si256(part[0], part[1], 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + 32), _mm256_permute2x128_si256(part[2], part[0], 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + 64), _mm256_permute2x128_si256(part[1], part[2], 0x31));
  }
}

#else

void encodePlaneBlocksAVX2(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t) {}
void decodePlaneBlocksAVX2(const std::uint8_t*, std::size_t, std::size_t, std::uint8_t*) {}

#endif

}  // namespace codec::detail
