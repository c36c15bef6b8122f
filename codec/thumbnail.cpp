#include "codec/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace codec {

namespace {

// What one output pixel takes from the source along one axis: `count` source pixels from
// `first`, source position s with the share weight(s) of the output pixel (the shares sum
// to 1). Shares are worked out as they are needed, so that a span costs the same however
// many source pixels it covers (a picture may be 2^31 rows high).
struct Span {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  double start = 0, end = 0, scale = 1;
  double weight(std::uint32_t s) const { return (std::min(end, double(s + 1)) - std::max(start, double(s))) / scale; }
};

// The spans of `to` output pixels over `from` source pixels (to < from): output pixel i
// covers source positions [i * from / to, (i + 1) * from / to).
std::vector<Span> spansOf(std::uint32_t from, std::uint32_t to) {
  std::vector<Span> spans(to);
  const double scale = double(from) / double(to);
  for (std::uint32_t i = 0; i < to; ++i) {
    Span& span = spans[i];
    span.start = i * scale;
    span.end = std::min(double(from), (i + 1) * scale);
    span.scale = scale;
    span.first = std::uint32_t(span.start);
    // Every source pixel from `first` up to the end covers some of the span.
    const double last = std::min(double(from), std::ceil(span.end));
    span.count = std::uint32_t(last) - span.first;
  }
  return spans;
}

// The shares of every span's source pixels, one span after the other: across a row, which
// is at most kMaxPictureWidth pixels, each pixel's shares are looked up, not worked out.
std::vector<double> weightsOf(const std::vector<Span>& spans) {
  std::vector<double> weights;
  for (const Span& span : spans) {
    for (std::uint32_t k = 0; k < span.count; ++k) weights.push_back(span.weight(span.first + k));
  }
  return weights;
}

// The area filter, taking the source rows as they come: each source row is shrunk across
// once and added, with its share, to the output rows it falls in (one, or two where it
// lies on their border), each output row summed in the order of its source rows and
// finished at its last one. Memory: the spans, one shrunk row and two sums.
Picture shrunk(const PictureRows& picture, std::uint32_t width, std::uint32_t height) {
  Picture result = Picture::blank(width, height);
  checkPictureWidth(picture.width());
  const std::vector<Span> across = spansOf(picture.width(), width);
  const std::vector<double> acrossWeights = weightsOf(across);
  const std::vector<Span> down = spansOf(picture.height(), height);
  std::vector<double> row(std::size_t(width) * 3);  // one source row, shrunk across
  // The sums of the output rows `open` and `open + 1`, which the next source row may add to.
  std::vector<double> sums[2] = {std::vector<double>(row.size()), std::vector<double>(row.size())};
  std::uint32_t open = 0;
  forEachRow(picture, std::size_t(256) << 10,
             [&](std::uint32_t sourceY, const std::uint8_t* source, const std::uint8_t*) {
               const double* weight = acrossWeights.data();
               for (std::uint32_t x = 0; x < width; ++x) {
                 double blue = 0, green = 0, red = 0;
                 const Span& columns = across[x];
                 const std::uint8_t* pixel = source + 3 * std::size_t(columns.first);
                 for (const double* end = weight + columns.count; weight < end; ++weight) {
                   blue += *weight * pixel[0];
                   green += *weight * pixel[1];
                   red += *weight * pixel[2];
                   pixel += 3;
                 }
                 row[3 * x] = blue, row[3 * x + 1] = green, row[3 * x + 2] = red;
               }
               for (std::uint32_t y = open; y < height && y <= open + 1; ++y) {
                 const Span& rows = down[y];
                 if (sourceY < rows.first || sourceY - rows.first >= rows.count) continue;
                 std::vector<double>& sum = sums[y - open];
                 const double weight = rows.weight(sourceY);
                 for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += weight * row[i];
               }
               // Output rows whose last source row this was are done.
               while (open < height && std::uint64_t(sourceY) + 1 >= std::uint64_t(down[open].first) + down[open].count) {
                 std::uint8_t* out = result.row(open);
                 for (std::size_t i = 0; i < sums[0].size(); ++i) {
                   out[i] = std::uint8_t(std::clamp(std::lround(sums[0][i]), 0L, 255L));
                 }
                 std::swap(sums[0], sums[1]);
                 std::fill(sums[1].begin(), sums[1].end(), 0.0);
                 ++open;
               }
               return true;
             });
  return result;
}

Picture grown(const PictureRows& picture, std::uint32_t factor) {
  Picture result = Picture::blank(picture.width() * factor, picture.height() * factor);
  forEachRow(picture, std::size_t(256) << 10,
             [&](std::uint32_t sourceY, const std::uint8_t* source, const std::uint8_t*) {
               for (std::uint32_t k = 0; k < factor; ++k) {
                 std::uint8_t* out = result.row(sourceY * factor + k);
                 for (std::uint32_t x = 0; x < picture.width(); ++x) {
                   for (std::uint32_t j = 0; j < factor; ++j, out += 3) {
                     out[0] = source[3 * x], out[1] = source[3 * x + 1], out[2] = source[3 * x + 2];
                   }
                 }
               }
               return true;
             });
  return result;
}

}  // namespace

Picture Thumbnail(const Picture& picture, std::uint32_t size) {
  if (size == 0) throw std::invalid_argument("a thumbnail needs a size of at least 1");
  if (picture.empty()) return picture.copy();
  return Thumbnail(PictureRowsOf(picture), size);
}

Picture Thumbnail(const PictureRows& picture, std::uint32_t size) {
  if (size == 0) throw std::invalid_argument("a thumbnail needs a size of at least 1");
  if (picture.width() == 0 || picture.height() == 0) return Picture();
  const std::uint32_t longer = std::max(picture.width(), picture.height());
  if (longer <= size) return grown(picture, size / longer);
  const auto side = [&](std::uint32_t length) {
    return std::max<std::uint32_t>(1, std::uint32_t(std::lround(double(length) * size / longer)));
  };
  return shrunk(picture, side(picture.width()), side(picture.height()));
}

}  // namespace codec
