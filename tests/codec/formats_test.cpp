// The table of formats: a file's bytes told apart by each format's own test, the names
// each format answers to, and the row source opened for any input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/formats/formats.h"
#include "codec/pxg/pxg_format.h"
#include "samples/pictures.h"
#include "support/temp_folder.h"

using testing_support::TempFolder;

namespace {

std::vector<std::uint8_t> pxgBytes(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes = {std::uint8_t(width - 1), std::uint8_t((width - 1) >> 8), std::uint8_t(height - 1),
                                     std::uint8_t((height - 1) >> 8)};
  bytes.resize(codec::pxgFileLength({width, height}), 0x5A);
  return bytes;
}

TEST(Formats, EachFileIsToldByItsOwnTestAndOthersSayWhyNot) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<codec::Format> format;
    const char* reason;  // for no format
  };
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0};
  std::vector<std::uint8_t> bmpThatIsAlsoPXG = pxgBytes(17, 3);  // "BM" first, and the PXG length rule holds
  bmpThatIsAlsoPXG[0] = 'B', bmpThatIsAlsoPXG[1] = 'M';
  bmpThatIsAlsoPXG.resize(codec::pxgFileLength(codec::parsePXGHeader(bmpThatIsAlsoPXG.data())));
  std::vector<std::uint8_t> oneShort = pxgBytes(13, 7);
  oneShort.pop_back();
  std::vector<std::uint8_t> eightBit = {9, 0, 2, 0};  // 10 x 3 at 8 bits a pixel
  eightBit.resize(4 + 30 + 2);
  const Case cases[] = {
      {"PXG by its length", pxgBytes(13, 7), codec::Format::PXG, ""},
      {"BMP by its signature", {'B', 'M', 1, 2, 3}, codec::Format::BMP, ""},
      {"PNG by its signature", png, codec::Format::PNG, ""},
      {"a signature wins over the length rule", bmpThatIsAlsoPXG, codec::Format::BMP, ""},
      {"PXG one byte short", oneShort, std::nullopt, "not a BMP, PNG or PXG file"},
      {"empty", {}, std::nullopt, "not a BMP, PNG or PXG file"},
      {"a 256-colour dump", eightBit, std::nullopt,
       "not a BMP, PNG or PXG file; its size matches a GetImage dump of a 256-colour screen (10 x 3 pixels), and "
       "only 16-colour dumps are PXG files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const codec::Detection detection = codec::detectFormat(codec::FileStart::of(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(detection.format, c.format);
    EXPECT_EQ(detection.reason, c.reason);
  }
}

TEST(Formats, NamesInAnyLetterCaseAndTheListPeopleRead) {
  const std::pair<const char*, codec::Format> names[] = {{"pxg", codec::Format::PXG}, {"ICN", codec::Format::PXG},
                                                         {"Msk", codec::Format::PXG}, {"hic", codec::Format::PXG},
                                                         {"BMP", codec::Format::BMP}, {"png", codec::Format::PNG}};
  for (const auto& [name, format] : names) {
    ASSERT_NE(codec::formatNamed(name), nullptr) << name;
    EXPECT_EQ(codec::formatNamed(name)->format, format) << name;
  }
  for (const char* none : {"", "doc", "pxg.", ".pxg", "pn"}) EXPECT_EQ(codec::formatNamed(none), nullptr) << none;
  // "A, B or C" of every row's name, in the table's order, PXG's first.
  std::string listed, dotted;
  const auto all = codec::formats();
  for (std::size_t i = 0; i < all.size(); ++i) {
    listed += (i == 0 ? "" : i + 1 == all.size() ? " or " : ", ") + std::string(all[i].name);
    dotted += (i == 0 ? "." : ", .") + std::string(all[i].name);
  }
  EXPECT_EQ(codec::formatNameList().rfind("pxg, bmp", 0), 0u);
  EXPECT_EQ(codec::formatNameList(), listed);
  EXPECT_EQ(codec::formatNameList(".", ", "), dotted);
  // Lists of the formats that can: PXG keeps no other picture's indices, PNG is transparent.
  const std::string transparent = codec::formatNameList("-t ", " or ", &codec::Capabilities::writesAlpha);
  EXPECT_EQ(transparent.rfind("-t png", 0), 0u) << transparent;
  EXPECT_EQ(transparent.find("pxg"), std::string::npos) << transparent;
  const std::string keeping = codec::formatTitleList(&codec::Capabilities::keepsIndices, " and ");
  EXPECT_EQ(keeping.rfind("BMP", 0), 0u) << keeping;
  EXPECT_NE(keeping.find("PNG"), std::string::npos) << keeping;
  EXPECT_EQ(keeping.find("PXG"), std::string::npos) << keeping;
  for (const codec::FormatInfo& info : codec::formats()) {
    EXPECT_EQ(&codec::formatInfo(info.format), &info);
    EXPECT_EQ(info.names.front(), info.name);  // what -t takes is the extension written
  }
}

// Every format written from one picture and opened again through the table: the same
// pixels (the picture is one of the 16 colours, which every format keeps).
TEST(Formats, WhatEachWriterWritesItsRowSourceReadsBack) {
  TempFolder folder;
  const codec::Picture picture = samples::reduced(samples::photoLike(19, 11));
  for (const codec::FormatInfo& info : codec::formats()) {
    SCOPED_TRACE(info.name);
    if (info.canRead == nullptr) continue;  // a format only written: its own tests read it
    const std::string path = folder.file(std::string("picture.") + info.name);
    info.write(codec::PictureRowsOf(picture), path, os::ExistingFile::Keep, codec::WriteSettings{});
    EXPECT_EQ(codec::detectFormat(path).format, info.format);
    const auto rows = codec::openPictureRows(codec::InputBytes::file(path), info.format);
    EXPECT_TRUE(codec::samePixels(codec::readWhole(*rows), picture));
  }
}

}  // namespace
