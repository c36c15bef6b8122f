// Readers handed bytes other than a whole file: a picture inside a larger file (after a
// header, before other data), and bytes in memory. Each must give the picture its own
// file gives, and never read outside its window.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codec/bmp/bmp_format.h"
#include "codec/errors.h"
#include "codec/input_bytes.h"
#include "codec/png/png_format.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "codec/thumbnail.h"
#include "os/errors.h"
#include "samples/pictures.h"
#include "support/temp_folder.h"

namespace {

using testing_support::readBytes;
using testing_support::TempFolder;
using testing_support::writeBytes;

// `inner` between `before` and `after` bytes of other data, as a game's data file holds it.
std::vector<std::uint8_t> inside(const std::vector<std::uint8_t>& inner, std::size_t before, std::size_t after) {
  std::vector<std::uint8_t> bytes(before, 0x1A);
  bytes.insert(bytes.end(), inner.begin(), inner.end());
  bytes.insert(bytes.end(), after, 0xEE);
  return bytes;
}

struct Format {
  const char* name;
  void (*write)(const codec::Picture&, const std::string&);
  codec::Picture (*read)(codec::InputBytes);
};

const Format kFormats[] = {
    {"pxg", [](const codec::Picture& p, const std::string& f) { codec::WritePXGPicture(p, f); },
     [](codec::InputBytes b) { return codec::ReadPXGPicture(std::move(b)); }},
    {"bmp", [](const codec::Picture& p, const std::string& f) { codec::WriteBMPPicture(p, f); },
     [](codec::InputBytes b) { return codec::ReadBMPPicture(std::move(b)); }},
    {"png", [](const codec::Picture& p, const std::string& f) { codec::WritePNGPicture(p, f); },
     [](codec::InputBytes b) { return codec::ReadPNGPicture(std::move(b)); }},
};

TEST(InputBytes, EveryReaderReadsAPictureInsideALargerFileAndInMemory) {
  TempFolder folder;
  const codec::Picture picture = samples::reduced(samples::photoLike(37, 23));
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const std::string own = folder.file(std::string("own.") + format.name);
    format.write(picture, own);
    const std::vector<std::uint8_t> bytes = readBytes(own);
    const codec::Picture whole = format.read(codec::InputBytes::file(own));
    EXPECT_TRUE(codec::samePixels(whole, picture));

    writeBytes(folder.file("bank.dat"), inside(bytes, 134, 77));
    EXPECT_TRUE(
        codec::samePixels(format.read(codec::InputBytes::part(folder.file("bank.dat"), 134, bytes.size())), whole));
    EXPECT_TRUE(codec::samePixels(format.read(codec::InputBytes::memory(std::span(bytes))), whole));
  }
}

// A window cut short of its picture fails as a short file does, though the file goes on:
// the PXG reader reads past the end ("Read beyond end of file"); the BMP and PNG readers
// see the length first and call the file bad.
TEST(InputBytes, AReadPastTheWindowIsReadBeyondEndOfFileWhateverFollows) {
  TempFolder folder;
  const codec::Picture picture = samples::reduced(samples::photoLike(20, 9));
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const std::string own = folder.file(std::string("own.") + format.name);
    format.write(picture, own);
    const std::vector<std::uint8_t> bytes = readBytes(own);
    writeBytes(folder.file("bank.dat"), inside(bytes, 40, 4096));
    try {
      format.read(codec::InputBytes::part(folder.file("bank.dat"), 40, bytes.size() - 20));
      ADD_FAILURE() << "read";
    } catch (const os::EInOutError& error) {
      EXPECT_STREQ(format.name, "pxg");
      EXPECT_EQ(error.ErrorCode, os::io_error::ReadBeyondEnd);
      EXPECT_EQ(error.FileName, folder.file("bank.dat"));
    } catch (const codec::ImageError& error) {
      EXPECT_STRNE(format.name, "pxg");
      EXPECT_EQ(error.kind(), codec::ImageErrorKind::Bad) << error.what();
    }
  }
}

TEST(InputBytes, APartPastTheFilesEndIsRefusedAtOnce) {
  TempFolder folder;
  writeBytes(folder.file("short.dat"), std::vector<std::uint8_t>(100, 7));
  for (const auto& [offset, length] : {std::pair<std::uint64_t, std::uint64_t>{0, 101}, {100, 1}, {101, 0}, {60, 41}}) {
    try {
      codec::InputBytes::part(folder.file("short.dat"), offset, length);
      ADD_FAILURE() << offset << " + " << length;
    } catch (const os::EInOutError& error) {
      EXPECT_EQ(error.ErrorCode, os::io_error::ReadBeyondEnd) << offset << " + " << length;
    }
  }
  EXPECT_EQ(codec::InputBytes::part(folder.file("short.dat"), 100, 0).length(), 0u);
  const std::vector<std::uint8_t> none;
  EXPECT_THROW(codec::InputBytes::memory(std::span(none)).readAt(0, nullptr, 1), os::EInOutError);
}

// A non-interlaced PNG streams: its rows come once, from the top, and the thumbnail filter
// takes them as they come, giving the thumbnail of the whole picture.
TEST(PNGRows, ComeOnceInOrderAndStreamIntoTheSameThumbnail) {
  TempFolder folder;
  const codec::Picture picture = samples::photoLike(300, 170);
  codec::WritePNGPicture(picture, folder.file("p.png"));
  {
    const codec::PNGFile file(codec::InputBytes::file(folder.file("p.png")));
    EXPECT_TRUE(file.readOnceInOrder());
    codec::RowBuffer buffer;
    file.rows(0, 3, buffer);
    EXPECT_THROW(file.rows(0, 1, buffer), std::logic_error);
    EXPECT_THROW(file.rows(5, 1, buffer), std::logic_error);
    const codec::RowSpan span = file.rows(3, 2, buffer);
    EXPECT_TRUE(std::equal(span.row(1), span.row(1) + 3 * 300, picture.row(4)));
  }
  for (const std::uint32_t size : {1u, 64u, 128u, 299u, 600u}) {
    const codec::PNGFile file(codec::InputBytes::file(folder.file("p.png")));
    EXPECT_TRUE(codec::samePixels(codec::Thumbnail(file, size), codec::Thumbnail(picture, size))) << size;
  }
}

}  // namespace
