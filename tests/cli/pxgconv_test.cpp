// pxgconv run as a person runs it: real files, real exit codes and messages.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "codec/bmp_format.h"
#include "codec/nearest_colour.h"
#include "codec/png_format.h"
#include "codec/pxg_format.h"
#include "codec/pxg_writer.h"
#include "samples/pictures.h"
#include "support/bmp_builder.h"
#include "support/process.h"
#include "support/temp_folder.h"

using testing_support::readBytes;
using testing_support::TempFolder;
using testing_support::writeBytes;

namespace {

testing_support::ProcessResult pxgconv(const TempFolder& folder, const std::vector<std::string>& arguments,
                                       std::uint64_t memoryLimit = 0) {
  return testing_support::runProgram(PXGCONV_PATH, arguments, folder.path(), memoryLimit);
}

TEST(Pxgconv, ConvertsEachDirection) {
  TempFolder folder;
  const codec::Picture source = samples::photoLike(61, 37);
  codec::WriteBMPPicture(source, folder.file("in.bmp"));
  codec::WritePNGPicture(source, folder.file("in.png"));

  struct Step {
    const char* input;
    const char* output;
    bool reduced;  // whether the output holds the picture reduced to the palette
  };
  const Step steps[] = {{"in.bmp", "a.pxg", true}, {"a.pxg", "b.bmp", true},   {"in.png", "c.PXG", true},
                        {"a.pxg", "d.png", true},  {"in.bmp", "e.png", false}, {"in.png", "f.bmp", false}};
  for (const Step& step : steps) {
    const auto result = pxgconv(folder, {step.input, step.output});
    ASSERT_EQ(result.exitCode, 0) << step.input << " -> " << step.output << ": " << result.err;
    EXPECT_EQ(result.err, "");
    const std::string out = folder.file(step.output);
    const std::string extension = std::filesystem::path(out).extension().string();
    const codec::Picture back = extension == ".bmp"   ? codec::ReadBMPPicture(out)
                                : extension == ".png" ? codec::ReadPNGPicture(out)
                                                      : codec::ReadPXGPicture(out);
    EXPECT_TRUE(codec::samePixels(back, step.reduced ? samples::reduced(source) : source.copy())) << step.output;
  }
}

TEST(Pxgconv, RoundTripsBMPToPXGToBMPToPXGWithTheSameBytes) {
  TempFolder folder;
  codec::WriteBMPPicture(samples::photoLike(123, 45), folder.file("start.bmp"));
  ASSERT_EQ(pxgconv(folder, {"start.bmp", "one.pxg"}).exitCode, 0);
  ASSERT_EQ(pxgconv(folder, {"one.pxg", "two.bmp"}).exitCode, 0);
  ASSERT_EQ(pxgconv(folder, {"two.bmp", "three.pxg"}).exitCode, 0);
  ASSERT_EQ(pxgconv(folder, {"three.pxg", "four.bmp"}).exitCode, 0);
  EXPECT_EQ(readBytes(folder.file("one.pxg")), readBytes(folder.file("three.pxg")));
  EXPECT_EQ(readBytes(folder.file("two.bmp")), readBytes(folder.file("four.bmp")));
}

TEST(Pxgconv, WritesWhatTheWindowsCodecWrites) {
  TempFolder folder;
  const codec::Picture source = samples::photoLike(77, 29);
  codec::WriteBMPPicture(source, folder.file("in.bmp"));
  ASSERT_EQ(pxgconv(folder, {"in.bmp", "cli.pxg"}).exitCode, 0);
  codec::WritePXGPicture(source, folder.file("window.pxg"));
  EXPECT_EQ(readBytes(folder.file("cli.pxg")), readBytes(folder.file("window.pxg")));
  // PXG to BMP streams row by row, yet gives the window's file byte for byte.
  ASSERT_EQ(pxgconv(folder, {"cli.pxg", "cli.bmp"}).exitCode, 0);
  codec::WriteBMPPicture(codec::ReadPXGPicture(folder.file("cli.pxg")), folder.file("window.bmp"));
  EXPECT_EQ(readBytes(folder.file("cli.bmp")), readBytes(folder.file("window.bmp")));
}

TEST(Pxgconv, ABatchGoesOnPastABadFileAndReportsIt) {
  TempFolder folder;
  std::filesystem::create_directory(folder.file("out"));
  codec::WriteBMPPicture(samples::photoLike(10, 10), folder.file("one.bmp"));
  writeBytes(folder.file("bad.bmp"), {'B', 'M', 1, 2, 3});
  codec::WriteBMPPicture(samples::photoLike(20, 5), folder.file("Two.BMP"));
  const auto result = pxgconv(folder, {"-t", "PXG", "-d", "out", "one.bmp", "bad.bmp", "Two.BMP"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "pxgconv: bad.bmp: Bad bitmap file: it ends inside its headers\n");  // no progress: not a terminal
  EXPECT_TRUE(codec::CheckPXGFile(folder.file("out/one.pxg")));
  EXPECT_TRUE(codec::CheckPXGFile(folder.file("out/Two.pxg")));
  EXPECT_FALSE(std::filesystem::exists(folder.file("out/bad.pxg")));
  // Beside the inputs when no -d is given.
  EXPECT_EQ(pxgconv(folder, {"-t", "bmp", "out/one.pxg"}).exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(folder.file("out/one.bmp")));
}

TEST(Pxgconv, NeverReplacesAFileWithoutForce) {
  TempFolder folder;
  codec::WriteBMPPicture(samples::photoLike(8, 8), folder.file("in.bmp"));
  writeBytes(folder.file("out.pxg"), {'m', 'i', 'n', 'e'});
  const auto refused = pxgconv(folder, {"in.bmp", "out.pxg"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "pxgconv: out.pxg: already exists (use -f to replace it)\n");
  EXPECT_EQ(readBytes(folder.file("out.pxg")), std::vector<std::uint8_t>({'m', 'i', 'n', 'e'}));
  for (const char* force : {"-f", "--force"}) {
    writeBytes(folder.file("out.pxg"), {'m', 'i', 'n', 'e'});
    EXPECT_EQ(pxgconv(folder, {force, "in.bmp", "out.pxg"}).exitCode, 0) << force;
    EXPECT_TRUE(codec::CheckPXGFile(folder.file("out.pxg")));
  }
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.bmp", "out.pxg"}));
}

TEST(Pxgconv, UsageErrorsExitWithTwo) {
  TempFolder folder;
  codec::WriteBMPPicture(samples::photoLike(4, 4), folder.file("in.bmp"));
  const std::vector<std::vector<std::string>> misuses = {
      {},
      {"in.bmp"},
      {"in.bmp", "a.pxg", "b.pxg"},
      {"--bogus", "in.bmp", "a.pxg"},
      {"-t", "gif", "in.bmp"},
      {"-t"},
      {"-t", "pxg"},
      {"-d", "x", "in.bmp", "a.pxg"},
      {"--dither=ordered", "in.bmp", "a.pxg"},
      {"in.bmp", "a.jpg"},
  };
  for (const auto& arguments : misuses) {
    const auto result = pxgconv(folder, arguments);
    EXPECT_EQ(result.exitCode, 2) << testing::PrintToString(arguments);
    EXPECT_NE(result.err.find("Try 'pxgconv --help'"), std::string::npos) << result.err;
  }
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"in.bmp"});
}

TEST(Pxgconv, HelpVersionAndTheEndOfOptions) {
  TempFolder folder;
  const auto help = pxgconv(folder, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: pxgconv"), std::string::npos);
  EXPECT_EQ(pxgconv(folder, {"-h"}).out, help.out);
  EXPECT_EQ(pxgconv(folder, {"--version"}).out, "pxgconv (Tavrel) 1.01\n");
  // After --, a name that looks like an option is a file.
  codec::WriteBMPPicture(samples::photoLike(4, 4), folder.file("-q.bmp"));
  const auto result = pxgconv(folder, {"--", "-q.bmp", "-q.pxg"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(codec::CheckPXGFile(folder.file("-q.pxg")));
}

TEST(Pxgconv, SaysWhyAGetImageDumpOfAnotherDepthIsNotRead) {
  TempFolder folder;
  // 10 x 3 at 8 bits a pixel: 4 + 30 + 2 bytes.
  std::vector<std::uint8_t> dump = {9, 0, 2, 0};
  dump.resize(36, 7);
  writeBytes(folder.file("vga.img"), dump);
  const auto result = pxgconv(folder, {"vga.img", "out.bmp"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "pxgconv: vga.img: not a BMP, PNG or PXG file; its size matches a GetImage dump of a 256-colour screen "
            "(10 x 3 pixels), and only 16-colour dumps are PXG files\n");
  writeBytes(folder.file("text.txt"), {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
  EXPECT_EQ(pxgconv(folder, {"text.txt", "out.bmp"}).err, "pxgconv: text.txt: not a BMP, PNG or PXG file\n");
  EXPECT_EQ(pxgconv(folder, {"missing.bmp", "out.pxg"}).err, "pxgconv: missing.bmp: File not found\n");
  EXPECT_EQ(pxgconv(folder, {"-t", "pxg", "-d", "nowhere", "text.txt"}).exitCode, 1);
}

TEST(Pxgconv, ABatchShowsItsProgressOnATerminalUnlessQuiet) {
  TempFolder folder;
  codec::WriteBMPPicture(samples::photoLike(6, 6), folder.file("a.bmp"));
  codec::WriteBMPPicture(samples::photoLike(7, 7), folder.file("b.bmp"));
  // script(1) gives the program a terminal for its standard error.
  const std::string command = std::string(PXGCONV_PATH) + " -t pxg a.bmp b.bmp";
  const auto shown = testing_support::runProgram("/usr/bin/script", {"-qec", command, "/dev/null"}, folder.path());
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_NE(shown.out.find("[1/2] a.bmp"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("[2/2] b.bmp"), std::string::npos) << shown.out;
  const auto quiet =
      testing_support::runProgram("/usr/bin/script", {"-qec", command + " -q -f", "/dev/null"}, folder.path());
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out.find("[1/2]"), std::string::npos) << quiet.out;
}

TEST(Pxgconv, FloydSteinbergKeepsTheMeanColourOfAGradient) {
  TempFolder folder;
  // A smooth grey-blue gradient between palette colours.
  codec::Picture source = codec::Picture::blank(256, 64);
  double sourceSum[3] = {0, 0, 0};
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 256; ++x) {
      const codec::Color c = codec::rgb(std::uint8_t(x / 2), std::uint8_t(x / 2), std::uint8_t(40 + x / 3));
      source.setPixel(x, y, c);
      sourceSum[0] += codec::redOf(c), sourceSum[1] += codec::greenOf(c), sourceSum[2] += codec::blueOf(c);
    }
  }
  codec::WriteBMPPicture(source, folder.file("g.bmp"));
  ASSERT_EQ(pxgconv(folder, {"--dither=fs", "g.bmp", "fs.pxg"}).exitCode, 0);
  ASSERT_EQ(pxgconv(folder, {"--dither", "none", "g.bmp", "plain.pxg"}).exitCode, 0);
  const codec::Picture dithered = codec::ReadPXGPicture(folder.file("fs.pxg"));
  std::set<codec::Color> used;
  double sum[3] = {0, 0, 0};
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 256; ++x) {
      const codec::Color c = dithered.pixel(x, y);
      used.insert(c);
      sum[0] += codec::redOf(c), sum[1] += codec::greenOf(c), sum[2] += codec::blueOf(c);
    }
  }
  EXPECT_GT(used.size(), 2u);
  for (unsigned c = 0; c < 3; ++c) EXPECT_NEAR(sum[c] / (256 * 64), sourceSum[c] / (256 * 64), 2.0) << c;
  // Without dithering the window's rule holds exactly.
  EXPECT_TRUE(codec::samePixels(codec::ReadPXGPicture(folder.file("plain.pxg")), samples::reduced(source)));
}

TEST(Pxgconv, PXGToBMPStreamsPastTheInMemoryLimitInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve far more address space than the limit this test sets";
#endif
  // 65536 x 4097 is over the in-memory limit; the PXG is 134 MB, the BMP 805 MB.
  TempFolder folder;
  const std::string input = folder.file("huge.pxg");
  writeBytes(input, {0xFF, 0xFF, 0x00, 0x10});
  std::filesystem::resize_file(input, 4 + std::uint64_t(4) * 8192 * 4097 + 2);
  {
    // One marked row near the top: plane 3 bits of row 1 give index 1 (0, 0, 170).
    std::fstream file(input, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4 + std::streamoff(4) * 8192 + 3 * 8192);
    file.put(char(0xFF));
  }
  const auto result = pxgconv(folder, {"huge.pxg", "huge.bmp"}, std::uint64_t(64) << 20);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::uint64_t stride = 65536 * 3;
  EXPECT_EQ(std::filesystem::file_size(folder.file("huge.bmp")), 54 + stride * 4097);
  std::ifstream bmp(folder.file("huge.bmp"), std::ios::binary);
  // Row 1 from the top is BMP row 4095 from the bottom.
  bmp.seekg(54 + std::streamoff(stride) * 4095);
  unsigned char pixel[6];
  bmp.read(reinterpret_cast<char*>(pixel), 6);
  EXPECT_EQ(pixel[0], 170);  // blue
  EXPECT_EQ(pixel[2], 0);
  bmp.seekg(54 + std::streamoff(stride) * 4096);
  bmp.read(reinterpret_cast<char*>(pixel), 3);
  EXPECT_EQ(pixel[0], 0);  // row 0 is black
}

TEST(Pxgconv, AKilledConversionLeavesTheOldFileOrTheNewOneAndNothingElse) {
  TempFolder folder;
  // 8192 x 2048: a 48 MB BMP from an 8 MB PXG, long enough to be killed part-way.
  codec::WritePXGPicture(samples::photoLike(8192, 2048), folder.file("in.pxg"));
  ASSERT_EQ(pxgconv(folder, {"in.pxg", "expected.bmp"}).exitCode, 0);
  const std::vector<std::uint8_t> expected = readBytes(folder.file("expected.bmp"));
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  int killedPartWay = 0;
  for (int delayMicroseconds : {0, 500, 2000, 5000, 10000, 20000, 40000, 80000}) {
    writeBytes(folder.file("out.bmp"), old);
    const int id = testing_support::startProgram(PXGCONV_PATH, {"-f", "in.pxg", "out.bmp"}, folder.path());
    ::usleep(useconds_t(delayMicroseconds));
    ::kill(id, SIGKILL);
    const int status = testing_support::waitForProgram(id);
    const std::vector<std::uint8_t> now = readBytes(folder.file("out.bmp"));
    if (status == 128 + SIGKILL) {
      ++killedPartWay;
      EXPECT_TRUE(now == old || now == expected)
          << "killed after " << delayMicroseconds << " us: " << now.size() << " bytes";
    } else {
      EXPECT_EQ(now, expected);
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"expected.bmp", "in.pxg", "out.bmp"}))
        << "after " << delayMicroseconds << " us";
  }
  EXPECT_GE(killedPartWay, 3);
}

}  // namespace
