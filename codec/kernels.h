// The switch between the codec's two sets of inner loops: portable C++, and AVX2 versions
// 32 pixels at a time, chosen once at run time by what the processor has. Both give the same bytes;
// tests and benchmarks switch between them to check and compare.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Where the AVX2 set is compiled at all (x86); elsewhere the processor never has it.
#if defined(__x86_64__) || defined(__i386__)
#define TAVREL_HAVE_AVX2_KERNELS 1
#endif

namespace codec {

enum class KernelSet {
  Portable,  // plain C++ with tables
  AVX2,      // x86 vector instructions
};

// The set in use: AVX2 where the processor has it.
KernelSet kernelSet();
// Chooses the set. Returns false, changing nothing, when the processor cannot run it.
bool setKernelSet(KernelSet set);

// The one switch for tests and benchmarks: uses `set` while it lives (where the processor
// can run it: available()), then the set before.
class UsingKernelSet {
 public:
  explicit UsingKernelSet(KernelSet set) : previous_(kernelSet()), available_(setKernelSet(set)) {}
  ~UsingKernelSet() { setKernelSet(previous_); }
  UsingKernelSet(const UsingKernelSet&) = delete;
  UsingKernelSet& operator=(const UsingKernelSet&) = delete;
  bool available() const { return available_; }

  // "AVX2" or "Portable".
  static const char* nameOf(KernelSet set) { return set == KernelSet::AVX2 ? "AVX2" : "Portable"; }

 private:
  KernelSet previous_;
  bool available_;
};

// The one place that chooses between the sets for a row of `pixels` pixels: with the AVX2
// set, calls `vectorBlocks(blocks)` for the row's whole blocks of 32 pixels and returns
// the pixels they hold; with the portable set returns 0. The portable loop does the rest.
template <class VectorBlocks>
std::size_t pixelsDoneByVectorBlocks(std::size_t pixels, VectorBlocks&& vectorBlocks) {
  if (kernelSet() != KernelSet::AVX2) return 0;
  const std::size_t blocks = pixels / 32;
  if (blocks != 0) vectorBlocks(blocks);
  return 32 * blocks;
}

// The kernels themselves live with what they do: the nearest colour in palette/
// (nearest_avx2.h), the PXG planes in pxg/ (planes_internal.h).
namespace detail {
bool avx2Available();
}  // namespace detail

}  // namespace codec
