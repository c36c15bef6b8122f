// One change at a time to a file: a run that would change a file another process is
// changing is refused at once, naming the file, and never both runs say all went well
// with one change lost. Real processes on real files, on both systems.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cli/pxgconv_support.h"
#include "codec/pxg/pxg_format.h"
#include "codec/png/png_format.h"
#include "codec/pxg/pxg_writer.h"
#include "samples/pictures.h"

namespace {

using pxgconv_testing::pxgconv;
using testing_support::readBytes;
using testing_support::TempFolder;
using testing_support::writeBytes;
using Bytes = std::vector<std::uint8_t>;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// A bank of `count` random 32 x 32 pictures (518 bytes each) back to back.
Bytes randomBank(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bank;
  for (std::size_t n = 0; n < count; ++n) {
    bank.insert(bank.end(), {31, 0, 31, 0});
    for (int i = 0; i < 512; ++i) bank.push_back(std::uint8_t(random()));
    bank.insert(bank.end(), {0, 0});
  }
  return bank;
}

// The 512 plane bytes of picture `number` (from 1) of a bank of 32 x 32 pictures.
Bytes planesOf(const Bytes& bank, std::size_t number) {
  const auto start = bank.begin() + std::ptrdiff_t((number - 1) * 518 + 4);
  return Bytes(start, start + 512);
}

struct HeldCase {
  const char* name;
  const char* held;  // the file another process holds
  std::vector<std::string> arguments;
};

TEST(ChangeLock, AChangeOfAFileAnotherProcessIsChangingIsRefusedAndTheFileKept) {
  const std::vector<HeldCase> cases = {
      {"a picture put back into a bank", "BANK.DAT", {"--replace", "BANK.DAT", "BANK-02.pxg"}},
      {"the mask bank of a put-back", "MASK.DAT", {"--replace", "BANK.DAT", "--write-mask=MASK.DAT", "BANK-02.png"}},
      {"a conversion over a file", "out.pxg", {"-f", "in.bmp", "out.pxg"}},
      {"a file converted onto itself", "in.pxg", {"-f", "-t", "pxg", "in.pxg"}},
      {"a bank joined over a file", "NEW.DAT", {"-f", "--join", "NEW.DAT", "BANK-02.pxg"}},
  };
  for (const HeldCase& heldCase : cases) {
    SCOPED_TRACE(heldCase.name);
    TempFolder folder;
    writeBytes(folder.file("BANK.DAT"), randomBank(6, 1));
    writeBytes(folder.file("MASK.DAT"), randomBank(6, 2));
    writeBytes(folder.file("NEW.DAT"), {1, 2, 3});
    writeBytes(folder.file("out.pxg"), {4, 5, 6});
    codec::WritePXGPicture(samples::photoLike(32, 32), folder.file("BANK-02.pxg"));
    codec::Picture mask(32, 32, codec::White);  // transparent but for the left half
    for (std::uint32_t y = 0; y < 32; ++y)
      for (std::uint32_t x = 0; x < 16; ++x) mask.setPixel(x, y, codec::rgb(0, 0, 0));
    codec::WritePXGPicture(mask, folder.file("m.pxg"));
    ASSERT_EQ(pxgconv(folder, {"--mask=m.pxg", "BANK-02.pxg", "BANK-02.png"}).exitCode, 0);
    codec::WriteBMPPicture(samples::photoLike(9, 9), folder.file("in.bmp"));
    codec::WritePXGPicture(samples::photoLike(9, 9), folder.file("in.pxg"));
    const std::string held = folder.file(heldCase.held);
    const Bytes before = readBytes(held);
    const Bytes bankBefore = readBytes(folder.file("BANK.DAT"));
    {
      const testing_support::HeldByAnotherProcess other(held);
      const auto result = pxgconv(folder, heldCase.arguments);
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_NE(result.err.find(std::string("pxgconv: ") + heldCase.held + ": File is being changed by another program\n"),
                std::string::npos)
          << result.err;
    }
    EXPECT_EQ(readBytes(held), before);
    EXPECT_EQ(readBytes(folder.file("BANK.DAT")), bankBefore);
    // Once the other process is done, the same run goes through (but on Windows, which
    // does not let a file open for reading be renamed over: a file converted onto itself).
    const bool ontoItself = std::string(heldCase.held) == "in.pxg";
    EXPECT_EQ(pxgconv(folder, heldCase.arguments).exitCode, ontoItself && kWindows ? 1 : 0);
  }
}

TEST(ChangeLock, TwoPutBacksIntoOneBankAtOnceNeverLoseAChangeThatWasReported) {
  TempFolder folder;
  const std::size_t pictures = 4000;  // 2 MB: long enough to read and write that the runs overlap
  const Bytes original = randomBank(pictures, 3);
  codec::WritePXGPicture(samples::photoLike(32, 32), folder.file("A-0007.pxg"));
  codec::WritePXGPicture(samples::randomColours(32, 32), folder.file("B-3999.pxg"));
  const Bytes a = readBytes(folder.file("A-0007.pxg")), b = readBytes(folder.file("B-3999.pxg"));
  const Bytes planesA(a.begin() + 4, a.end() - 2), planesB(b.begin() + 4, b.end() - 2);
  int refused = 0;
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE(trial);
    writeBytes(folder.file("BANK.DAT"), original);
    const int first = testing_support::startProgram(pxgconv_testing::pxgconvPath(),
                                                    {"-q", "--replace", "BANK.DAT", "A-0007.pxg"}, folder.path());
    const auto second = pxgconv(folder, {"-q", "--replace", "BANK.DAT", "B-3999.pxg"});
    const int firstStatus = testing_support::waitForProgram(first);
    const Bytes bank = readBytes(folder.file("BANK.DAT"));
    ASSERT_EQ(bank.size(), original.size());
    // Each run either changed the bank or was refused, and a refusal says why.
    ASSERT_TRUE(firstStatus == 0 || firstStatus == 1);
    ASSERT_TRUE(second.exitCode == 0 || second.exitCode == 1) << second.err;
    EXPECT_EQ(planesOf(bank, 7), firstStatus == 0 ? planesA : planesOf(original, 7));
    EXPECT_EQ(planesOf(bank, 3999), second.exitCode == 0 ? planesB : planesOf(original, 3999));
    if (second.exitCode == 1) {
      EXPECT_EQ(second.err, "pxgconv: BANK.DAT: File is being changed by another program\n");
      ++refused;
    }
    refused += firstStatus == 1;
  }
  std::printf("%d of 12 runs refused while the other changed the bank\n", refused);
}

}  // namespace
