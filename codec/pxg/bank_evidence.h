// How much a chain of picture headers says, in bits: the finder's rule of evidence
// (codec/pxg/bank.h), kept apart so that it can be read, and tested, as a whole.
//
// Two explanations of the same bytes are compared:
//  - chance: the file's own bytes, each following the one before it as often as it does
//    anywhere in the file (an order-1 model of the file, counted over its first 16 MiB);
//  - a bank: pictures of a few sizes, each size chosen once (a new size costs the bits
//    of a width up to 640 and a height up to 480, more for a wider or taller one, 8 more
//    for a picture one pixel wide or high, which noise makes and programs rarely), then
//    each picture naming one of the sizes (log2 of how often it is used, among all).
// A picture header's bits under chance are -log2 of the model's probability of its four
// bytes after the byte before them. Evidence = the headers' bits under chance - the bits
// the bank needs to write its sizes and choose among them - the bits of its start.
// So zeros (a 1 x 1 header after zeros costs nothing under chance), text, periodic bytes
// and chains of sizes that never repeat give no evidence, and repeated headers the file's
// bytes do not predict give much: a real bank of two 640 x 76 pictures after a header
// gives over 30 bits, a 1 x 1 chain through a screen dump's black areas a negative sum.
#pragma once

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace codec::bank_evidence {

// The bits of a new size: a width up to 640 and a height up to 480 uniformly; a larger
// side costs its extra doubling bits twice; a side of one pixel 8 bits more.
inline double newSizeBits(std::uint32_t width, std::uint32_t height) {
  auto side = [](std::uint32_t value, double usual) {
    const double bits = std::log2(usual);
    return value <= usual ? bits : bits + 2 * std::log2(double(value) / usual);
  };
  double bits = side(width, 640) + side(height, 480);
  if (width == 1 || height == 1) bits += 8;
  return bits;
}

// The bits every picture of a size costs beyond naming it: pictures a side of one or two
// pixels, of fewer than 16 pixels or narrower than 8, are what tables of small numbers and noise chain
// as, and what programs rarely draw; each one is that much less likely in a bank.
inline double pictureBits(std::uint32_t width, std::uint32_t height) {
  double bits = 0;
  for (const std::uint32_t side : {width, height}) bits += side == 1 ? 6 : side == 2 ? 3 : 0;
  if (std::uint64_t(width) * height < 16) bits += 2;
  if (width < 8) bits += 3;  // narrower than a byte of each plane
  return bits;
}

// Pictures added one by one: their chance bits, their sizes and how often each is used.
class Tally {
 public:
  void add(std::uint32_t width, std::uint32_t height, double chanceBits) {
    std::uint64_t& count = counts_[(std::uint64_t(width) << 32) | height];
    if (count == 0) newSizes_ += newSizeBits(width, height);
    usage_ += xlog2(double(count + 1)) - xlog2(double(count));
    ++count;
    ++pictures_;
    chance_ += chanceBits - pictureBits(width, height);
  }
  // Takes back one picture added before.
  void remove(std::uint32_t width, std::uint32_t height, double chanceBits) {
    std::uint64_t& count = counts_[(std::uint64_t(width) << 32) | height];
    usage_ -= xlog2(double(count)) - xlog2(double(count - 1));
    if (--count == 0) {
      newSizes_ -= newSizeBits(width, height);
      counts_.erase((std::uint64_t(width) << 32) | height);
    }
    --pictures_;
    chance_ -= chanceBits - pictureBits(width, height);
  }
  // Adds all of `other` (a run of pictures that follows these).
  void add(const Tally& other) {
    for (const auto& [size, count] : other.counts_) {
      std::uint64_t& mine = counts_[size];
      if (mine == 0) newSizes_ += newSizeBits(std::uint32_t(size >> 32), std::uint32_t(size));
      usage_ += xlog2(double(mine + count)) - xlog2(double(mine)) - xlog2(double(count));
      mine += count;
    }
    usage_ += other.usage_;
    pictures_ += other.pictures_;
    chance_ += other.chance_;
  }
  // How many of the pictures are `width` x `height`.
  std::uint64_t count(std::uint32_t width, std::uint32_t height) const {
    const auto found = counts_.find((std::uint64_t(width) << 32) | height);
    return found == counts_.end() ? 0 : found->second;
  }
  // The bits of evidence before the start's cost.
  double bits() const { return chance_ - newSizes_ - (xlog2(double(pictures_)) - usage_); }
  unsigned sizes() const { return unsigned(counts_.size()); }

 private:
  // x log2 x, from a table for the counts that are most of them.
  static double xlog2(double x) {
    static const std::vector<double> table = [] {
      std::vector<double> values(4096, 0.0);
      for (std::size_t i = 2; i < values.size(); ++i) values[i] = double(i) * std::log2(double(i));
      return values;
    }();
    return x < 4096 ? table[std::size_t(x)] : x * std::log2(x);
  }
  std::unordered_map<std::uint64_t, std::uint64_t> counts_;
  double chance_ = 0;
  double newSizes_ = 0;
  double usage_ = 0;  // sum of count x log2(count)
  std::uint64_t pictures_ = 0;
};

}  // namespace codec::bank_evidence
