// The nearest-colour rule for 16 pixels at a time with WebAssembly's 128-bit vectors (the
// web page's build, with -msimd128): nearest_avx2.h's exact integer rule, the same sums
// and minima in 8 lanes of 16 bits instead of 16. The web page's build checks it against
// the literal rule on all 16,777,216 colours (tests/web/nearest_check.cpp).
#pragma once

#include <cstdint>

#include "codec/palette/nearest_avx2.h"

#ifdef __wasm_simd128__
#include <wasm_simd128.h>

namespace codec::detail::wasm {

using namespace vectorRule;

// Channel `Channel` of 16 pixels (48 bytes a, b, c: blue, green, red) as 16 bytes.
template <int Channel>
inline v128_t channelBytes(v128_t a, v128_t b, v128_t c) {
  static constexpr std::array<std::uint8_t, 16> s0 = channelShuffle(Channel, 0);
  static constexpr std::array<std::uint8_t, 16> s1 = channelShuffle(Channel, 1);
  static constexpr std::array<std::uint8_t, 16> s2 = channelShuffle(Channel, 2);
  // A swizzle index of 16 or more gives 0, as 0x80 does in the AVX2 shuffle.
  return wasm_v128_or(wasm_v128_or(wasm_i8x16_swizzle(a, wasm_v128_load(s0.data())),
                                   wasm_i8x16_swizzle(b, wasm_v128_load(s1.data()))),
                      wasm_i8x16_swizzle(c, wasm_v128_load(s2.data())));
}

struct Terms {
  v128_t term[4];
};

template <int Channel>
inline Terms termsOf(v128_t value) {
  const v128_t times32 = wasm_i16x8_shl(value, 5);
  const v128_t times64 = wasm_i16x8_add(times32, times32);
  const v128_t times96 = wasm_i16x8_add(times32, times64);
  return Terms{{wasm_i16x8_splat(bias(Channel, 0)), wasm_i16x8_sub(wasm_i16x8_splat(bias(Channel, 1)), times32),
                wasm_i16x8_sub(wasm_i16x8_splat(bias(Channel, 2)), times64),
                wasm_i16x8_sub(wasm_i16x8_splat(bias(Channel, 3)), times96)}};
}

template <unsigned Index>
inline v128_t candidate(const Terms& red, const Terms& green, const Terms& blue) {
  constexpr int redLevel = kLevels.red[Index], greenLevel = kLevels.green[Index], blueLevel = kLevels.blue[Index];
  constexpr int rest = int(Index) - indexBits(redLevel, greenLevel, blueLevel);
  v128_t sum = red.term[redLevel];
  if constexpr (greenLevel != 0) sum = wasm_i16x8_add(sum, green.term[greenLevel]);
  if constexpr (rest != 0) sum = wasm_i16x8_add(sum, wasm_i16x8_splat(std::int16_t(rest)));
  if constexpr (blueLevel != 0) sum = wasm_i16x8_add_sat(sum, blue.term[blueLevel]);
  return sum;
}

// The palette indices of 8 pixels, given each channel's 8 values widened to 16 bits.
inline v128_t nearest8(v128_t blueValues, v128_t greenValues, v128_t redValues) {
  const Terms blue = termsOf<kBlue>(blueValues);
  const Terms green = termsOf<kGreen>(greenValues);
  const Terms red = termsOf<kRed>(redValues);
  const v128_t m0 = wasm_i16x8_min(candidate<0>(red, green, blue), candidate<1>(red, green, blue));
  const v128_t m1 = wasm_i16x8_min(candidate<2>(red, green, blue), candidate<3>(red, green, blue));
  const v128_t m2 = wasm_i16x8_min(candidate<4>(red, green, blue), candidate<5>(red, green, blue));
  const v128_t m3 = wasm_i16x8_min(candidate<6>(red, green, blue), candidate<7>(red, green, blue));
  const v128_t m4 = wasm_i16x8_min(candidate<8>(red, green, blue), candidate<9>(red, green, blue));
  const v128_t m5 = wasm_i16x8_min(candidate<10>(red, green, blue), candidate<11>(red, green, blue));
  const v128_t m6 = wasm_i16x8_min(candidate<12>(red, green, blue), candidate<13>(red, green, blue));
  const v128_t m7 = wasm_i16x8_min(candidate<14>(red, green, blue), candidate<15>(red, green, blue));
  const v128_t least = wasm_i16x8_min(wasm_i16x8_min(wasm_i16x8_min(m0, m1), wasm_i16x8_min(m2, m3)),
                                      wasm_i16x8_min(wasm_i16x8_min(m4, m5), wasm_i16x8_min(m6, m7)));
  return wasm_v128_and(least, wasm_i16x8_splat(15));
}

// The palette indices of 16 pixels (48 bytes, blue, green, red), in order, one a byte.
inline v128_t nearest16(const std::uint8_t* pixels) {
  const v128_t a = wasm_v128_load(pixels), b = wasm_v128_load(pixels + 16), c = wasm_v128_load(pixels + 32);
  const v128_t blue = channelBytes<0>(a, b, c), green = channelBytes<1>(a, b, c), red = channelBytes<2>(a, b, c);
  const v128_t low = nearest8(wasm_u16x8_extend_low_u8x16(blue), wasm_u16x8_extend_low_u8x16(green),
                              wasm_u16x8_extend_low_u8x16(red));
  const v128_t high = nearest8(wasm_u16x8_extend_high_u8x16(blue), wasm_u16x8_extend_high_u8x16(green),
                               wasm_u16x8_extend_high_u8x16(red));
  return wasm_u8x16_narrow_i16x8(low, high);
}

}  // namespace codec::detail::wasm

#endif
