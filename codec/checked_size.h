// Size arithmetic on numbers taken from files, which cannot wrap: a result past 64 bits
// is reported as absent instead of being cut, so that no header can make a huge size
// look small.
#pragma once

#include <cstdint>
#include <optional>

namespace codec {

constexpr std::optional<std::uint64_t> checkedProduct(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

constexpr std::optional<std::uint64_t> checkedSum(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

// a x b + c, or absent when any step passes 64 bits.
constexpr std::optional<std::uint64_t> checkedProductSum(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  const std::optional<std::uint64_t> product = checkedProduct(a, b);
  return product ? checkedSum(*product, c) : std::nullopt;
}

}  // namespace codec
