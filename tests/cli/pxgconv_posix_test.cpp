// pxgconv and what only POSIX systems have: terminals, named pipes, /proc.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "cli/pxgconv_support.h"
#include "codec/bmp/bmp_format.h"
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

namespace pxgconv_testing {

// Here: the open file of the process that lies in `folder`, found through /proc (the
// unnamed file, or the hidden one where the filesystem has no unnamed files).
std::int64_t outputInProgressSize(int id, const std::string& folder, const std::string& input) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(id) + "/fd", ignored)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.rfind(folder + "/", 0) != 0 || target == folder + "/" + input) continue;
    // Open for reading only: the file being replaced, held against other changes.
    std::ifstream fdinfo("/proc/" + std::to_string(id) + "/fdinfo/" + entry.path().filename().string());
    std::string key;
    unsigned long flags = 0;
    while (fdinfo >> key && key != "flags:") {
    }
    if (fdinfo >> std::oct >> flags && (flags & O_ACCMODE) == O_RDONLY) continue;
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_size;
  }
  return -1;
}

}  // namespace pxgconv_testing

namespace {

TEST(Pxgconv, ABatchShowsItsProgressOnATerminalUnlessQuiet) {
  TempFolder folder;
  codec::WriteBMPPicture(samples::photoLike(6, 6), folder.file("a.bmp"));
  codec::WriteBMPPicture(samples::photoLike(7, 7), folder.file("b.bmp"));
  // script(1) gives the program a terminal for its standard error.
  const std::string command = pxgconvPath() + " -t pxg a.bmp b.bmp";
  const auto shown = testing_support::runProgram("/usr/bin/script", {"-qec", command, "/dev/null"}, folder.path());
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_NE(shown.out.find("[1/2] a.bmp"), std::string::npos) << shown.out;
  EXPECT_GT(shown.out.find("[2/2] b.bmp"), shown.out.find("[1/2] a.bmp")) << shown.out;
  const auto quiet =
      testing_support::runProgram("/usr/bin/script", {"-qec", command + " -q -f", "/dev/null"}, folder.path());
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out.find("[1/2]"), std::string::npos) << quiet.out;
}

// A named pipe never makes pxgconv wait, read or written.
TEST(Pxgconv, NamedPipesAreRefusedWithoutWaiting) {
  using pxgconv_testing::withPictures;
  const auto pipe = [](const char* name) {
    return [name](TempFolder& folder) { ASSERT_EQ(::mkfifo(folder.file(name).c_str(), 0666), 0); };
  };
  pxgconv_testing::expectFailures({
      {"a named pipe read as PXG", pipe("x.pxg"), {"x.pxg", "out.bmp"}, "pxgconv: x.pxg: File access denied\n"},
      {"a named pipe read as BMP", pipe("y.bmp"), {"y.bmp", "out.pxg"}, "pxgconv: y.bmp: File access denied\n"},
      {"a named pipe in a batch", pipe("z.bmp"), {"-t", "png", "z.bmp"},
       "pxgconv: z.bmp: File access denied\n0 files converted, 1 failed\n"},
      {"a named pipe as the output",
       withPictures(pipe("out.bmp")),
       {"-f", "in.pxg", "out.bmp"},
       "pxgconv: out.bmp: File access denied\n"},
  });
  // A survey goes on past a file it cannot read, and says so in its exit status and its
  // summary, when extracting as when listing.
  TempFolder folder;
  ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0666), 0);
  codec::WritePXGPicture(samples::photoLike(9, 9), folder.file("in.pxg"));
  const auto extracted = pxgconv(folder, {"--extract", "-t", "pxg", "-d", "out", "fifo", "in.pxg"});
  EXPECT_EQ(extracted.exitCode, 1);
  EXPECT_EQ(extracted.err,
            "pxgconv: fifo: File access denied\nsummary: 1 files read, 1 with pictures, 1 pictures written, 1 not read\n");
  const auto listed = pxgconv(folder, {"--list", "fifo", "in.pxg"});
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_NE(listed.out.find("summary: 1 files read, 1 with pictures, 1 pictures, 1 not read"), std::string::npos);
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

// Where /proc is missing the new file has its hidden name for the whole write, so a kill
// leaves it: the next save of the same file removes it (and leaves nothing of its own).
TEST(Pxgconv, TheNextSaveRemovesTheFileAKilledSaveLeft) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a program built with the sanitizers cannot start without /proc";
#endif
  TempFolder folder;
  codec::WritePXGPicture(samples::photoLike(8192, 2048), folder.file("in.pxg"));  // a 48 MB BMP
  const std::string hidden = folder.file(".out.bmp.tavrel-00000000");
  const int result = testing_support::runWithoutProc([&] {
    const auto written = [&] {
      std::error_code missing;
      const std::uintmax_t size = std::filesystem::file_size(hidden, missing);
      return missing ? 0 : size;
    };
    // Killed part-way (a save that ends before the kill is tried again).
    bool killed = false;
    for (int attempt = 0; attempt < 5 && !killed; ++attempt) {
      writeBytes(folder.file("out.bmp"), {'o', 'l', 'd'});
      const int id = testing_support::startProgram(pxgconvPath(), {"-f", "in.pxg", "out.bmp"}, folder.path());
      while (testing_support::programRunning(id) && written() < (1u << 20)) {
      }
      testing_support::killProgram(id);
      testing_support::waitForProgram(id);
      killed = readBytes(folder.file("out.bmp")) == std::vector<std::uint8_t>{'o', 'l', 'd'};
    }
    if (!killed) return 10;
    if (!std::filesystem::exists(hidden)) return 11;
    if (pxgconv(folder, {"-f", "in.pxg", "out.bmp"}).exitCode != 0) return 12;
    return folder.entries() == std::vector<std::string>{"in.pxg", "out.bmp"} ? 0 : 13;
  });
  if (result == testing_support::kNoNamespace) GTEST_SKIP() << "this system lets no test hide /proc";
  ASSERT_EQ(result, 0);
  EXPECT_EQ(std::filesystem::file_size(folder.file("out.bmp")), 54u + 8192u * 3u * 2048u);
}

}  // namespace

namespace {

// --list --json is JSON for every file given, as a JSON parser (Python's) reads it: a DOS
// name that is not UTF-8 shows U+FFFD with its bytes beside it, a file alone that holds no
// picture and a file that cannot be read are objects too.
TEST(Pxgconv, ListingAsJSONIsJSONForEveryFile) {
  TempFolder folder;
  const std::string dosName = "GRO\xdf.DAT";  // a DOS code page's sharp s
  codec::WritePXGPicture(samples::photoLike(9, 9), folder.file(dosName));
  writeBytes(folder.file("README.TXT"), {'h', 'i', '\r', '\n'});
  const auto listed = pxgconv(folder, {"--list", "--json", dosName, "README.TXT", "NOPE.DAT"});
  EXPECT_EQ(listed.exitCode, 1);
  writeBytes(folder.file("listing.json"), std::vector<std::uint8_t>(listed.out.begin(), listed.out.end()));
  const char* reader =
      "import json, sys\n"
      "objects = [json.loads(line) for line in open(sys.argv[1], encoding='utf-8')]\n"
      "print(len(objects))\n"
      "for o in objects: print(o['file'].encode('unicode_escape').decode(), o.get('file_bytes', '-'),"
      " len(o.get('runs', [])), o.get('error', '-'))\n";
  const auto parsed = testing_support::runProgram("/usr/bin/python3", {"-c", reader, folder.file("listing.json")});
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err << listed.out;
  EXPECT_EQ(parsed.out,
            "3\n"
            "GRO\\ufffd.DAT 47524fdf2e444154 1 -\n"
            "README.TXT - 0 -\n"
            "NOPE.DAT - 0 File not found\n");
  // One file alone that holds no picture: its object, and its status says so.
  const auto alone = pxgconv(folder, {"--list", "--json", "README.TXT"});
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_EQ(alone.out.rfind("{\"file\":\"README.TXT\",\"length\":4,\"runs\":[],\"message\":", 0), 0u) << alone.out;
}

}  // namespace

namespace {

// Messages that say what is wrong: a bare runtime number comes with the system's words, a
// run given -f is never told to use it, and a run that finds its outputs there already
// says so once, with a count, and ends with its summary.
TEST(Pxgconv, MessagesSayWhatIsWrongOnce) {
  TempFolder folder;
  ASSERT_EQ(::symlink("loop2", folder.file("loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", folder.file("loop2").c_str()), 0);
  const auto loop = pxgconv(folder, {"loop1", "out.png"});
  EXPECT_EQ(loop.exitCode, 1);
  EXPECT_EQ(loop.err, "pxgconv: loop1: I/O error 40: Too many levels of symbolic links\n");

  std::vector<std::uint8_t> bank;
  for (int i = 0; i < 120; ++i) {
    const std::vector<std::uint8_t> header = {15, 0, 3, 0};
    bank.insert(bank.end(), header.begin(), header.end());
    for (int b = 0; b < 32; ++b) bank.push_back(std::uint8_t(i * 7 + b));
    bank.insert(bank.end(), {0, 0});
  }
  writeBytes(folder.file("TILES.DAT"), bank);
  const auto intoFile = pxgconv(folder, {"-f", "--extract", "TILES.DAT", "-d", "TILES.DAT"});
  EXPECT_EQ(intoFile.exitCode, 1);
  EXPECT_EQ(intoFile.err, "pxgconv: TILES.DAT: is a file, not a folder: -d names the folder to write into\n");
  ASSERT_EQ(pxgconv(folder, {"-q", "--extract", "TILES.DAT", "-d", "out"}).exitCode, 0);
  const auto again = pxgconv(folder, {"--extract", "TILES.DAT", "-d", "out"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err,
            "pxgconv: out/TILES-001.png and 119 more outputs already exist (use -f to replace them)\n"
            "0 of 120 pictures of TILES.DAT written\n");
  // A batch the same.
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) codec::WriteBMPPicture(samples::photoLike(5, 5), folder.file(name));
  ASSERT_EQ(pxgconv(folder, {"-q", "-t", "pxg", "a.bmp", "b.bmp", "c.bmp"}).exitCode, 0);
  const auto batch = pxgconv(folder, {"-t", "pxg", "a.bmp", "b.bmp", "c.bmp"});
  EXPECT_EQ(batch.exitCode, 1);
  EXPECT_EQ(batch.err,
            "pxgconv: a.pxg and 2 more outputs already exist (use -f to replace them)\n0 files converted, 3 failed\n");
}

}  // namespace
