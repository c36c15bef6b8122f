/*
 * Holds the choice of kernel set in one atomic, which starts from what the processor supports and
 * changes only through setKernelSet(), where AVX2 is refused if it cannot run.
 */
#include "codec/kernels.h"

#include <atomic>

namespace codec {

namespace detail {

#ifdef TAVREL_HAVE_AVX2_KERNELS
bool avx2Available() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}
#else
bool avx2Available() { return false; }
#endif

}  // namespace detail

namespace {
std::atomic<KernelSet>& chosenSet() {
  static std::atomic<KernelSet> set{detail::avx2Available() ? KernelSet::AVX2 : KernelSet::Portable};
  return set;
}
}  // namespace

// Relaxed order is enough: the value stands alone and publishes no other data.
KernelSet kernelSet() { return chosenSet().load(std::memory_order_relaxed); }

bool setKernelSet(KernelSet set) {
  if (set == KernelSet::AVX2 && !detail::avx2Available()) return false;
  chosenSet().store(set, std::memory_order_relaxed);
  return true;
}

}  // namespace codec
