// pxgconv run as a person runs it: real files, real exit codes and messages, on every
// system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "cli/pxgconv_support.h"
#include "codec/bmp/bmp_format.h"
#include "codec/formats/formats.h"
#include "codec/palette/nearest_color.h"
#include "codec/png/png_format.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "samples/pictures.h"
#include "support/bmp_builder.h"
#include "support/temp_folder.h"

using pxgconv_testing::pxgconv;
using pxgconv_testing::pxgconvPath;
using testing_support::readBytes;
using testing_support::TempFolder;
using testing_support::writeBytes;

namespace {

// What pxgconv says of a picture reduced to PXG: how many of its pixels were not one of
// the 16 colours (nothing when all were).
std::string changedNotice(const std::string& name, const codec::Picture& picture) {
  const codec::Picture reduced = samples::reduced(picture);
  std::uint64_t changed = 0;
  for (std::uint32_t y = 0; y < picture.height(); ++y) {
    for (std::uint32_t x = 0; x < picture.width(); ++x) changed += picture.pixel(x, y) != reduced.pixel(x, y);
  }
  if (changed == 0) return "";
  return name + ": " + std::to_string(changed) + (changed == 1 ? " pixel was" : " pixels were") +
         " not one of the 16 colours: the nearest was used\n";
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
    // Only the photo made PXG is changed by it, and said so.
    const bool toPXG = std::string(step.output).find(".PXG") != std::string::npos ||
                       std::string(step.output).find(".pxg") != std::string::npos;
    const bool photo = std::string(step.input).rfind("in.", 0) == 0;
    EXPECT_EQ(result.err, toPXG && photo ? changedNotice(step.input, source) : "");
    EXPECT_NE(changedNotice(step.input, source), "");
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
  EXPECT_EQ(result.err, changedNotice("one.bmp", samples::photoLike(10, 10)) +
                            "pxgconv: bad.bmp: Bad bitmap file: it ends inside its headers\n" +
                            changedNotice("Two.BMP", samples::photoLike(20, 5)) +
                            "2 files converted, 1 failed\n");  // no progress: not a terminal
  EXPECT_TRUE(codec::CheckPXGFile(folder.file("out/one.pxg")));
  EXPECT_TRUE(codec::CheckPXGFile(folder.file("out/Two.pxg")));
  EXPECT_FALSE(std::filesystem::exists(folder.file("out/bad.pxg")));
  // Beside the inputs when no -d is given.
  EXPECT_EQ(pxgconv(folder, {"-t", "bmp", "out/one.pxg"}).exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(folder.file("out/one.bmp")));
}

// A batch runs on all cores, yet tells of its files in their order: failures in between
// (a bad file, a second input for the same output) are reported where they stand, and
// every other file is converted.
TEST(Pxgconv, ABatchReportsItsFilesInTheirOrder) {
  TempFolder folder;
  std::vector<std::string> arguments = {"-t", "pxg"};
  std::string expected;
  for (int n = 0; n < 40; ++n) {
    const std::string name = "p" + std::to_string(n) + ".bmp";
    if (n % 13 == 3) {
      writeBytes(folder.file(name), {'B', 'M', std::uint8_t(n)});
      expected += "pxgconv: " + name + ": Bad bitmap file: it ends inside its headers\n";
    } else {
      codec::WriteBMPPicture(samples::photoLike(5 + n, 3 + n % 7), folder.file(name));
      expected += changedNotice(name, samples::photoLike(5 + n, 3 + n % 7));
    }
    arguments.push_back(name);
  }
  // p5.png would make p5.pxg too: both keep their own extension in their outputs' names.
  codec::WritePNGPicture(samples::photoLike(8, 8), folder.file("p5.png"));
  arguments.push_back("p5.png");
  expected += changedNotice("p5.png", samples::photoLike(8, 8));
  const auto result = pxgconv(folder, arguments);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, expected + "38 files converted, 3 failed\n");
  for (int n = 0; n < 40; ++n) {
    if (n == 5) continue;
    EXPECT_EQ(codec::CheckPXGFile(folder.file("p" + std::to_string(n) + ".pxg")), n % 13 != 3) << n;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.file("p5.pxg")));
  EXPECT_TRUE(
      codec::samePixels(codec::ReadPXGPicture(folder.file("p5.bmp.pxg")), samples::reduced(samples::photoLike(10, 8))));
  EXPECT_TRUE(
      codec::samePixels(codec::ReadPXGPicture(folder.file("p5.png.pxg")), samples::reduced(samples::photoLike(8, 8))));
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

// A thumbnail is always written (a file manager names a file it made for it), but never
// over its own input without -f, and never into a name that says another format.
TEST(Pxgconv, AThumbnailNeverReplacesItsInputWithoutForceNorTakesAnotherFormatsName) {
  TempFolder folder;
  codec::WritePXGPicture(samples::photoLike(16, 14), folder.file("th.pxg"));
  codec::WritePXGPicture(samples::photoLike(16, 14), folder.file("ICON"));
  const std::vector<std::uint8_t> picture = readBytes(folder.file("th.pxg"));
  const auto onto = pxgconv(folder, {"--thumbnail=8", "ICON", "ICON"});
  EXPECT_EQ(onto.exitCode, 2);
  EXPECT_EQ(onto.err, "pxgconv: the thumbnail would be written over ICON, which this run reads\n");
  for (const char* output : {"th.pxg", "t.bmp"}) {
    const auto named = pxgconv(folder, {"--thumbnail=64", "th.pxg", output});
    EXPECT_EQ(named.exitCode, 2);
    EXPECT_EQ(named.err, std::string("pxgconv: ") + output + ": a thumbnail is a PNG picture, and this name says " +
                             (output[1] == 'h' ? "PXG" : "BMP") + ": name the OUTPUT .png\n");
  }
  EXPECT_EQ(readBytes(folder.file("th.pxg")), picture);
  EXPECT_EQ(readBytes(folder.file("ICON")), picture);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"ICON", "th.pxg"}));
  // A name of no format, as file managers give, and a PNG's: written.
  for (const char* output : {"t.png", "t.thumbnail-tmp"}) {
    const auto made = pxgconv(folder, {"--thumbnail=8", "th.pxg", output});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(codec::detectFormat(folder.file(output)).format, codec::Format::PNG) << output;
  }
  // With -f, as asked (where the system lets a file open for reading be renamed over:
  // Windows refuses, and the file stays).
  const auto forced = pxgconv(folder, {"-f", "--thumbnail=8", "ICON", "ICON"});
#ifdef _WIN32
  EXPECT_EQ(forced.err, "pxgconv: ICON: File access denied\n");
  EXPECT_EQ(readBytes(folder.file("ICON")), picture);
#else
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(codec::detectFormat(folder.file("ICON")).format, codec::Format::PNG);
#endif
}

TEST(Pxgconv, UsageErrorsExitWithTwo) {
  TempFolder folder;
  codec::WriteBMPPicture(samples::photoLike(4, 4), folder.file("in.bmp"));
  const std::vector<std::vector<std::string>> misuses = {
      {},
      {"in.bmp"},
      {"in.bmp", "a.pxg", "b.pxg"},
      {"--bogus", "in.bmp", "a.pxg"},
      {"-t", "doc", "in.bmp"},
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

// 5800 x 5800: a 101 MB BMP and a 17 MB PXG, converted both ways, to PNG and back, and
// made into a thumbnail, under a memory limit of 64 MB, which a picture held whole
// (101 MB) could never fit in.
TEST(Pxgconv, ConvertsBothWaysInLessMemoryThanThePicture) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve far more address space than the limit this test sets";
#endif
  // Where the system does not enforce the limit (Wine keeps a job's memory limit without
  // acting on it), the program's own peak tells the same.
  const auto withinLimit = [](const testing_support::ProcessResult& result, std::uint64_t limit) {
    EXPECT_GT(result.peakMemory, 0u) << "the system reported no peak";
    EXPECT_LT(result.peakMemory, limit) << "peak " << result.peakMemory;
  };
  constexpr std::uint32_t side = 5800;
  constexpr std::uint64_t planeRow = 4 * ((side + 7) / 8);
  TempFolder folder;
  const std::string input = folder.file("big.pxg");
  writeBytes(input, {0xA7, 0x16, 0xA7, 0x16});  // 5799, 5799
  std::filesystem::resize_file(input, 4 + planeRow * side + 2);
  {
    // Row 1 from the top: plane 3 bits set, index 1 (0, 0, 170); the rest is black.
    std::fstream file(input, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(4 + planeRow + 3 * planeRow / 4));
    for (std::uint64_t i = 0; i < planeRow / 4; ++i) file.put(char(0xFF));
  }
  // The same on a machine of any core count: the threads' stacks and scratch buffers must
  // not crowd out the picture's rows.
  const std::uint64_t limit = std::uint64_t(64) << 20;
  for (const char* cores : {"1", "2", "8", "64"}) {
    SCOPED_TRACE(std::string("cores: ") + cores);
    const std::vector<std::string> environment = {std::string("TAVREL_CORES=") + cores};
    for (const char* output : {"big.bmp", "back.pxg", "big.png", "from-png.pxg"}) {
      std::filesystem::remove(folder.file(output));
    }
    const auto toBMP = pxgconv(folder, {"big.pxg", "big.bmp"}, limit, environment);
    ASSERT_EQ(toBMP.exitCode, 0) << toBMP.err;
    withinLimit(toBMP, limit);
    const std::uint64_t stride = (3 * side + 3) / 4 * 4;
    ASSERT_EQ(std::filesystem::file_size(folder.file("big.bmp")), 54 + stride * side);
    std::ifstream bmp(folder.file("big.bmp"), std::ios::binary);
    unsigned char pixel[3];
    bmp.seekg(std::streamoff(54 + stride * (side - 2)));  // row 1 from the top
    bmp.read(reinterpret_cast<char*>(pixel), 3);
    EXPECT_EQ(pixel[0], 170);  // blue
    EXPECT_EQ(pixel[2], 0);
    bmp.seekg(std::streamoff(54 + stride * (side - 1)));  // row 0 is black
    bmp.read(reinterpret_cast<char*>(pixel), 3);
    EXPECT_EQ(pixel[0], 0);

    const auto back = pxgconv(folder, {"big.bmp", "back.pxg"}, limit, environment);
    ASSERT_EQ(back.exitCode, 0) << back.err;
    withinLimit(back, limit);
    EXPECT_EQ(readBytes(folder.file("back.pxg")), readBytes(input));

    const auto toPNG = pxgconv(folder, {"big.pxg", "big.png"}, limit, environment);
    ASSERT_EQ(toPNG.exitCode, 0) << toPNG.err;
    withinLimit(toPNG, limit);
    const auto fromPNG = pxgconv(folder, {"big.png", "from-png.pxg"}, limit, environment);
    ASSERT_EQ(fromPNG.exitCode, 0) << fromPNG.err;
    withinLimit(fromPNG, limit);
    EXPECT_EQ(readBytes(folder.file("from-png.pxg")), readBytes(input));

    const auto thumbnail = pxgconv(folder, {"--thumbnail=128", "big.pxg", "thumb.png"}, limit, environment);
    ASSERT_EQ(thumbnail.exitCode, 0) << thumbnail.err;
    withinLimit(thumbnail, limit);
    const codec::Picture small = codec::ReadPNGPicture(folder.file("thumb.png"));
    EXPECT_EQ(small.width(), 128u);
    EXPECT_EQ(small.height(), 128u);
  }
}

// Killed while its temporary file holds a part of the output, at several points: the old
// file stays whole (or, if the last bytes went out first, the new one is whole), and no
// temporary file is left.
TEST(Pxgconv, AKilledConversionLeavesTheOldFileOrTheNewOneAndNothingElse) {
  TempFolder folder;
  // 8192 x 2048: a 48 MB BMP from an 8 MB PXG.
  codec::WritePXGPicture(samples::photoLike(8192, 2048), folder.file("in.pxg"));
  ASSERT_EQ(pxgconv(folder, {"in.pxg", "expected.bmp"}).exitCode, 0);
  const std::vector<std::uint8_t> expected = readBytes(folder.file("expected.bmp"));
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  int pointsKilledAt = 0;
  for (double part : {0.1, 0.3, 0.5, 0.7, 0.9}) {
    const auto wanted = std::int64_t(part * double(expected.size()));
    for (int attempt = 0; attempt < 5; ++attempt) {
      writeBytes(folder.file("out.bmp"), old);
      const int id = testing_support::startProgram(pxgconvPath(), {"-f", "in.pxg", "out.bmp"}, folder.path());
      std::int64_t size = -1;
      while (size < wanted && testing_support::programRunning(id)) {
        size = pxgconv_testing::outputInProgressSize(id, folder.path(), "in.pxg");
      }
      const bool caught = size >= wanted && size < std::int64_t(expected.size());
      if (caught) testing_support::killProgram(id);
      testing_support::waitForProgram(id);  // killed, or ending on its own (it may be renaming its file now)
      const std::vector<std::uint8_t> now = readBytes(folder.file("out.bmp"));
      EXPECT_TRUE(now == old || now == expected) << "killed at " << size << " bytes: " << now.size() << " bytes";
      EXPECT_EQ(folder.entries(), (std::vector<std::string>{"expected.bmp", "in.pxg", "out.bmp"}))
          << "after a kill at " << size << " bytes";
      if (caught) {
        ++pointsKilledAt;
        break;
      }
    }
  }
  EXPECT_GE(pointsKilledAt, 3) << "too few kills while the output was part-written";
}

// A picture of exactly `count` colours (count <= 4096): colour i is (i % 16 * 17, i / 16 % 16
// * 17, i / 256 * 17), laid out so that every colour shows and the first appear in order.
codec::Picture pictureOfColours(std::uint32_t count) {
  const std::uint32_t width = 37;
  const std::uint32_t height = (count + width - 1) / width + 2;
  codec::Picture picture = codec::Picture::blank(width, height);
  const auto colour = [](std::uint32_t i) {
    return codec::rgb(std::uint8_t(i % 16 * 17), std::uint8_t(i / 16 % 16 * 17), std::uint8_t(i / 256 * 17));
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) picture.setPixel(x, y, colour((y * width + x) % count));
  }
  return picture;
}

// The fields of a PNG file this test looks at: the header's depth and colour type, and the
// palette's colours.
struct PNGLayout {
  unsigned depth = 0;
  unsigned colourType = 0;
  std::vector<codec::Color> palette;
};

PNGLayout layoutOf(const std::vector<std::uint8_t>& png) {
  PNGLayout layout;
  const auto number = [&](std::size_t at) {
    return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 | std::uint32_t(png[at + 2]) << 8 |
           png[at + 3];
  };
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = number(at);
    const std::string kind(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8));
    const std::size_t data = at + 8;
    if (kind == "IHDR") layout.depth = png[data + 8], layout.colourType = png[data + 9];
    if (kind == "PLTE") {
      for (std::size_t i = 0; i + 3 <= length; i += 3) {
        layout.palette.push_back(codec::rgb(png[data + i], png[data + i + 1], png[data + i + 2]));
      }
    }
    at = data + length + 4;
  }
  return layout;
}

// A picture of at most 256 colours becomes an indexed PNG with exactly its colours, in
// the least depth that holds them; more colours, truecolour. Decoded, the same pixels.
TEST(Pxgconv, WritesPicturesOfFewColoursAsIndexedPNG) {
  struct Case {
    std::uint32_t colours;
    unsigned depth;
    unsigned colourType;  // 3 indexed, 2 truecolour
  };
  const Case cases[] = {{1, 1, 3},  {2, 1, 3},  {3, 2, 3},   {4, 2, 3},  {5, 4, 3},
                        {16, 4, 3}, {17, 8, 3}, {256, 8, 3}, {257, 8, 2}};
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colours);
    const codec::Picture source = pictureOfColours(c.colours);
    codec::WriteBMPPicture(source, folder.file("in.bmp"));
    ASSERT_EQ(pxgconv(folder, {"-f", "in.bmp", "out.png"}).exitCode, 0);
    const PNGLayout layout = layoutOf(readBytes(folder.file("out.png")));
    EXPECT_EQ(layout.depth, c.depth);
    EXPECT_EQ(layout.colourType, c.colourType);
    if (c.colourType == 3) {
      ASSERT_EQ(layout.palette.size(), c.colours);
      for (std::uint32_t i = 0; i < c.colours; ++i) EXPECT_EQ(layout.palette[i], source.pixel(i % 37, i / 37)) << i;
    } else {
      EXPECT_TRUE(layout.palette.empty());
    }
    EXPECT_TRUE(codec::samePixels(codec::ReadPNGPicture(folder.file("out.png")), source));
  }
  // Every PXG input is a picture of at most 16 colours: 4 bits at most.
  codec::WritePXGPicture(samples::photoLike(50, 30), folder.file("in.pxg"));
  ASSERT_EQ(pxgconv(folder, {"-f", "in.pxg", "pxg.png"}).exitCode, 0);
  EXPECT_LE(layoutOf(readBytes(folder.file("pxg.png"))).depth, 4u);
  EXPECT_EQ(layoutOf(readBytes(folder.file("pxg.png"))).colourType, 3u);
}

// --bmp-depth: 4 and 8 bits with a palette of the picture's colours, read back exactly;
// a picture of more colours than the depth holds is refused and nothing is written.
TEST(Pxgconv, WritesBMPFilesOfTheAskedDepth) {
  struct Case {
    const char* depth;
    std::uint32_t colours;
    bool fits;
  };
  const Case cases[] = {{"4", 2, true},   {"4", 16, true},   {"4", 17, false}, {"8", 17, true},
                        {"8", 256, true}, {"8", 257, false}, {"24", 257, true}};
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.depth) + " bits, " + std::to_string(c.colours) + " colours");
    const codec::Picture source = pictureOfColours(c.colours);
    codec::WritePNGPicture(source, folder.file("in.png"));
    std::filesystem::remove(folder.file("out.bmp"));
    const auto result = pxgconv(folder, {"--bmp-depth=" + std::string(c.depth), "in.png", "out.bmp"});
    if (!c.fits) {
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.err, "pxgconv: out.bmp: The picture has more than " +
                                std::string(c.depth == std::string("4") ? "16" : "256") + " colours, more than a " +
                                c.depth + "-bit BMP file holds\n");
      EXPECT_FALSE(std::filesystem::exists(folder.file("out.bmp")));
      continue;
    }
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::uint8_t> bmp = readBytes(folder.file("out.bmp"));
    EXPECT_EQ(bmp[28], std::stoi(c.depth));             // bits a pixel
    const std::uint32_t used = bmp[46] | bmp[47] << 8;  // palette entries
    EXPECT_EQ(used, c.depth == std::string("24") ? 0 : c.colours);
    EXPECT_EQ(bmp[10] | bmp[11] << 8, 54 + 4 * used);  // the pixels follow the palette
    EXPECT_TRUE(codec::samePixels(codec::ReadBMPPicture(folder.file("out.bmp")), source));
  }
  // A PXG input to 4 bits, and back to the same PXG file.
  codec::WritePXGPicture(samples::photoLike(61, 20), folder.file("in.pxg"));
  ASSERT_EQ(pxgconv(folder, {"--bmp-depth=4", "in.pxg", "four.bmp"}).exitCode, 0);
  ASSERT_EQ(pxgconv(folder, {"four.bmp", "back.pxg"}).exitCode, 0);
  EXPECT_EQ(readBytes(folder.file("back.pxg")), readBytes(folder.file("in.pxg")));
  EXPECT_EQ(pxgconv(folder, {"--bmp-depth=16", "in.pxg", "x.bmp"}).exitCode, 2);
}

// Text files for the palette tests.
void writeText(const std::string& path, const std::string& text) {
  writeBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string gimpPalette(const std::vector<codec::Color>& colours) {
  std::string text = "GIMP Palette\nName: Test game\nColumns: 8\n# the game's palette\n";
  for (const codec::Color c : colours) {
    text += std::to_string(codec::redOf(c)) + " " + std::to_string(codec::greenOf(c)) + " " +
            std::to_string(codec::blueOf(c)) + "\tcolour\n";
  }
  return text;
}

std::string jascPalette(const std::vector<codec::Color>& colours) {
  std::string text = "JASC-PAL\r\n0100\r\n" + std::to_string(colours.size()) + "\r\n";
  for (const codec::Color c : colours) {
    text += std::to_string(codec::redOf(c)) + " " + std::to_string(codec::greenOf(c)) + " " +
            std::to_string(codec::blueOf(c)) + "\r\n";
  }
  return text;
}

codec::Color egaColour(unsigned code) {
  const codec::EGALevels levels = codec::SplitEGAColor(std::uint8_t(code));
  return codec::rgb(std::uint8_t(85 * levels.red), std::uint8_t(85 * levels.green), std::uint8_t(85 * levels.blue));
}

// Every source of a palette, for reading a PXG picture (each index shows the chosen
// colour, in BMP and in indexed PNG files) and for writing the BMP back to the same bytes.
TEST(Pxgconv, ReadsAndWritesThroughAChosenPalette) {
  TempFolder folder;
  const auto index = [](std::uint32_t x, std::uint32_t y) { return (x / 3 + y / 2 + x * y) % 16; };
  writeBytes(folder.file("in.pxg"), testing_support::makePXG(48, 30, index));
  const std::vector<unsigned> codes = {0, 8, 1, 9, 2, 10, 4, 12, 6, 20, 7, 56, 38, 45, 54, 63};
  std::string codeList;
  for (const unsigned code : codes) codeList += (codeList.empty() ? "" : ",") + std::to_string(code);
  std::vector<codec::Color> game;  // 20 colours: the file's first 16 count
  for (unsigned i = 0; i < 20; ++i)
    game.push_back(codec::rgb(std::uint8_t(13 * i), std::uint8_t(250 - 11 * i), std::uint8_t(i * i)));
  writeText(folder.file("game.gpl"), gimpPalette(game));
  writeText(folder.file("game.pal"), jascPalette(std::vector<codec::Color>(game.begin(), game.begin() + 16)));
  std::vector<std::uint8_t> dac(768);
  for (std::size_t k = 0; k < 256; ++k)
    dac[3 * k] = std::uint8_t(k % 64), dac[3 * k + 1] = std::uint8_t(k * 5 % 64),
            dac[3 * k + 2] = std::uint8_t(63 - k % 64);
  writeBytes(folder.file("vga.dac"), dac);
  const auto dacColour = [&](unsigned code) {
    const auto scaled = [](unsigned v) { return std::uint8_t((v * 255 + 31) / 63); };
    return codec::rgb(scaled(dac[3 * code]), scaled(dac[3 * code + 1]), scaled(dac[3 * code + 2]));
  };
  struct Source {
    const char* name;
    std::vector<std::string> options;
    std::function<codec::Color(unsigned)> colour;  // of index i
  };
  const Source sources[] = {
      {"EGA codes", {"--palette=ega:" + codeList}, [&](unsigned i) { return egaColour(codes[i]); }},
      {"GIMP palette", {"--palette=game.gpl"}, [&](unsigned i) { return game[i]; }},
      {"JASC palette", {"--palette=game.pal"}, [&](unsigned i) { return game[i]; }},
      {"DAC dump", {"--dac=vga.dac"}, [&](unsigned i) { return dacColour(codec::EGAPalette[i]); }},
      {"DAC dump with codes",
       {"--dac=vga.dac", "--palette=ega:" + codeList},
       [&](unsigned i) { return dacColour(codes[i]); }},
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    const auto run = [&](std::vector<std::string> arguments) {
      arguments.insert(arguments.begin(), source.options.begin(), source.options.end());
      arguments.insert(arguments.begin(), "-f");
      const auto result = pxgconv(folder, arguments);
      EXPECT_EQ(result.exitCode, 0) << result.err;
    };
    run({"in.pxg", "out.bmp"});
    const codec::Picture shown = codec::ReadBMPPicture(folder.file("out.bmp"));
    std::set<codec::Color> chosen;
    for (std::uint32_t y = 0; y < 30; ++y) {
      for (std::uint32_t x = 0; x < 48; ++x) ASSERT_EQ(shown.pixel(x, y), source.colour(index(x, y))) << x << "," << y;
    }
    for (unsigned i = 0; i < 16; ++i) chosen.insert(source.colour(i));
    run({"out.bmp", "back.pxg"});
    EXPECT_EQ(readBytes(folder.file("back.pxg")), readBytes(folder.file("in.pxg")));
    // Floyd-Steinberg on a picture of palette colours has no error to spread.
    run({"--dither=fs", "out.bmp", "fs.pxg"});
    EXPECT_EQ(readBytes(folder.file("fs.pxg")), readBytes(folder.file("in.pxg")));
    run({"in.pxg", "out.png"});
    const PNGLayout png = layoutOf(readBytes(folder.file("out.png")));
    EXPECT_EQ(std::set<codec::Color>(png.palette.begin(), png.palette.end()), chosen);
    run({"--bmp-depth=4", "in.pxg", "four.bmp"});
    EXPECT_TRUE(codec::samePixels(codec::ReadBMPPicture(folder.file("four.bmp")), shown));
  }
}

// Two equal colours: reading shows each index its colour; writing stores the lower index.
// A colour half way between two palette colours goes to the lower index too.
TEST(Pxgconv, EqualColoursAndTiesGoToTheLowerIndex) {
  TempFolder folder;
  std::vector<codec::Color> colours;
  for (unsigned i = 0; i < 16; ++i) colours.push_back(codec::rgb(std::uint8_t(16 * i), std::uint8_t(16 * i), 0));
  colours[9] = colours[3];           // equal
  colours[1] = codec::rgb(2, 0, 0);  // (1, 0, 0) lies half way between 0 and 1
  writeText(folder.file("same.gpl"), gimpPalette(colours));
  const auto index = [](std::uint32_t x, std::uint32_t) { return x % 16; };
  writeBytes(folder.file("in.pxg"), testing_support::makePXG(32, 2, index));
  ASSERT_EQ(pxgconv(folder, {"--palette=same.gpl", "in.pxg", "out.bmp"}).exitCode, 0);
  const codec::Picture shown = codec::ReadBMPPicture(folder.file("out.bmp"));
  EXPECT_EQ(shown.pixel(9, 0), colours[3]);
  ASSERT_EQ(pxgconv(folder, {"--palette=same.gpl", "out.bmp", "back.pxg"}).exitCode, 0);
  EXPECT_EQ(readBytes(folder.file("back.pxg")),
            testing_support::makePXG(32, 2, [](std::uint32_t x, std::uint32_t) { return x % 16 == 9 ? 3u : x % 16; }));
  codec::Picture tie = codec::Picture::blank(1, 1);
  tie.setPixel(0, 0, codec::rgb(1, 0, 0));
  codec::WriteBMPPicture(tie, folder.file("tie.bmp"));
  ASSERT_EQ(pxgconv(folder, {"--palette=same.gpl", "tie.bmp", "tie.pxg"}).exitCode, 0);
  EXPECT_EQ(readBytes(folder.file("tie.pxg")), testing_support::makePXG(1, 1, [](auto, auto) { return 0u; }));
}

// A malformed palette is refused before anything is written, the message naming the
// file and the line or entry.
TEST(Pxgconv, RefusesMalformedPalettes) {
  struct Case {
    const char* name;
    const char* file;
    std::string contents;
    std::vector<std::string> options;
    int exitCode;
    std::string message;
  };
  std::vector<codec::Color> sixteen(16, codec::rgb(1, 2, 3));
  std::string badComponent = gimpPalette(sixteen);
  badComponent.replace(badComponent.find("1 2 3"), 5, "1 256 3");
  std::string badLine = gimpPalette(sixteen);
  badLine.replace(badLine.find("1 2 3"), 5, "red green blue");
  std::vector<std::uint8_t> dacBytes(768, 1);
  dacBytes[3 * 7 + 2] = 64;
  const std::string dac(dacBytes.begin(), dacBytes.end());
  const Case cases[] = {
      {"15 codes",
       "",
       "",
       {"--palette=ega:0,1,2,3,4,5,6,7,8,9,10,11,12,13,14"},
       2,
       "pxgconv: --palette=ega: needs 16 colour codes, not 15\n"},
      {"a code over 63",
       "",
       "",
       {"--palette=ega:0,1,2,3,4,64,6,7,8,9,10,11,12,13,14,15"},
       2,
       "pxgconv: --palette=ega: entry 5 is '64', not a colour code from 0 to 63\n"},
      {"too few colours",
       "few.gpl",
       gimpPalette(std::vector<codec::Color>(15, 0)),
       {"--palette=few.gpl"},
       1,
       "pxgconv: few.gpl: 15 colours; a palette for PXG pictures needs at least 16\n"},
      {"a component over 255",
       "big.gpl",
       badComponent,
       {"--palette=big.gpl"},
       1,
       "pxgconv: big.gpl: line 5: a component of 256, over 255\n"},
      {"not a colour",
       "words.gpl",
       badLine,
       {"--palette=words.gpl"},
       1,
       "pxgconv: words.gpl: line 5: not a colour (three numbers from 0 to 255): 'red green blue\tcolour'\n"},
      {"a JASC count too high",
       "short.pal",
       "JASC-PAL\n0100\n16\n1 2 3\n4 5 6\n",
       {"--palette=short.pal"},
       1,
       "pxgconv: short.pal: says 16 colours but has 2\n"},
      {"a short DAC dump",
       "short.dac",
       std::string(767, '\1'),
       {"--dac=short.dac"},
       1,
       "pxgconv: short.dac: a VGA DAC dump has 768 bytes (256 entries of three), this file 767\n"},
      {"a DAC component over 63",
       "bad.dac",
       dac,
       {"--dac=bad.dac"},
       1,
       "pxgconv: bad.dac: entry 7: a component of 64, over 63 (DAC components have 6 bits)\n"},
      {"no such file", "", "", {"--palette=nope.gpl"}, 1, "pxgconv: nope.gpl: File not found\n"},
      {"not a palette file",
       "notes.txt",
       "hello\n",
       {"--palette=notes.txt"},
       1,
       "pxgconv: notes.txt: not a GIMP palette (.gpl) nor a JASC palette (JASC-PAL)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    codec::WriteBMPPicture(samples::photoLike(9, 9), folder.file("in.bmp"));
    if (*c.file != '\0') writeText(folder.file(c.file), c.contents);
    const std::vector<std::string> before = folder.entries();
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"in.bmp", "out.pxg"});
    const auto result = pxgconv(folder, arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    if (c.exitCode == 2) {
      EXPECT_EQ(result.err.substr(0, c.message.size()), c.message);
    } else {
      EXPECT_EQ(result.err, c.message);
    }
    EXPECT_EQ(folder.entries(), before);
  }
  TempFolder folder;
  writeText(folder.file("p.gpl"), gimpPalette(sixteen));
  writeBytes(folder.file("v.dac"), std::vector<std::uint8_t>(768, 0));
  EXPECT_EQ(pxgconv(folder, {"--palette=p.gpl", "--dac=v.dac", "p.gpl", "out.pxg"}).exitCode, 2);
}

// Each failure names the file it concerns, read or written, and leaves nothing behind.
// A file with other names (hard links) is replaced only with --break-links: then this
// name gets the new file and the others keep the old one. The same for a bank's --replace.
TEST(Pxgconv, AFileWithOtherNamesIsReplacedOnlyWithBreakLinks) {
  TempFolder folder;
  codec::WriteBMPPicture(samples::photoLike(8, 8), folder.file("in.bmp"));
  writeBytes(folder.file("out.pxg"), {'m', 'i', 'n', 'e'});
  std::filesystem::create_hard_link(folder.file("out.pxg"), folder.file("saved.pxg"));
  const auto refused = pxgconv(folder, {"-f", "in.bmp", "out.pxg"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err,
            "pxgconv: out.pxg: File has 2 hard links: saving would part this name from the other 1 (use "
            "--break-links to replace this name alone)\n");
  EXPECT_EQ(readBytes(folder.file("out.pxg")), std::vector<std::uint8_t>({'m', 'i', 'n', 'e'}));
  const auto broken = pxgconv(folder, {"-f", "--break-links", "in.bmp", "out.pxg"});
  EXPECT_EQ(broken.exitCode, 0) << broken.err;
  EXPECT_TRUE(codec::CheckPXGFile(folder.file("out.pxg")));
  EXPECT_EQ(readBytes(folder.file("saved.pxg")), std::vector<std::uint8_t>({'m', 'i', 'n', 'e'}));

  std::filesystem::create_hard_link(folder.file("out.pxg"), folder.file("bank-copy.pxg"));
  codec::WriteBMPPicture(samples::randomColours(8, 8), folder.file("other.bmp"));  // a picture that changes it
  const auto bank = pxgconv(folder, {"--replace", "--at=1", "out.pxg", "other.bmp"});
  EXPECT_EQ(bank.exitCode, 1);
  EXPECT_NE(bank.err.find("File has 2 hard links"), std::string::npos) << bank.err;
  EXPECT_EQ(pxgconv(folder, {"--replace", "--break-links", "--at=1", "out.pxg", "other.bmp"}).exitCode, 0);
}

TEST(Pxgconv, FailuresNameTheirFileAndWriteNothing) {
  using pxgconv_testing::withPictures;
  pxgconv_testing::expectFailures({
      {"an output in a missing folder", withPictures(), {"in.pxg", "gone/out.bmp"}, "pxgconv: gone: no such folder\n"},
      {"an output in a missing folder of a missing folder",
       withPictures(),
       {"--thumbnail=8", "in.pxg", "gone/further/out.png"},
       "pxgconv: gone/further: no such folder\n"},
      {"a folder as the output",
       withPictures([](TempFolder& folder) { std::filesystem::create_directory(folder.file("out.pxg")); }),
       {"-f", "in.bmp", "out.pxg"},
       "pxgconv: out.pxg: File access denied\n"},
  });
}

}  // namespace

namespace {

// The spare word (what GetImage left after the planes) survives a picture taken out and
// put back unedited, through PNG, onto itself and with its mask; an edited picture, or one
// from a BMP, gets 0. Icons of widths 1 to 64 (every padding-bit count), each with its own
// spare word.
TEST(Pxgconv, TheSpareWordComesBackWithThePictureItFollowed) {
  TempFolder folder;
  for (std::uint32_t width = 1; width <= 64; ++width) {
    SCOPED_TRACE(width);
    const std::uint32_t height = 1 + width % 7;
    codec::WritePXGPicture(samples::photoLike(width, height), folder.file("ICON.ICN"));
    std::vector<std::uint8_t> icon = readBytes(folder.file("ICON.ICN"));
    icon[icon.size() - 2] = std::uint8_t(width * 37);
    icon[icon.size() - 1] = std::uint8_t(0x80 | width);
    const std::size_t lastOfRow = 4 + codec::PlaneBytes(width) - 1;  // plane 0's first row's last byte
    if (width % 8 != 0) icon[lastOfRow] |= 1;  // a padding bit set, as a real buffer may hold them
    writeBytes(folder.file("ICON.ICN"), icon);
    ASSERT_EQ(pxgconv(folder, {"-f", "ICON.ICN", "icon.png"}).exitCode, 0);
    ASSERT_EQ(pxgconv(folder, {"-f", "icon.png", "BACK.ICN"}).exitCode, 0);
    std::vector<std::uint8_t> expected = icon;
    if (width % 8 != 0) expected[lastOfRow] &= std::uint8_t(~1);  // pxgconv writes padding bits 0
    EXPECT_EQ(readBytes(folder.file("BACK.ICN")), expected);
    // Converted onto itself (not on Windows: the file is open for reading there).
#ifndef _WIN32
    ASSERT_EQ(pxgconv(folder, {"-f", "-q", "BACK.ICN", "BACK.ICN"}).exitCode, 0);
    EXPECT_EQ(readBytes(folder.file("BACK.ICN")), expected);
#endif
    // An edited picture (one pixel changed): the word is not its own any more.
    codec::Picture edited = codec::ReadPNGPicture(codec::InputBytes::file(folder.file("icon.png")));
    edited.setPixel(0, 0, edited.pixel(0, 0) == codec::White ? codec::rgb(0, 0, 0) : codec::White);
    codec::WritePNGPicture(edited, folder.file("edited.png"));
    ASSERT_EQ(pxgconv(folder, {"-f", "edited.png", "EDITED.ICN"}).exitCode, 0);
    const std::vector<std::uint8_t> editedBytes = readBytes(folder.file("EDITED.ICN"));
    EXPECT_EQ(editedBytes[editedBytes.size() - 2], 0);
    EXPECT_EQ(editedBytes[editedBytes.size() - 1], 0);
  }
  // Through a bank's extraction too, and from a BMP it is 0 as ever.
  ASSERT_EQ(pxgconv(folder, {"--extract", "-q", "ICON.ICN"}).exitCode, 0);
  ASSERT_EQ(pxgconv(folder, {"-f", "ICON-01.png", "FROMBANK.ICN"}).exitCode, 0);
  const std::vector<std::uint8_t> icon = readBytes(folder.file("ICON.ICN"));
  EXPECT_EQ(readBytes(folder.file("FROMBANK.ICN")).back(), icon.back());
  ASSERT_EQ(pxgconv(folder, {"-f", "ICON.ICN", "icon.bmp"}).exitCode, 0);
  ASSERT_EQ(pxgconv(folder, {"-f", "icon.bmp", "FROMBMP.ICN"}).exitCode, 0);
  EXPECT_EQ(readBytes(folder.file("FROMBMP.ICN")).back(), 0);
}

}  // namespace
