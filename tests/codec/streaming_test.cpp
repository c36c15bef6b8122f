// Conversions that never hold the whole picture: BMP rows read block by block in any
// order, PXG written from them and PXG turned into BMP on several threads, each checked
// byte for byte against the whole-picture path, and their failures.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "codec/bmp/bmp_format.h"
#include "codec/errors.h"
#include "codec/parallel_blocks.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "os/cores.h"
#include "os/file_routines.h"
#include "support/bmp_builder.h"
#include "support/fault_hook.h"
#include "support/temp_folder.h"

using testing_support::BMPDescription;
using testing_support::makeBMP;
using testing_support::packRows;
using testing_support::readBytes;
using testing_support::TempFolder;
using testing_support::writeBytes;

namespace {

// A PXG file's rows streamed into a 24-bit BMP file, as pxgconv converts one.
void convertPXGToBMP(const std::string& input, const std::string& output) {
  codec::WriteBMPPicture(codec::PXGFile(codec::InputBytes::file(input)), output);
}

}  // namespace

namespace {

std::uint32_t mix(std::uint32_t x, std::uint32_t y) {
  std::uint32_t v = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
  return v ^ (v >> 15);
}

BMPDescription described(std::int32_t width, std::int32_t height, std::uint16_t bits,
                         std::vector<std::uint8_t> pixels) {
  BMPDescription description;
  description.width = width;
  description.height = height;
  description.bitsPerPixel = bits;
  description.pixels = std::move(pixels);
  return description;
}

struct StreamCase {
  const char* name;
  BMPDescription description;
};

// Every kind of file whose rows can be read in any order, 37 x 23 (odd widths, padded rows).
std::vector<StreamCase> streamCases() {
  constexpr std::uint32_t w = 37, h = 23;
  std::vector<std::array<std::uint8_t, 3>> palette;
  for (unsigned i = 0; i < 256; ++i) palette.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 3)});
  auto colour = [](std::uint32_t x, std::uint32_t y) { return mix(x, y) & 0xFFFFFF; };
  std::vector<StreamCase> cases;
  cases.push_back({"24BitBottomUp", described(w, h, 24, packRows(w, h, 24, colour))});
  cases.push_back({"24BitTopDown", described(w, -std::int32_t(h), 24, packRows(w, h, 24, colour, true))});
  BMPDescription shortLast = described(w, h, 24, packRows(w, h, 24, colour));
  shortLast.pixels.resize(shortLast.pixels.size() - 1);  // the last row's padding is missing
  cases.push_back({"24BitWithoutTheLastPadding", shortLast});
  cases.push_back({"32Bit", described(w, h, 32, packRows(w, h, 32, colour))});
  BMPDescription fields = described(w, h, 16, packRows(w, h, 16, [](auto x, auto y) { return mix(x, y) & 0xFFFF; }));
  fields.compression = 3;
  fields.masks = {0xF800, 0x07E0, 0x001F};
  cases.push_back({"16Bit565", fields});
  for (unsigned bits : {1u, 4u, 8u}) {
    BMPDescription indexed = described(
        w, h, std::uint16_t(bits), packRows(w, h, bits, [bits](auto x, auto y) { return mix(x, y) % (1u << bits); }));
    indexed.palette.assign(palette.begin(), palette.begin() + (1u << bits));
    cases.push_back({bits == 1 ? "1Bit" : bits == 4 ? "4Bit" : "8Bit", indexed});
  }
  return cases;
}

TEST(BMPStreaming, RowsReadInAnyOrderAreTheWholePicturesRows) {
  TempFolder folder;
  for (const StreamCase& c : streamCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.file(std::string(c.name) + ".bmp");
    writeBytes(path, makeBMP(c.description));
    const codec::Picture whole = codec::ReadBMPPicture(path);
    const codec::BMPFile file(path);
    ASSERT_TRUE(file.rowsInAnyOrder());
    // Blocks of 5 rows (the last one shorter), in a shuffled order, one buffer reused.
    std::vector<std::uint32_t> firsts;
    for (std::uint32_t first = 0; first < file.height(); first += 5) firsts.push_back(first);
    std::shuffle(firsts.begin(), firsts.end(), std::mt19937(7));
    codec::RowBuffer buffer;
    for (std::uint32_t first : firsts) {
      const std::uint32_t count = std::min<std::uint32_t>(5, file.height() - first);
      const codec::RowSpan span = file.rows(first, count, buffer);
      for (std::uint32_t r = 0; r < count; ++r) {
        ASSERT_TRUE(std::equal(span.row(r), span.row(r) + 3 * file.width(), whole.row(first + r))) << first + r;
      }
    }
  }
}

TEST(BMPStreaming, AnRLEFileIsReadWholeOnly) {
  TempFolder folder;
  BMPDescription rle = described(4, 2, 8, {4, 1, 0, 0, 4, 1, 0, 1});
  rle.compression = 1;
  rle.palette = {{0, 0, 0}, {255, 0, 0}};
  writeBytes(folder.file("rle.bmp"), makeBMP(rle));
  codec::BMPFile file(folder.file("rle.bmp"));
  EXPECT_FALSE(file.rowsInAnyOrder());
  EXPECT_TRUE(codec::samePixels(file.readPicture(), codec::Picture(4, 2, codec::rgb(255, 0, 0))));
}

// 900 x 1400 pixels: past the size that is cut over several threads, many blocks each.
constexpr std::uint32_t kLargeWidth = 900, kLargeHeight = 1400;
static_assert(std::uint64_t(kLargeWidth) * kLargeHeight >= codec::kParallelPixels);

std::string largeBMP(const TempFolder& folder, const char* name, bool topDown) {
  const std::string path = folder.file(name);
  const std::int32_t height = topDown ? -std::int32_t(kLargeHeight) : std::int32_t(kLargeHeight);
  writeBytes(path, makeBMP(described(kLargeWidth, height, 24,
                                     packRows(
                                         kLargeWidth, kLargeHeight, 24,
                                         [](auto x, auto y) { return mix(x / 3, y / 2) & 0xFFFFFF; }, topDown))));
  return path;
}

TEST(BMPStreaming, PXGWrittenFromTheFilesRowsIsThePXGOfTheWholePicture) {
  TempFolder folder;
  for (bool topDown : {false, true}) {
    const std::string bmp = largeBMP(folder, topDown ? "down.bmp" : "up.bmp", topDown);
    codec::WritePXGPicture(codec::ReadBMPPicture(bmp), folder.file("whole.pxg"));
    for (codec::Dither dither : {codec::Dither::None, codec::Dither::FloydSteinberg}) {
      const codec::BMPFile file(bmp);
      codec::WritePXGPicture(file, folder.file("rows.pxg"), dither);
      if (dither == codec::Dither::None) {
        EXPECT_EQ(readBytes(folder.file("rows.pxg")), readBytes(folder.file("whole.pxg"))) << topDown;
      } else {
        codec::WritePXGPicture(codec::ReadBMPPicture(bmp), folder.file("whole-fs.pxg"), dither);
        EXPECT_EQ(readBytes(folder.file("rows.pxg")), readBytes(folder.file("whole-fs.pxg"))) << topDown;
      }
    }
  }
}

TEST(PXGStreaming, BMPWrittenOnSeveralThreadsIsTheBMPOfTheWholePicture) {
  TempFolder folder;
  codec::WritePXGPicture(codec::ReadBMPPicture(largeBMP(folder, "in.bmp", false)), folder.file("in.pxg"));
  convertPXGToBMP(folder.file("in.pxg"), folder.file("rows.bmp"));
  codec::WriteBMPPicture(codec::ReadPXGPicture(folder.file("in.pxg")), folder.file("whole.bmp"));
  EXPECT_EQ(readBytes(folder.file("rows.bmp")), readBytes(folder.file("whole.bmp")));
}

// Read or write failures at every position, on whichever thread meets them: the message
// of the first, the old file untouched, nothing else left.
TEST(Streaming, AFailureAtAnyReadOrWriteLeavesTheOldFileAndNothingElse) {
  TempFolder folder;
  const std::string bmp = largeBMP(folder, "in.bmp", false);
  codec::WritePXGPicture(codec::ReadBMPPicture(bmp), folder.file("in.pxg"));
  writeBytes(folder.file("old.pxg"), {1, 2, 3});
  writeBytes(folder.file("old.bmp"), {4, 5, 6});
  const std::vector<std::string> files = {"in.bmp", "in.pxg", "old.bmp", "old.pxg"};

  struct Conversion {
    const char* name;
    std::function<void()> run;
  };
  const Conversion conversions[] = {
      {"BMP to PXG",
       [&] {
         writeBytes(folder.file("old.pxg"), {1, 2, 3});
         const codec::BMPFile file(bmp);
         codec::WritePXGPicture(file, folder.file("old.pxg"));
       }},
      {"PXG to BMP",
       [&] {
         writeBytes(folder.file("old.bmp"), {4, 5, 6});
         convertPXGToBMP(folder.file("in.pxg"), folder.file("old.bmp"));
       }},
  };
  for (const Conversion& conversion : conversions) {
    for (os::FileOperation failing : {os::FileOperation::Read, os::FileOperation::Write}) {
      const int total = testing_support::failAtEach(
          failing, testing_support::kSystemIOError, conversion.run,
          [&](int n, const std::string& message) {
            EXPECT_EQ(message, testing_support::kSystemIOErrorMessage) << conversion.name << " " << n;
            EXPECT_EQ(readBytes(folder.file("old.pxg")), (std::vector<std::uint8_t>{1, 2, 3}));
            EXPECT_EQ(readBytes(folder.file("old.bmp")), (std::vector<std::uint8_t>{4, 5, 6}));
            EXPECT_EQ(folder.entries(), files) << conversion.name << " " << n;
          },
          23);
      EXPECT_GE(total, 6) << conversion.name;
    }
  }
}

TEST(BMPStreaming, AFileCutShortAfterItsHeadersIsReadBeyondEnd) {
  TempFolder folder;
  const std::string bmp = largeBMP(folder, "in.bmp", false);
  const codec::BMPFile file(bmp);
  std::filesystem::resize_file(bmp, std::filesystem::file_size(bmp) / 2);
  try {
    codec::WritePXGPicture(file, folder.file("out.pxg"));
    ADD_FAILURE() << "no error";
  } catch (const os::EInOutError& error) {
    EXPECT_EQ(error.ErrorCode, os::io_error::ReadBeyondEnd);
  }
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"in.bmp"});
}

// Helper threads that cannot be started, for any reason: the threads there are do every
// block exactly once, and the failure to start costs nothing else.
TEST(BlockRunner, HelpersThatCannotStartLeaveTheWorkToTheThreadsThereAre) {
  struct StartFailure {
    const char* name;
    unsigned failingStart;  // the helper (1 = the first) whose start fails
    std::function<void()> fail;
  };
  const StartFailure failures[] = {
      {"no threads left, at the first helper", 1, [] { throw std::system_error(EAGAIN, std::generic_category()); }},
      {"no memory, at the second helper", 2, [] { throw std::bad_alloc(); }},
      {"anything else, at the third helper", 3, [] { throw std::runtime_error("no"); }},
  };
  for (const StartFailure& failure : failures) {
    SCOPED_TRACE(failure.name);
    std::vector<std::atomic<int>> done(200);
    unsigned starts = 0;
    codec::runBlocksStartingWith(
        std::uint32_t(done.size()), 6, [&](std::uint32_t block, codec::BlockBuffers&) { ++done[block]; },
        [&](std::function<void()> body) {
          if (++starts == failure.failingStart) failure.fail();
          return os::Thread(std::move(body), os::kHelperStackBytes);
        },
        6);
    EXPECT_EQ(starts, failure.failingStart);  // no helper is started after a failure
    for (std::size_t block = 0; block < done.size(); ++block) ASSERT_EQ(done[block].load(), 1) << block;
  }
}

#ifndef _WIN32  // resource limits and users: POSIX
// The same with the system's own limit: a process that may start no more threads still
// converts, on its one thread, byte for byte as with every core.
TEST(BlockRunner, AConversionWhereNoThreadCanStartIsDoneByTheCallingThread) {
  TempFolder folder;
  codec::WritePXGPicture(codec::ReadBMPPicture(largeBMP(folder, "in.bmp", false)), folder.file("in.pxg"));
  convertPXGToBMP(folder.file("in.pxg"), folder.file("threads.bmp"));
  ::chmod(folder.path().c_str(), 0777);
  const int result = testing_support::runUnprivileged([&] {
    const rlimit none{0, 0};  // this user may start no more processes or threads
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) return 2;
    try {
      std::thread([] {}).join();
      return 4;  // the limit does not hold here
    } catch (const std::system_error&) {
    }
    try {
      convertPXGToBMP(folder.file("in.pxg"), folder.file("one.bmp"));
    } catch (...) {
      return 3;
    }
    return 0;
  });
  ASSERT_EQ(result, 0);
  EXPECT_EQ(readBytes(folder.file("one.bmp")), readBytes(folder.file("threads.bmp")));
}
#endif

}  // namespace

// The runner is the process's one pool: blocks that run blocks of their own (a batch's
// files, each file's rows) never have more threads at work than there are cores, and an
// inner call takes the cores an outer one leaves idle.
TEST(BlockRunner, NestedCallsShareTheCores) {
  const unsigned cores = codec::poolThreads();
  for (const std::uint32_t outerBlocks : {1u, 2u, 16u}) {
    SCOPED_TRACE(outerBlocks);
    std::atomic<unsigned> active{0}, most{0};
    std::mutex idsMutex;
    std::set<std::thread::id> innerThreads;
    codec::runBlocks(outerBlocks, cores, [&](std::uint32_t, codec::BlockBuffers&) {
      codec::runBlocks(24, 4 * cores, [&](std::uint32_t, codec::BlockBuffers&) {
        const unsigned now = ++active;
        for (unsigned seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        {
          const std::lock_guard<std::mutex> lock(idsMutex);
          innerThreads.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --active;
      });
    });
    EXPECT_LE(most.load(), cores);
    if (outerBlocks == 1 && cores > 1) {
      EXPECT_GT(innerThreads.size(), 1u);  // the idle cores were used
    }
  }
}

// The fault hook can be put in place and taken away while other threads read: each read
// asks the hook there is when it asks (none, or the one failing it), and nothing else
// happens (the sanitizer build checks there is no race).
TEST(FaultHook, CanBeInstalledWhileOtherThreadsRead) {
  TempFolder folder;
  writeBytes(folder.file("f.bin"), std::vector<std::uint8_t>(4096, 3));
  const os::RawFile file = os::RawFile::open(folder.file("f.bin"), os::OpenMode::ReadOnly);
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, failed{0}, wrong{0};
  auto reader = [&] {
    std::uint8_t byte = 0;
    while (!stop) {
      try {
        file.readBlockAt(100, &byte, 1);
        if (byte != 3) ++wrong;
      } catch (const os::EInOutError& error) {
        if (error.what() != std::string(testing_support::kSystemIOErrorMessage)) ++wrong;
        ++failed;
      }
      ++reads;
    }
  };
  std::thread first(reader), second(reader);
  {
    testing_support::ScopedFaultHook hook;
    // Hooks come and go until both readers have read many times meanwhile.
    for (int n = 0; (n < 200 || reads.load() < 400) && n < 1000000; ++n) {
      hook.replace([](os::FileOperation operation, const std::string&) {
        return operation == os::FileOperation::Read ? testing_support::kSystemIOError : 0;
      });
      std::this_thread::yield();
      hook.replace({});
    }
  }
  stop = true;
  first.join();
  second.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(reads.load(), 400);
  std::uint8_t byte = 0;
  EXPECT_NO_THROW(file.readBlockAt(0, &byte, 1));  // no hook outlives the scope
}
