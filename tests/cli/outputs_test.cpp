// One output, one file: a run that would write two of its outputs to one file, or an
// output over a file it also reads, is refused before anything is written, whatever the
// spelling; a file converted onto itself is not such a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/pxgconv_support.h"
#include "codec/png/png_format.h"
#include "codec/pxg/pxg_format.h"
#include "samples/pictures.h"
#include "support/temp_folder.h"

using pxgconv_testing::pxgconv;
using testing_support::readBytes;
using testing_support::TempFolder;
using testing_support::writeBytes;

namespace {

// Every file of `folder` with its bytes.
std::map<std::string, std::vector<std::uint8_t>> contentsOf(const TempFolder& folder) {
  std::map<std::string, std::vector<std::uint8_t>> contents;
  for (const std::string& name : folder.entries()) {
    const std::string path = folder.file(name);
    contents[name] = std::filesystem::is_regular_file(path) ? readBytes(path) : std::vector<std::uint8_t>{};
  }
  return contents;
}

struct Clash {
  const char* name;
  std::function<void(TempFolder&)> prepare;
  std::vector<std::string> arguments;
  const char* message;
};

TEST(OneOutputOneFile, ARunThatWouldWriteOneFileTwiceIsRefusedAndWritesNothing) {
  const auto pictures = [](std::function<void(TempFolder&)> more = {}) {
    return [more](TempFolder& folder) {
      codec::WritePNGPicture(samples::photoLike(9, 9), folder.file("sprite.png"));
      codec::WritePXGPicture(samples::photoLike(9, 9), folder.file("a.pxg"));
      codec::WritePXGPicture(samples::photoLike(5, 5), folder.file("b.pxg"));
      writeBytes(folder.file("a.bmp"), {'B', 'M'});
      if (more) more(folder);
    };
  };
  std::vector<Clash> clashes = {
      {"a picture and its mask, one name",
       pictures(),
       {"-f", "--write-mask=OUT.pxg", "sprite.png", "OUT.pxg"},
       "sprite.png and its mask (--write-mask) would both be written to OUT.pxg"},
      {"a picture and its mask, spelled otherwise",
       pictures(),
       {"--write-mask=./OUT.pxg", "sprite.png", "OUT.pxg"},
       "sprite.png and its mask (--write-mask) would both be written to OUT.pxg (as ./OUT.pxg too)"},
      {"a picture and its mask, hard links of one file",
       pictures([](TempFolder& folder) {
         writeBytes(folder.file("one.pxg"), {1});
         std::filesystem::create_hard_link(folder.file("one.pxg"), folder.file("two.pxg"));
       }),
       {"-f", "--break-links", "--write-mask=two.pxg", "sprite.png", "one.pxg"},
       "sprite.png and its mask (--write-mask) would both be written to one.pxg (as two.pxg too)"},
      {"a batch given one file twice",
       pictures(),
       {"-t", "png", "a.pxg", "./a.pxg"},
       "a.pxg and ./a.pxg would both be written to a.pxg.png (as ./a.pxg.png too)"},
      {"an output over the mask it reads",
       pictures(),
       {"-f", "--mask=sprite.png", "a.pxg", "sprite.png"},
       "a.pxg would be written over sprite.png, which this run reads"},
      {"an output over a palette file it reads",
       pictures([](TempFolder& folder) { writeBytes(folder.file("colours.png"), std::vector<std::uint8_t>(768, 0)); }),
       {"-f", "--palette=ega:0,1,2,3,4,5,20,7,56,57,58,59,60,61,62,63", "--dac=colours.png", "a.pxg", "colours.png"},
       "a.pxg would be written over colours.png, which this run reads"},
      {"a new bank over one of its pictures",
       pictures(),
       {"-f", "--join", "a.pxg", "a.pxg", "b.pxg"},
       "the bank would be written over a.pxg, which this run reads"},
  };
#ifndef _WIN32  // symbolic links need a right of their own on Windows
  clashes.push_back({"a picture and its mask, through a symbolic link",
                     pictures([](TempFolder& folder) {
                       writeBytes(folder.file("OUT.pxg"), {1});
                       std::filesystem::create_symlink("OUT.pxg", folder.file("link.pxg"));
                     }),
                     {"-f", "--write-mask=link.pxg", "sprite.png", "OUT.pxg"},
                     "sprite.png and its mask (--write-mask) would both be written to OUT.pxg (as link.pxg too)"});
#else  // names are matched without regard to case
  clashes.push_back({"a picture and its mask, in other letter cases",
                     pictures(),
                     {"-f", "--write-mask=out.PXG", "sprite.png", "OUT.pxg"},
                     "sprite.png and its mask (--write-mask) would both be written to OUT.pxg (as out.PXG too)"});
#endif
  for (const Clash& clash : clashes) {
    SCOPED_TRACE(clash.name);
    TempFolder folder;
    clash.prepare(folder);
    const auto before = contentsOf(folder);
    const auto result = pxgconv(folder, clash.arguments);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(result.err, "pxgconv: " + std::string(clash.message) + "\n");
    EXPECT_EQ(contentsOf(folder), before);
  }
}

// Converted onto itself, one file or a batch: not refused as a clash (the safe save reads
// the old file while the new one is written). Windows does not let a file open for reading
// be renamed over: there the save fails as it always has, and the file stays as it was.
TEST(OneOutputOneFile, AFileConvertedOntoItselfIsNoClash) {
  TempFolder folder;
  codec::WritePXGPicture(samples::photoLike(9, 9), folder.file("a.pxg"));
  codec::WritePXGPicture(samples::photoLike(5, 5), folder.file("b.pxg"));
  const auto before = readBytes(folder.file("a.pxg"));
  const auto single = pxgconv(folder, {"-f", "a.pxg", "./a.pxg"});
  const auto batch = pxgconv(folder, {"-f", "-t", "pxg", "a.pxg", "b.pxg"});
#ifndef _WIN32
  EXPECT_EQ(single.exitCode, 0) << single.err;
  EXPECT_EQ(batch.exitCode, 0) << batch.err;
#else
  EXPECT_EQ(single.err, "pxgconv: ./a.pxg: File access denied\n");
  EXPECT_EQ(batch.err,
            "pxgconv: a.pxg: File access denied\npxgconv: b.pxg: File access denied\n0 files converted, 2 failed\n");
#endif
  EXPECT_EQ(readBytes(folder.file("a.pxg")), before);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.pxg", "b.pxg"}));
}

// A batch whose inputs share a name but for their extension (a RIPscrip icon and its mask)
// keeps both: each output keeps its input's extension; a file converted onto itself keeps
// its name.
TEST(OneOutputOneFile, BatchInputsOfOneNameKeepTheirExtensions) {
  TempFolder folder;
  codec::WritePXGPicture(samples::photoLike(9, 9), folder.file("BUBBLE.ICN"));
  codec::WritePXGPicture(samples::photoLike(7, 7), folder.file("BUBBLE.MSK"));
  codec::WritePXGPicture(samples::photoLike(5, 5), folder.file("ARROW.ICN"));
  const auto result = pxgconv(folder, {"-t", "png", "-d", "png", "ARROW.ICN", "BUBBLE.ICN", "BUBBLE.MSK"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(TempFolder::entriesOf(folder.file("png")),
            (std::vector<std::string>{"ARROW.png", "BUBBLE.ICN.png", "BUBBLE.MSK.png"}));
  EXPECT_EQ(codec::ReadPNGPicture(folder.file("png/BUBBLE.MSK.png")).width(), 7u);
  codec::WritePNGPicture(samples::photoLike(3, 3), folder.file("ARROW.png"));
  const auto onto = pxgconv(folder, {"-f", "-t", "png", "ARROW.ICN", "ARROW.png"});
#ifndef _WIN32  // (see AFileConvertedOntoItselfIsNoClash)
  EXPECT_EQ(onto.exitCode, 0) << onto.err;
#endif
  EXPECT_EQ(codec::ReadPNGPicture(folder.file("ARROW.png")).width(), 3u);  // converted onto itself
  EXPECT_EQ(codec::ReadPNGPicture(folder.file("ARROW.ICN.png")).width(), 5u);
}

}  // namespace
