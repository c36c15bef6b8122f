// Test support: running a test once with each set of codec kernels the processor has.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "codec/palette/kernels.h"

namespace testing_support {

class KernelSetTest : public ::testing::TestWithParam<codec::KernelSet> {
 protected:
  void SetUp() override {
    previous_ = codec::kernelSet();
    if (!codec::setKernelSet(GetParam())) GTEST_SKIP() << "this processor has no AVX2";
  }
  void TearDown() override { codec::setKernelSet(previous_); }

 private:
  codec::KernelSet previous_ = codec::KernelSet::Portable;
};

inline const auto kKernelSets = ::testing::Values(codec::KernelSet::Portable, codec::KernelSet::AVX2);

inline std::string kernelSetName(const ::testing::TestParamInfo<codec::KernelSet>& info) {
  return info.param == codec::KernelSet::AVX2 ? "AVX2" : "Portable";
}

}  // namespace testing_support
