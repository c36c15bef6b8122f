// The nearest-colour rule for 32 pixels at a time with AVX2, exact: the vector code that
// the palette's reduction and the PXG plane encoder (codec/pxg/planes_avx2.cpp) both
// build on, inline, so that each fuses it with its own stores.
//
//
// Every palette component is 85 x k with k from 0 to 3 (see ega.h), so for a colour
// x and palette colour P = 85 k the squared distance is
//   |x - P|^2 = |x|^2 + 85 (85 |k|^2 - 2 k.x).
// |x|^2 is the same for all 16 colours, so the nearest index is the one with the least
// e = 85 |k|^2 - 2 k.x, an exact integer, the lowest index on a tie, as the rule says.
// The least e always lies in -2295..0: e >= -|x|^2 / 85 >= -195075 / 85 = -2295, and black
// (k = 0) has e = 0. So v = 16 (e + 247) + index orders exactly as (e, index) for every
// candidate that can be the least (v from -32768 to 3967), and one signed 16-bit minimum
// over the 16 values gives both the distance order and the tie rule; its low four bits are
// the index. v is summed as 16 x 247 + index + T(red) + T(green) + T(blue) with
// T(k, value) = 1360 k^2 - 32 k value, from -12240 to 12240 (the index and the offset
// spread over the three terms): red plus green stays within 16 bits, and adding blue is
// a saturating add, which can only clip values above 32767 (never the least, as black's
// v is 3952).
// A test compares this with the literal 16-way search on all 16,777,216 colours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codec/kernels.h"
#include "codec/palette/ega.h"

#ifdef TAVREL_HAVE_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace codec::detail {

// The nearest palette indices of 32 x `blocks` pixels.
void nearestIndexBlocksAVX2(const std::uint8_t* pixels, std::size_t blocks, std::uint8_t* indices);
// The same for any 16 colours (nearest_any_avx2.cpp), 8 x `blocks` pixels.
void nearestIndexBlocksAnyAVX2(const std::array<std::uint32_t, 16>& colors, const std::uint8_t* pixels,
                               std::size_t blocks, std::uint8_t* indices);

// The rule's constants, shared by the vector kernels (AVX2 below, WebAssembly's in
// nearest_wasm.h): no instruction set of their own.
namespace vectorRule {

struct Levels {
  std::array<int, 16> red{}, green{}, blue{};
};

constexpr Levels paletteLevels() {
  Levels levels;
  for (unsigned i = 0; i < 16; ++i) {
    const Color color = paletteColor(i);
    levels.red[i] = redOf(color) / 85;
    levels.green[i] = greenOf(color) / 85;
    levels.blue[i] = blueOf(color) / 85;
  }
  return levels;
}
inline constexpr Levels kLevels = paletteLevels();

constexpr bool componentsAreLevels() {
  for (unsigned i = 0; i < 16; ++i) {
    const Color color = paletteColor(i);
    if (redOf(color) != 85 * kLevels.red[i] || greenOf(color) != 85 * kLevels.green[i] ||
        blueOf(color) != 85 * kLevels.blue[i]) {
      return false;
    }
  }
  return true;
}
static_assert(componentsAreLevels(), "the vector kernel needs palette components that are multiples of 85");

// Byte shuffles taking channel `channel` (0 blue, 1 green, 2 red) of 16 pixels out of the
// 16-byte part `part` (0, 1, 2) of their 48 bytes; 0x80 gives 0.
constexpr std::array<std::uint8_t, 16> channelShuffle(int channel, int part) {
  std::array<std::uint8_t, 16> shuffle{};
  for (int j = 0; j < 16; ++j) {
    const int at = 3 * j + channel - 16 * part;
    shuffle[std::size_t(j)] = at >= 0 && at < 16 ? std::uint8_t(at) : 0x80;
  }
  return shuffle;
}

// The index bits each channel's level stands for: 8 for an odd red level, 4 for red at 2
// or 3, 2 and 1 for green and blue at 2 or 3. That is every index but brown's (6, whose
// levels give 4), which adds the rest itself.
constexpr int kRed = 0, kGreen = 1, kBlue = 2;
constexpr int indexBits(int channel, int level) {
  if (channel == kRed) return 8 * (level % 2) + 4 * (level >= 2);
  return (channel == kGreen ? 2 : 1) * (level >= 2);
}
constexpr int indexBits(int red, int green, int blue) {
  return indexBits(kRed, red) + indexBits(kGreen, green) + indexBits(kBlue, blue);
}

// A channel's term at level k without its value part (T(k, value) = bias - 32 k value):
// 1360 k^2 and the index bits of k, and for red the offset 16 x 247 too.
constexpr std::int16_t bias(int channel, int level) {
  return std::int16_t((channel == kRed ? 16 * 247 : 0) + 1360 * level * level + indexBits(channel, level));
}

}  // namespace vectorRule

#ifdef TAVREL_HAVE_AVX2_KERNELS

namespace avx2 {

using namespace vectorRule;

template <int Channel>
__attribute__((target("avx2"), always_inline)) inline __m256i channel16(__m128i a, __m128i b, __m128i c) {
  static constexpr std::array<std::uint8_t, 16> s0 = channelShuffle(Channel, 0);
  static constexpr std::array<std::uint8_t, 16> s1 = channelShuffle(Channel, 1);
  static constexpr std::array<std::uint8_t, 16> s2 = channelShuffle(Channel, 2);
  const __m128i bytes =
      _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0.data()))),
                                _mm_shuffle_epi8(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1.data())))),
                   _mm_shuffle_epi8(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s2.data()))));
  return _mm256_cvtepu8_epi16(bytes);
}

// Per channel and level k = 0 to 3: T(k, value) plus the index bits of k, and for red the
// offset 16 x 247 too, so that a candidate's v is the sum of its three channels' terms.
struct Terms {
  __m256i term[4];
};

template <int Channel>
__attribute__((target("avx2"), always_inline)) inline Terms termsOf(__m256i value) {
  const __m256i times32 = _mm256_slli_epi16(value, 5);
  const __m256i times64 = _mm256_add_epi16(times32, times32);
  const __m256i times96 = _mm256_add_epi16(times32, times64);
  return Terms{{_mm256_set1_epi16(bias(Channel, 0)), _mm256_sub_epi16(_mm256_set1_epi16(bias(Channel, 1)), times32),
                _mm256_sub_epi16(_mm256_set1_epi16(bias(Channel, 2)), times64),
                _mm256_sub_epi16(_mm256_set1_epi16(bias(Channel, 3)), times96)}};
}

// Candidates sharing red and green levels share that partial sum (the compiler sees it).
template <unsigned Index>
__attribute__((target("avx2"), always_inline)) inline __m256i candidate(const Terms& red, const Terms& green,
                                                                        const Terms& blue) {
  constexpr int redLevel = kLevels.red[Index], greenLevel = kLevels.green[Index], blueLevel = kLevels.blue[Index];
  constexpr int rest = int(Index) - indexBits(redLevel, greenLevel, blueLevel);
  __m256i sum = red.term[redLevel];
  if constexpr (greenLevel != 0) sum = _mm256_add_epi16(sum, green.term[greenLevel]);
  if constexpr (rest != 0) sum = _mm256_add_epi16(sum, _mm256_set1_epi16(std::int16_t(rest)));
  if constexpr (blueLevel != 0) sum = _mm256_adds_epi16(sum, blue.term[blueLevel]);
  return sum;
}

// The palette indices of 16 pixels (48 bytes, blue, green, red), one per 16-bit lane.
__attribute__((target("avx2"), always_inline)) inline __m256i nearest16(const std::uint8_t* pixels) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 32));
  const Terms blue = termsOf<kBlue>(channel16<0>(a, b, c));
  const Terms green = termsOf<kGreen>(channel16<1>(a, b, c));
  const Terms red = termsOf<kRed>(channel16<2>(a, b, c));
  // A tree of minima, for instruction-level parallelism.
  const __m256i m0 = _mm256_min_epi16(candidate<0>(red, green, blue), candidate<1>(red, green, blue));
  const __m256i m1 = _mm256_min_epi16(candidate<2>(red, green, blue), candidate<3>(red, green, blue));
  const __m256i m2 = _mm256_min_epi16(candidate<4>(red, green, blue), candidate<5>(red, green, blue));
  const __m256i m3 = _mm256_min_epi16(candidate<6>(red, green, blue), candidate<7>(red, green, blue));
  const __m256i m4 = _mm256_min_epi16(candidate<8>(red, green, blue), candidate<9>(red, green, blue));
  const __m256i m5 = _mm256_min_epi16(candidate<10>(red, green, blue), candidate<11>(red, green, blue));
  const __m256i m6 = _mm256_min_epi16(candidate<12>(red, green, blue), candidate<13>(red, green, blue));
  const __m256i m7 = _mm256_min_epi16(candidate<14>(red, green, blue), candidate<15>(red, green, blue));
  const __m256i least = _mm256_min_epi16(_mm256_min_epi16(_mm256_min_epi16(m0, m1), _mm256_min_epi16(m2, m3)),
                                         _mm256_min_epi16(_mm256_min_epi16(m4, m5), _mm256_min_epi16(m6, m7)));
  return _mm256_and_si256(least, _mm256_set1_epi16(15));
}

// The indices of 32 pixels as bytes: 128-bit lane 0 holds pixels 0-7 and 16-23, lane 1
// pixels 8-15 and 24-31 (the order of _mm256_packus_epi16).
__attribute__((target("avx2"), always_inline)) inline __m256i nearest32Packed(const std::uint8_t* pixels) {
  return _mm256_packus_epi16(nearest16(pixels), nearest16(pixels + 48));
}

}  // namespace avx2

#endif

}  // namespace codec::detail
