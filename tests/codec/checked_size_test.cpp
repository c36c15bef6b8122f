// Size arithmetic on header numbers: exact up to 64 bits, absent past them, at the edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "codec/checked_size.h"

namespace {

// Runs a table of edge inputs through the checked product, sum and product-plus-sum, and compares
// each optional with the wanted one, so a missing result and a wrong number fail the same way.
constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t k2To32 = std::uint64_t(1) << 32;

TEST(CheckedSize, IsExactUpTo64BitsAndAbsentPastThem) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> got;
    std::optional<std::uint64_t> wanted;
  };
  // kMost is 2^64 - 1, so 2^32 x (2^32 - 1) = 2^64 - 2^32 is written kMost - k2To32 + 1; adding
  // 2^32 more gives 2^64, one too many.
  const Case cases[] = {
      {"0 x anything", codec::checkedProduct(0, kMost), 0},
      {"the largest x 1", codec::checkedProduct(kMost, 1), kMost},
      {"2^32 x (2^32 - 1) fits", codec::checkedProduct(k2To32, k2To32 - 1), kMost - k2To32 + 1},
      {"2^32 x 2^32 does not", codec::checkedProduct(k2To32, k2To32), std::nullopt},
      {"the largest x 2", codec::checkedProduct(kMost, 2), std::nullopt},
      {"the largest + 0", codec::checkedSum(kMost, 0), kMost},
      {"the largest + 1", codec::checkedSum(kMost, 1), std::nullopt},
      {"a row's bytes x rows + the header", codec::checkedProductSum(8192, 65536, 6), 8192ull * 65536 + 6},
      {"a product that fits, a sum that does not", codec::checkedProductSum(k2To32, k2To32 - 1, k2To32), std::nullopt},
      {"a product that does not", codec::checkedProductSum(k2To32, k2To32, 0), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.wanted) << c.name;
  // Checked while compiling: the build breaks if checkedProduct stops being constexpr.
  static_assert(codec::checkedProduct(3, 5) == 15, "usable where a constant is wanted");
}

}  // namespace
