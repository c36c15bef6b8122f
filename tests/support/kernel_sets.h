// Test support: running a test once with each set of codec kernels the processor has.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "codec/kernels.h"

namespace testing_support {

class KernelSetTest : public ::testing::TestWithParam<codec::KernelSet> {
 protected:
  void SetUp() override {
    kernels_.emplace(GetParam());
    if (!kernels_->available()) GTEST_SKIP() << "this processor has no AVX2";
  }
  void TearDown() override { kernels_.reset(); }

 private:
  std::optional<codec::UsingKernelSet> kernels_;
};

inline const auto kKernelSets = ::testing::Values(codec::KernelSet::Portable, codec::KernelSet::AVX2);

inline std::string kernelSetName(const ::testing::TestParamInfo<codec::KernelSet>& info) {
  return codec::UsingKernelSet::nameOf(info.param);
}

}  // namespace testing_support
