/*
 * Keeps the kernel set in use in an atomic, initialised on first use from the processor's
 * abilities, so threads may read and switch it without a lock.
 */
#include "codec/palette/kernels.h"

#include <atomic>

namespace codec {

namespace {
std::atomic<KernelSet>& chosenSet() {
  static std::atomic<KernelSet> set{detail::avx2Available() ? KernelSet::AVX2 : KernelSet::Portable};
  return set;
}
}  // namespace

KernelSet kernelSet() { return chosenSet().load(std::memory_order_relaxed); }

bool setKernelSet(KernelSet set) {
  if (set == KernelSet::AVX2 && !detail::avx2Available()) return false;
  chosenSet().store(set, std::memory_order_relaxed);
  return true;
}

}  // namespace codec
