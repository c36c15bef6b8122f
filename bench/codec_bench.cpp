// Codec speed, each fast path beside the straightforward reference in the same run.
// Every benchmark reports pixels a second as items_per_second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/reference.h"
#include "codec/bmp/bmp_format.h"
#include "codec/kernels.h"
#include "codec/palette/nearest_color.h"
#include "codec/parallel_blocks.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "samples/pictures.h"

namespace {

// Each pair is a width and a height, read back by widthOf() and heightOf(): from 4,096 pixels up
// to 16,777,216.
void sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Args({64, 64})->Args({640, 480})->Args({4096, 4096})->Unit(benchmark::kMillisecond);
}

std::uint32_t widthOf(const benchmark::State& state) { return std::uint32_t(state.range(0)); }
std::uint32_t heightOf(const benchmark::State& state) { return std::uint32_t(state.range(1)); }

// Called after the timing loop, when the iteration count is final. The product needs 64 bits: at
// 4096 x 4096, 128 iterations already make 2^31 pixels.
void countPixels(benchmark::State& state) {
  state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0) * state.range(1));
}

// The PXG rows of a photo-like picture, as a file holds them after its header.
std::vector<std::uint8_t> pxgRows(std::uint32_t width, std::uint32_t height) {
  const codec::Picture picture = samples::photoLike(width, height);
  const std::size_t rowBytes = codec::RowBytes(width);
  std::vector<std::uint8_t> rows(rowBytes * height);
  for (std::uint32_t y = 0; y < height; ++y) codec::encodePXGRow(picture.row(y), width, &rows[y * rowBytes]);
  return rows;
}

// Switches the codec's kernels for one benchmark, and back.
class UsingKernels {
 public:
  // SkipWithError() marks the run as failed but does not leave the benchmark function, so each
  // user of this class must also test available() and return before its loop.
  UsingKernels(benchmark::State& state, codec::KernelSet set) : kernels_(set) {
    if (!kernels_.available()) state.SkipWithError("this processor cannot run these kernels");
  }
  bool available() const { return kernels_.available(); }

 private:
  // The switch lasts as long as this member, so the earlier kernels come back on an early return
  // too.
  const codec::UsingKernelSet kernels_;
};

// Times decoding alone: the packed rows and the target picture are made before the loop, and each
// iteration writes over the same picture, so no allocation is counted.
template <codec::KernelSet Set>
void PXGDecode(benchmark::State& state) {
  const UsingKernels kernels(state, Set);
  if (!kernels.available()) return;
  const std::uint32_t width = widthOf(state), height = heightOf(state);
  const std::vector<std::uint8_t> rows = pxgRows(width, height);
  codec::Picture picture = codec::Picture::blank(width, height);
  const std::size_t rowBytes = codec::RowBytes(width);
  for (auto _ : state) {
    for (std::uint32_t y = 0; y < height; ++y) codec::decodePXGRow(&rows[y * rowBytes], width, picture.row(y));
    // Keeps the compiler from dropping the decoding, whose result is read nowhere else.
    benchmark::DoNotOptimize(picture.row(0));
  }
  countPixels(state);
}

// Has the same input as PXGDecode, but hands all rows to one call; it switches no kernels.
void PXGDecodeReference(benchmark::State& state) {
  const std::vector<std::uint8_t> rows = pxgRows(widthOf(state), heightOf(state));
  codec::Picture picture = codec::Picture::blank(widthOf(state), heightOf(state));
  for (auto _ : state) {
    bench::referenceDecode(rows, picture);
    benchmark::DoNotOptimize(picture.row(0));
  }
  countPixels(state);
}

// Times reduction and packing together, as encodePXGRow() does both for a row. Make is a template
// argument, so that one body serves the photo-like and the random pictures.
template <codec::Picture (*Make)(std::uint32_t, std::uint32_t), codec::KernelSet Set>
void ReduceEncode(benchmark::State& state) {
  const UsingKernels kernels(state, Set);
  if (!kernels.available()) return;
  const codec::Picture picture = Make(widthOf(state), heightOf(state));
  const std::size_t rowBytes = codec::RowBytes(picture.width());
  // Allocated once and overwritten by each iteration, so that only the encoding is timed.
  std::vector<std::uint8_t> rows(rowBytes * picture.height());
  for (auto _ : state) {
    for (std::uint32_t y = 0; y < picture.height(); ++y) {
      codec::encodePXGRow(picture.row(y), picture.width(), &rows[y * rowBytes]);
    }
    benchmark::DoNotOptimize(rows.data());
  }
  countPixels(state);
}

// The same through a palette a DOS game set (--palette): its own exact cell table, no
// vector kernel.
const codec::PaletteReduction& gamePalette() {
  // Built on the first call and kept to the end of the run, so later callers get the same object
  // without paying for its table again.
  static const codec::PaletteReduction palette([] {
    codec::PaletteColors colours{};
    for (unsigned i = 0; i < 16; ++i) {
      // The formulas stay within a byte for all 16 indexes: colour 0 is (7, 250, 0) and colour 15
      // is (202, 85, 225), from 13 * 15 + 7, 250 - 11 * 15 and 15 * 15.
      colours[i] = codec::rgb(std::uint8_t(13 * i + 7), std::uint8_t(250 - 11 * i), std::uint8_t(i * i));
    }
    return colours;
  }());
  return palette;
}

template <codec::Picture (*Make)(std::uint32_t, std::uint32_t)>
void ReduceEncodeGamePalette(benchmark::State& state) {
  // Fetched before the loop, so that building the palette's table is not timed.
  const codec::PaletteReduction& palette = gamePalette();
  const codec::Picture picture = Make(widthOf(state), heightOf(state));
  const std::size_t rowBytes = codec::RowBytes(picture.width());
  std::vector<std::uint8_t> rows(rowBytes * picture.height());
  for (auto _ : state) {
    for (std::uint32_t y = 0; y < picture.height(); ++y) {
      codec::encodePXGRow(picture.row(y), picture.width(), &rows[y * rowBytes], palette);
    }
    benchmark::DoNotOptimize(rows.data());
  }
  countPixels(state);
}

template <codec::Picture (*Make)(std::uint32_t, std::uint32_t)>
void ReduceEncodeReference(benchmark::State& state) {
  const codec::Picture picture = Make(widthOf(state), heightOf(state));
  // Starts empty: referenceEncode() sizes and zeroes it in every call, so that work is part of the
  // time measured.
  std::vector<std::uint8_t> rows;
  for (auto _ : state) {
    bench::referenceEncode(picture, rows);
    benchmark::DoNotOptimize(rows.data());
  }
  countPixels(state);
}

// The process number keeps two runs at the same time from using each other's files.
std::string benchFile(const char* name) { return "/tmp/tavrel-bench-" + std::to_string(::getpid()) + "-" + name; }

void BMPRead(benchmark::State& state) {
  const std::string path = benchFile("read.bmp");
  // Written once, outside the timing; each iteration then opens, reads and decodes this same file.
  codec::WriteBMPPicture(samples::photoLike(widthOf(state), heightOf(state)), path);
  for (auto _ : state) benchmark::DoNotOptimize(codec::ReadBMPPicture(path));
  ::unlink(path.c_str());
  countPixels(state);
}

void BMPReadReference(benchmark::State& state) {
  const std::string path = benchFile("read.bmp");
  codec::WriteBMPPicture(samples::photoLike(widthOf(state), heightOf(state)), path);
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    codec::Picture picture = codec::Picture::blank(widthOf(state), heightOf(state));
    // The pixel rows start after the 54 bytes of BMP headers, 14 for the file and 40 for the
    // picture. Copying them into a vector of their own counts in the time, as does allocating the
    // picture.
    bench::referenceReadBMPRows(std::vector<std::uint8_t>(bytes.begin() + 54, bytes.end()), picture);
    benchmark::DoNotOptimize(picture.row(0));
  }
  ::unlink(path.c_str());
  countPixels(state);
}

// The unlink in the loop is timed along with the write. Making the picture is not.
void BMPWrite(benchmark::State& state) {
  const codec::Picture picture = samples::photoLike(widthOf(state), heightOf(state));
  const std::string path = benchFile("write.bmp");
  for (auto _ : state) {
    ::unlink(path.c_str());  // a new file each time, as a conversion to a new name
    codec::WriteBMPPicture(picture, path);
  }
  ::unlink(path.c_str());
  countPixels(state);
}

void BMPWriteReference(benchmark::State& state) {
  const codec::Picture picture = samples::photoLike(widthOf(state), heightOf(state));
  const std::string path = benchFile("write.bmp");
  std::vector<std::uint8_t> data;
  for (auto _ : state) {
    ::unlink(path.c_str());
    // Only the pixel rows are made the slow way; the header comes from the codec in both
    // benchmarks.
    const auto header = codec::makeBMPHeader(picture.width(), picture.height());
    bench::referenceWriteBMPRows(picture, data);
    // Destroyed at the end of each iteration, which flushes and closes the file, so the last
    // buffered bytes are written within the time measured.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  ::unlink(path.c_str());
  countPixels(state);
}

// What a call of the block runner costs beyond its work: its helpers started and joined
// (one block a thread, each doing nothing), against doing the same blocks on the calling
// thread alone.
void RunBlocksStart(benchmark::State& state) {
  const unsigned threads = unsigned(state.range(0));
  for (auto _ : state) {
    // The same number is passed as blocks and as threads. With 1 this is the case of the calling
    // thread alone.
    codec::runBlocks(threads, threads,
                     [](std::uint32_t block, codec::BlockBuffers&) { benchmark::DoNotOptimize(block); });
  }
}

// Making the exact nearest-colour table, for the window's palette (0) and for a game's
// own (1): what a conversion pays the first time it needs the table.
void NearestTableBuild(benchmark::State& state) {
  // For argument 1 the first use of gamePalette() may build its own table, which happens here,
  // before the timing starts.
  const codec::PaletteColors colors = state.range(0) == 0 ? codec::standardPalette() : gamePalette().colors();
  for (auto _ : state) {
    // Both the making and the destruction of the table fall inside each iteration.
    const codec::NearestColorTable table(colors);
    benchmark::DoNotOptimize(&table);
  }
}

constexpr auto kAVX2 = codec::KernelSet::AVX2;
constexpr auto kPortable = codec::KernelSet::Portable;
// Name() gives the template instances plain names, to which the library adds the arguments, as in
// PXGDecode/640/480. A fast path and its reference are registered with the same sizes, so that
// their lines can be compared directly.
BENCHMARK(PXGDecode<kAVX2>)->Name("PXGDecode")->Apply(sizes);
BENCHMARK(PXGDecode<kPortable>)->Name("PXGDecodePortable")->Apply(sizes);
BENCHMARK(PXGDecodeReference)->Apply(sizes);
BENCHMARK(ReduceEncode<samples::photoLike, kAVX2>)->Name("ReduceEncode/photo")->Apply(sizes);
BENCHMARK(ReduceEncode<samples::photoLike, kPortable>)->Name("ReduceEncodePortable/photo")->Apply(sizes);
BENCHMARK(ReduceEncodeReference<samples::photoLike>)->Name("ReduceEncodeReference/photo")->Apply(sizes);
BENCHMARK(ReduceEncode<samples::randomColours, kAVX2>)->Name("ReduceEncode/random")->Apply(sizes);
BENCHMARK(ReduceEncode<samples::randomColours, kPortable>)->Name("ReduceEncodePortable/random")->Apply(sizes);
BENCHMARK(ReduceEncodeReference<samples::randomColours>)->Name("ReduceEncodeReference/random")->Apply(sizes);
BENCHMARK(ReduceEncodeGamePalette<samples::photoLike>)->Name("ReduceEncodeGamePalette/photo")->Apply(sizes);
BENCHMARK(ReduceEncodeGamePalette<samples::randomColours>)->Name("ReduceEncodeGamePalette/random")->Apply(sizes);
BENCHMARK(BMPRead)->Apply(sizes);
BENCHMARK(BMPReadReference)->Apply(sizes);
BENCHMARK(BMPWrite)->Apply(sizes);
BENCHMARK(BMPWriteReference)->Apply(sizes);
BENCHMARK(NearestTableBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// Measured by the clock on the wall: the CPU time the library reports by default is the calling
// thread's and would leave out its helpers.
BENCHMARK(RunBlocksStart)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

}  // namespace

// Supplies main(), which runs what the registrations above have added during static
// initialisation.
BENCHMARK_MAIN();
