// pxgconv run as a person runs it: real files, real exit codes and messages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The program under test: the one built beside these tests, or TAVREL_PXGCONV's (for a
// run from a copy, as another user).
const std::string& pxgconvPath() {
  static const std::string path = [] {
    const char* chosen = std::getenv("TAVREL_PXGCONV");
    return std::string(chosen != nullptr && *chosen != '\0' ? chosen : PXGCONV_PATH);
  }();
  return path;
}

testing_support::ProcessResult pxgconv(const TempFolder& folder, const std::vector<std::string>& arguments,
                                       std::uint64_t memoryLimit = 0) {
  return testing_support::runProgram(pxgconvPath(), arguments, folder.path(), memoryLimit);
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
  const std::string command = pxgconvPath() + " -t pxg a.bmp b.bmp";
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

// 5800 x 5800: a 101 MB BMP and a 17 MB PXG, converted both ways under an address-space
// limit of 64 MB, which a picture held whole (101 MB) could never fit in.
TEST(Pxgconv, ConvertsBothWaysInLessMemoryThanThePicture) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve far more address space than the limit this test sets";
#endif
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
  const std::uint64_t limit = std::uint64_t(64) << 20;
  const auto toBMP = pxgconv(folder, {"big.pxg", "big.bmp"}, limit);
  ASSERT_EQ(toBMP.exitCode, 0) << toBMP.err;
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

  const auto back = pxgconv(folder, {"big.bmp", "back.pxg"}, limit);
  ASSERT_EQ(back.exitCode, 0) << back.err;
  EXPECT_EQ(readBytes(folder.file("back.pxg")), readBytes(input));
}

// The size of the file the process `id` is writing its output to in `folder` (unnamed or
// hidden), or -1 while it has none open.
std::int64_t temporaryFileSize(int id, const std::string& folder, const std::string& input) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(id) + "/fd", ignored)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.rfind(folder + "/", 0) != 0 || target == folder + "/" + input) continue;
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_size;
  }
  return -1;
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
      int status = 0;
      while (size < wanted && ::waitpid(id, &status, WNOHANG) == 0) {
        size = temporaryFileSize(id, folder.path(), "in.pxg");
      }
      const bool caught = size >= wanted && size < std::int64_t(expected.size());
      if (caught) ::kill(id, SIGKILL);
      if (size < wanted || caught) testing_support::waitForProgram(id);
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

// Each failure names the file it concerns, read or written, and leaves nothing behind; a
// named pipe never makes pxgconv wait.
TEST(Pxgconv, FailuresNameTheirFileAndWriteNothing) {
  struct Failure {
    const char* name;
    std::function<void(TempFolder&)> prepare;
    std::vector<std::string> arguments;
    const char* message;
  };
  const auto pipe = [](const char* name) {
    return [name](TempFolder& folder) { ASSERT_EQ(::mkfifo(folder.file(name).c_str(), 0666), 0); };
  };
  const auto pictures = [](TempFolder& folder) {
    codec::WriteBMPPicture(samples::photoLike(9, 9), folder.file("in.bmp"));
    codec::WritePXGPicture(samples::photoLike(9, 9), folder.file("in.pxg"));
  };
  const Failure failures[] = {
      {"a named pipe read as PXG", pipe("x.pxg"), {"x.pxg", "out.bmp"}, "pxgconv: x.pxg: File access denied\n"},
      {"a named pipe read as BMP", pipe("y.bmp"), {"y.bmp", "out.pxg"}, "pxgconv: y.bmp: File access denied\n"},
      {"a named pipe in a batch", pipe("z.bmp"), {"-t", "png", "z.bmp"}, "pxgconv: z.bmp: File access denied\n"},
      {"a named pipe as the output",
       [&](TempFolder& folder) {
         pictures(folder);
         pipe("out.bmp")(folder);
       },
       {"-f", "in.pxg", "out.bmp"},
       "pxgconv: out.bmp: File access denied\n"},
      {"an output in a missing folder",
       pictures,
       {"in.pxg", "gone/out.bmp"},
       "pxgconv: gone/out.bmp: Invalid filename\n"},
      {"a folder as the output",
       [&](TempFolder& folder) {
         pictures(folder);
         std::filesystem::create_directory(folder.file("out.pxg"));
       },
       {"-f", "in.bmp", "out.pxg"},
       "pxgconv: out.pxg: File access denied\n"},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.name);
    TempFolder folder;
    failure.prepare(folder);
    const std::vector<std::string> before = folder.entries();
    const auto result = pxgconv(folder, failure.arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, failure.message);
    EXPECT_EQ(folder.entries(), before);
  }
}

TEST(Pxgconv, ConvertsWhereProcIsNotMounted) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a program built with the sanitizers cannot start without /proc";
#endif
  TempFolder folder;
  codec::WriteBMPPicture(samples::photoLike(30, 20), folder.file("in.bmp"));
  writeBytes(folder.file("old.pxg"), {1, 2});
  const int result = testing_support::runWithoutProc([&] {
    const int toPXG = pxgconv(folder, {"in.bmp", "new.pxg"}).exitCode;
    const int replacing = pxgconv(folder, {"-f", "new.pxg", "old.pxg"}).exitCode;  // PXG read as PXG: a copy
    const int toBMP = pxgconv(folder, {"new.pxg", "back.bmp"}).exitCode;
    return toPXG == 0 && replacing == 0 && toBMP == 0 ? 0 : 1;
  });
  if (result == testing_support::kNoNamespace) GTEST_SKIP() << "this system lets no test hide /proc";
  ASSERT_EQ(result, 0);
  EXPECT_EQ(readBytes(folder.file("old.pxg")), readBytes(folder.file("new.pxg")));
  EXPECT_TRUE(
      codec::samePixels(codec::ReadBMPPicture(folder.file("back.bmp")), samples::reduced(samples::photoLike(30, 20))));
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"back.bmp", "in.bmp", "new.pxg", "old.pxg"}));
}

}  // namespace
