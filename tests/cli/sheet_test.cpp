// A bank on one sheet and back, and masked banks put back: through the real pxgconv, on
// banks made here byte by byte (random plane bytes, padding bits and trailer words
// included, as a real buffer holds them).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cli/pxgconv_support.h"
#include "codec/png/png_format.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"

namespace {

using pxgconv_testing::pxgconv;
using testing_support::readBytes;
using testing_support::TempFolder;
using testing_support::writeBytes;

using Bytes = std::vector<std::uint8_t>;

// `count` pictures of width x height after a header ending in ^Z, with random bytes; the
// offsets of their headers.
Bytes randomBank(std::uint32_t count, std::uint32_t width, std::uint32_t height, unsigned seed,
                 std::vector<std::uint64_t>* offsets = nullptr) {
  std::mt19937 random(seed);
  Bytes bank = {'B', 'U', 'T', 'T', 'O', 'N', 'S', 26};
  for (std::uint32_t i = 0; i < count; ++i) {
    if (offsets != nullptr) offsets->push_back(bank.size());
    const std::uint32_t w = width - 1, h = height - 1;
    bank.insert(bank.end(), {std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h), std::uint8_t(h >> 8)});
    for (std::uint64_t b = 0; b < std::uint64_t(codec::RowBytes(width)) * height + 2; ++b) {
      bank.push_back(std::uint8_t(random()));
    }
  }
  return bank;
}

// Writes `picture` as a PNG, transparent where `transparent` is white (as a paint program
// saves an edited sheet).
void savePNG(const codec::Picture& picture, const codec::Picture& transparent, const std::string& path) {
  const codec::PictureRowsOf rows(picture), alpha(transparent);
  codec::WritePNGPicture(rows, path, os::ExistingFile::Replace, &alpha);
}

codec::Picture transparencyOf(const codec::PictureWithAlpha& png) {
  codec::Picture white(png.picture.width(), png.picture.height(), 0);
  for (std::uint32_t y = 0; y < white.height(); ++y) {
    for (std::uint32_t x = 0; x < white.width(); ++x) {
      if (png.alpha[std::size_t(y) * white.width() + x] < 128) white.setPixel(x, y, codec::White);
    }
  }
  return white;
}

// Twenty buttons of 81 x 21: the packing's rule gives rows of 190 pixels (the square root
// of 20 x 82 x 22), two buttons a row, ten rows, 163 x 219. Unedited, the sheet gives the
// bank back byte for byte (and the file is not touched); one pixel edited changes only
// that picture's plane bytes; a sheet of another size is refused, nothing written.
TEST(Sheets, ABankOnOneSheetAndBack) {
  TempFolder folder;
  std::vector<std::uint64_t> offsets;
  const Bytes bank = randomBank(20, 81, 21, 5, &offsets);
  writeBytes(folder.file("BUTTONS.DAT"), bank);
  const auto extracted = pxgconv(folder, {"--extract", "BUTTONS.DAT", "--sheet=sheet.png"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  EXPECT_EQ(extracted.err, "sheet.png: 20 pictures of BUTTONS.DAT on a sheet of 163 x 219\n");
  codec::PictureWithAlpha sheet = codec::ReadPNGPictureWithAlpha(codec::InputBytes::file(folder.file("sheet.png")));
  ASSERT_EQ(sheet.picture.width(), 163u);
  ASSERT_EQ(sheet.picture.height(), 219u);
  EXPECT_EQ(sheet.alpha[0], 255);              // picture 1
  EXPECT_EQ(sheet.alpha[81], 0);               // the gap after it
  EXPECT_EQ(sheet.alpha[21 * 163], 0);         // the gap below the first row
  EXPECT_EQ(sheet.alpha[22 * 163 + 82], 255);  // picture 4, at (82, 22)
  const std::vector<std::string> before = folder.entries();

  const auto unedited = pxgconv(folder, {"--replace", "BUTTONS.DAT", "--sheet=sheet.png"});
  ASSERT_EQ(unedited.exitCode, 0) << unedited.err;
  EXPECT_EQ(unedited.err, "0 of 20 pictures replaced in BUTTONS.DAT: the sheet shows them as they are; nothing written\n");
  EXPECT_EQ(readBytes(folder.file("BUTTONS.DAT")), bank);

  // Picture 7 is at (0, 66): one pixel of it painted another palette colour.
  const codec::Color old = sheet.picture.pixel(5, 66 + 3);
  sheet.picture.setPixel(5, 66 + 3, old == codec::paletteColor(14) ? codec::paletteColor(1) : codec::paletteColor(14));
  savePNG(sheet.picture, transparencyOf(sheet), folder.file("edited.png"));
  const auto edited = pxgconv(folder, {"--replace", "BUTTONS.DAT", "--sheet=edited.png"});
  ASSERT_EQ(edited.exitCode, 0) << edited.err;
  EXPECT_EQ(edited.err, "picture 7 of 20 replaced in BUTTONS.DAT\n");
  const Bytes after = readBytes(folder.file("BUTTONS.DAT"));
  ASSERT_EQ(after.size(), bank.size());
  const std::uint64_t planesFrom = offsets[6] + 4, planesTo = offsets[6] + 4 + 4 * 11 * 21;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < bank.size(); ++i) {
    if (after[i] == bank[i]) continue;
    ++changed;
    EXPECT_TRUE(i >= planesFrom && i < planesTo) << "byte " << i << " changed";
  }
  EXPECT_GE(changed, 1u);
  EXPECT_LE(changed, 4u);  // one pixel: at most one byte a plane

  // Cut by a pixel: refused with both sizes, the bank untouched.
  savePNG(codec::Picture(163, 218, 0), codec::Picture(163, 218, 0), folder.file("short.png"));
  const Bytes kept = readBytes(folder.file("BUTTONS.DAT"));
  const auto refused = pxgconv(folder, {"--replace", "BUTTONS.DAT", "--sheet=short.png"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err,
            "pxgconv: short.png: is 163 x 218 pixels, and the sheet of BUTTONS.DAT's 20 pictures is 163 x 219: "
            "nothing written\n");
  EXPECT_EQ(readBytes(folder.file("BUTTONS.DAT")), kept);
}

// Records of 2-byte lengths, and pictures found with --scan inside other bytes: the sheet
// follows the same layout, and comes back byte for byte.
TEST(Sheets, EveryLayoutOfTheFinder) {
  TempFolder folder;
  Bytes records = {'L', 'E', 'V', 26};
  for (unsigned i = 0; i < 8; ++i) {
    const Bytes picture = randomBank(1, i % 2 ? 24 : 16, 16, 60 + i);
    const Bytes record(picture.begin() + 8, picture.end());  // without the header text
    records.push_back(std::uint8_t(record.size()));
    records.push_back(std::uint8_t(record.size() >> 8));
    records.insert(records.end(), record.begin(), record.end());
  }
  writeBytes(folder.file("LEVELS.DAT"), records);
  Bytes program(3000, 0x90);
  const Bytes run = randomBank(12, 16, 16, 9);
  program.insert(program.begin() + 1000, run.begin() + 8, run.end());
  writeBytes(folder.file("GAME.EXE"), program);
  for (const auto& [file, scan] : {std::pair{"LEVELS.DAT", false}, std::pair{"GAME.EXE", true}}) {
    SCOPED_TRACE(file);
    std::vector<std::string> extract = {"--extract", file, "--sheet=s.png", "-f"};
    std::vector<std::string> replace = {"--replace", file, "--sheet=s2.png"};
    if (scan) extract.push_back("--scan"), replace.push_back("--scan");
    const auto extracted = pxgconv(folder, extract);
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    // Saved again by a paint program: every pixel the same, the file's bytes not.
    const codec::PictureWithAlpha sheet = codec::ReadPNGPictureWithAlpha(codec::InputBytes::file(folder.file("s.png")));
    savePNG(sheet.picture, transparencyOf(sheet), folder.file("s2.png"));
    const Bytes before = readBytes(folder.file(file));
    const auto replaced = pxgconv(folder, replace);
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(readBytes(folder.file(file)), before);
  }
}

// A sprite as games draw it: the mask white where the background shows, the sprite black
// there.
void sprite(std::uint32_t width, std::uint32_t height, unsigned seed, codec::Picture& picture, codec::Picture& mask) {
  std::mt19937 random(seed);
  picture = codec::Picture(width, height, 0);
  mask = codec::Picture(width, height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      if (random() % 3 == 0) {
        mask.setPixel(x, y, codec::paletteColor(15));
      } else {
        picture.setPixel(x, y, codec::paletteColor(1 + random() % 15));
      }
    }
  }
}

// A bank of `count` sprites of width x height and its bank of masks, each after `header`;
// the first sprite's mask in `firstMask` when given. With `colourUnderMask` each sprite
// has colours where its mask is white (a game's need not be black there).
void spriteBanks(const TempFolder& folder, unsigned count, std::uint32_t width, std::uint32_t height, unsigned seed,
                 const Bytes& header, Bytes& sprites, Bytes& masks, codec::Picture* firstMask = nullptr,
                 bool colourUnderMask = false) {
  sprites = header;
  masks = header;
  for (unsigned i = 0; i < count; ++i) {
    codec::Picture picture, mask;
    sprite(width, height, seed + i, picture, mask);
    for (std::uint32_t y = 0; y < height && colourUnderMask; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        if (mask.pixel(x, y) == codec::paletteColor(15)) picture.setPixel(x, y, codec::paletteColor((x + y) % 16));
      }
    }
    if (i == 0 && firstMask != nullptr) *firstMask = mask.copy();
    codec::WritePXGPicture(picture, folder.file("p.pxg"));
    codec::WritePXGPicture(mask, folder.file("m.pxg"));
    for (const auto& [bank, part] : {std::pair{&sprites, "p.pxg"}, std::pair{&masks, "m.pxg"}}) {
      const Bytes bytes = readBytes(folder.file(part));
      bank->insert(bank->end(), bytes.begin(), bytes.end());
    }
  }
}

// A bank of sprites and its bank of masks: on a sheet with alpha and back into both, and
// edited PNGs with transparency put back into both (--write-mask with --replace).
TEST(Sheets, MaskedBanksGoBackIntoBothBanks) {
  TempFolder folder;
  Bytes sprites, masks;
  spriteBanks(folder, 6, 19, 13, 70, {'S', 'P', 'R', 26}, sprites, masks);
  writeBytes(folder.file("SPRITES.DAT"), sprites);
  writeBytes(folder.file("MASKS.DAT"), masks);
  const auto extracted = pxgconv(folder, {"--extract", "SPRITES.DAT", "--mask=MASKS.DAT", "--sheet=sheet.png"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  codec::PictureWithAlpha sheet = codec::ReadPNGPictureWithAlpha(codec::InputBytes::file(folder.file("sheet.png")));
  const auto unedited = pxgconv(folder, {"--replace", "SPRITES.DAT", "--sheet=sheet.png", "--write-mask=MASKS.DAT"});
  ASSERT_EQ(unedited.exitCode, 0) << unedited.err;
  EXPECT_EQ(readBytes(folder.file("SPRITES.DAT")), sprites);
  EXPECT_EQ(readBytes(folder.file("MASKS.DAT")), masks);

  // Picture 1's top-left pixel made transparent, whatever it was: both banks change there.
  codec::Picture transparent = transparencyOf(sheet);
  const bool wasTransparent = transparent.pixel(0, 0) == codec::White;
  transparent.setPixel(0, 0, wasTransparent ? codec::Color(0) : codec::White);
  if (wasTransparent) sheet.picture.setPixel(0, 0, codec::paletteColor(12));
  savePNG(sheet.picture, transparent, folder.file("edited.png"));
  const auto edited = pxgconv(folder, {"--replace", "SPRITES.DAT", "--sheet=edited.png", "--write-mask=MASKS.DAT"});
  ASSERT_EQ(edited.exitCode, 0) << edited.err;
  EXPECT_EQ(edited.err, "picture 1 of 6 replaced in SPRITES.DAT, and their masks in MASKS.DAT\n");
  const Bytes newMasks = readBytes(folder.file("MASKS.DAT"));
  const std::size_t planes0 = 4 + 4;  // the header text, picture 1's header; plane 0's first byte
  for (unsigned plane = 0; plane < 4; ++plane) {
    EXPECT_EQ(newMasks[planes0 + plane * 3] & 0x80, wasTransparent ? 0 : 0x80) << plane;
  }
  EXPECT_TRUE(std::equal(newMasks.begin() + 300, newMasks.end(), masks.begin() + 300));  // the others kept

  // Each picture extracted with its mask and put back from its PNG: both banks as before.
  writeBytes(folder.file("SPRITES.DAT"), sprites);
  writeBytes(folder.file("MASKS.DAT"), masks);
  ASSERT_EQ(pxgconv(folder, {"--extract", "-q", "SPRITES.DAT", "--mask=MASKS.DAT", "-d", "out"}).exitCode, 0);
  const auto back = pxgconv(
      folder, {"--replace", "SPRITES.DAT", "--write-mask=MASKS.DAT", "out/SPRITES-02.png", "out/SPRITES-05.png"});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  // Unedited, they change no byte, and nothing is written.
  EXPECT_EQ(back.err,
            "0 of 6 pictures replaced in SPRITES.DAT: every picture given is as it has it, and so are their masks; "
            "nothing written\n");
  EXPECT_EQ(readBytes(folder.file("SPRITES.DAT")), sprites);
  EXPECT_EQ(readBytes(folder.file("MASKS.DAT")), masks);
}

// A RIP icon folder: icons beside their masks (in any letter case), one without a mask, a
// highlighted form; with --masks each icon with a mask is one transparent PNG, the masks
// make no PNG of their own, and a mask of another size fails its icon alone.
TEST(IconSets, EachIconWithItsMaskIsOneTransparentPNG) {
  TempFolder folder;
  codec::Picture picture, mask;
  sprite(19, 11, 1, picture, mask);
  codec::WritePXGPicture(picture, folder.file("ARROW.ICN"));
  codec::WritePXGPicture(mask, folder.file("ARROW.MSK"));
  codec::WritePXGPicture(picture, folder.file("BUBBLE.ICN"));
  codec::WritePXGPicture(picture, folder.file("BUBBLE.HIC"));
  codec::WritePXGPicture(mask, folder.file("bubble.msk"));
  codec::WritePXGPicture(picture, folder.file("STAR.ICN"));
  codec::WritePXGPicture(picture, folder.file("WIDE.ICN"));
  codec::Picture otherPicture, otherMask;
  sprite(20, 11, 2, otherPicture, otherMask);
  codec::WritePXGPicture(otherMask, folder.file("WIDE.MSK"));
  codec::WritePXGPicture(mask, folder.file("LONE.MSK"));
  const auto result = pxgconv(folder, {"-t", "png", "--masks", "-d", "out", "ARROW.ICN", "ARROW.MSK", "BUBBLE.HIC",
                                       "BUBBLE.ICN", "bubble.msk", "LONE.MSK", "STAR.ICN", "WIDE.ICN", "WIDE.MSK"});
  EXPECT_EQ(result.exitCode, 1);
  // A mask with no icon is named and counted; the failed icon is not among those with
  // their masks.
  EXPECT_EQ(result.err,
            "pxgconv: WIDE.MSK: is 20 x 11 pixels, WIDE.ICN is 19 x 11: a mask must have the picture's size\n"
            "pxgconv: LONE.MSK: no LONE.ICN beside it: the mask was not used\n"
            "4 files converted, 2 failed (3 with their masks)\n");
  const auto alone = pxgconv(folder, {"-t", "png", "--masks", "-d", "out", "LONE.MSK"});
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_EQ(alone.err, "pxgconv: LONE.MSK: no LONE.ICN beside it: the mask was not used\n0 files converted, 1 failed (0 with their masks)\n");
  const auto notGiven = pxgconv(folder, {"--extract", "--masks", "-d", "extracted", "ARROW.ICN", "bubble.msk"});
  EXPECT_EQ(notGiven.exitCode, 1);
  EXPECT_NE(notGiven.err.find("pxgconv: bubble.msk: its picture BUBBLE.ICN is not among the files given: the mask was not used\n"), std::string::npos) << notGiven.err;
  // BUBBLE.ICN and BUBBLE.HIC would both be BUBBLE.png: each keeps its extension.
  EXPECT_EQ(TempFolder::entriesOf(folder.file("out")),
            (std::vector<std::string>{"ARROW.png", "BUBBLE.HIC.png", "BUBBLE.ICN.png", "STAR.png"}));
  for (const auto& [name, masked] : {std::pair{"ARROW.png", true}, std::pair{"BUBBLE.ICN.png", true},
                                     std::pair{"BUBBLE.HIC.png", true}, std::pair{"STAR.png", false}}) {
    SCOPED_TRACE(name);
    const codec::PictureWithAlpha png =
        codec::ReadPNGPictureWithAlpha(codec::InputBytes::file(folder.file(std::string("out/") + name)));
    EXPECT_TRUE(codec::samePixels(png.picture, picture));
    for (std::uint32_t y = 0; y < 11; ++y) {
      for (std::uint32_t x = 0; x < 19; ++x) {
        const bool transparent = masked && mask.pixel(x, y) == codec::paletteColor(15);
        ASSERT_EQ(png.alpha[y * 19 + x], transparent ? 0 : 255) << x << "," << y;
      }
    }
  }
  // A bank beside its bank of masks: --extract --masks finds it too.
  Bytes sprites, masks;
  codec::Picture firstMask;
  spriteBanks(folder, 12, 19, 11, 10, {'S', 26}, sprites, masks, &firstMask);
  writeBytes(folder.file("SPRITES.DAT"), sprites);
  writeBytes(folder.file("Sprites.Msk"), masks);
  const auto extracted = pxgconv(folder, {"--extract", "--masks", "-d", "bank", "SPRITES.DAT", "Sprites.Msk"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  EXPECT_EQ(extracted.err, "12 pictures of SPRITES.DAT written, transparent where Sprites.Msk is white\n");
  const codec::PictureWithAlpha first =
      codec::ReadPNGPictureWithAlpha(codec::InputBytes::file(folder.file("bank/SPRITES-01.png")));
  for (std::uint32_t x = 0; x < 19; ++x) {
    EXPECT_EQ(first.alpha[x], firstMask.pixel(x, 0) == codec::paletteColor(15) ? 0 : 255) << x;
  }
}

}  // namespace

namespace {

// A PXG picture of every index, 16 wide: pixel (x, y) has index (x + 5 y) % 16.
Bytes everyIndex(std::uint32_t height) {
  Bytes pxg = {15, 0, std::uint8_t(height - 1), 0};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (unsigned plane = 0; plane < 4; ++plane) {
      std::uint8_t bytes[2] = {0, 0};
      for (std::uint32_t x = 0; x < 16; ++x) {
        const unsigned index = (x + 5 * y) % 16;
        if ((index >> (3 - plane)) & 1) bytes[x / 8] |= std::uint8_t(0x80 >> (x % 8));
      }
      pxg.insert(pxg.end(), bytes, bytes + 2);
    }
  }
  pxg.insert(pxg.end(), {0, 0});
  return pxg;
}

// --keep-indices: each pixel's index in the BMP (4 and 8 bits) is the PXG's, the palette
// all 16 entries in index order, and with a palette whose colours repeat (a program that
// set two registers alike) the BMP and PNG come back to the same PXG bytes: read by index.
TEST(KeepIndices, EachPixelKeepsItsIndex) {
  TempFolder folder;
  const Bytes pxg = everyIndex(7);
  writeBytes(folder.file("every.pxg"), pxg);
  const std::string codes = "--palette=ega:0,0,2,3,4,5,20,7,56,57,58,59,60,61,63,63";  // 0 = 1, 14 = 15
  for (const unsigned bits : {4u, 8u}) {
    SCOPED_TRACE(bits);
    const std::string bmp = "every" + std::to_string(bits) + ".bmp";
    const auto written =
        pxgconv(folder, {"--keep-indices", codes, "--bmp-depth=" + std::to_string(bits), "every.pxg", bmp});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const Bytes file = readBytes(folder.file(bmp));
    EXPECT_EQ(file[46], 16);  // colours used
    const std::size_t pixelsAt = 54 + 16 * 4, rowBytes = (16 * bits + 31) / 32 * 4;
    ASSERT_EQ(file.size(), pixelsAt + rowBytes * 7);
    for (std::uint32_t y = 0; y < 7; ++y) {
      const std::uint8_t* row = &file[pixelsAt + (6 - y) * rowBytes];  // bottom row first
      for (std::uint32_t x = 0; x < 16; ++x) {
        const unsigned index = bits == 8 ? row[x] : (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
        ASSERT_EQ(index, (x + 5 * y) % 16) << x << "," << y;
      }
    }
    EXPECT_EQ(file[pixelsAt - 4 * 16 + 4 * 1], 0);  // entry 1 shows black, as entry 0
    const auto back = pxgconv(folder, {codes, bmp, "back" + std::to_string(bits) + ".pxg"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(readBytes(folder.file("back" + std::to_string(bits) + ".pxg")), pxg);
  }
  const auto png = pxgconv(folder, {"--keep-indices", codes, "every.pxg", "every.png"});
  ASSERT_EQ(png.exitCode, 0) << png.err;
  const auto back = pxgconv(folder, {codes, "every.png", "backpng.pxg"});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  EXPECT_EQ(readBytes(folder.file("backpng.pxg")), pxg);
  // Without --keep-indices the two black entries are one colour, and come back as index 0.
  ASSERT_EQ(pxgconv(folder, {codes, "every.pxg", "plain.png"}).exitCode, 0);
  ASSERT_EQ(pxgconv(folder, {codes, "plain.png", "plain.pxg"}).exitCode, 0);
  EXPECT_NE(readBytes(folder.file("plain.pxg")), pxg);
  // Not for a picture that has no indices, nor into a 24-bit BMP.
  const auto refused = pxgconv(folder, {"--keep-indices", "--bmp-depth=4", "every.png", "x.bmp"});
  EXPECT_EQ(refused.err, "pxgconv: every.png: --keep-indices keeps a PXG picture's indices: this is a PNG file\n");
  const auto deep = pxgconv(folder, {"--keep-indices", "every.pxg", "x.bmp"});
  EXPECT_EQ(deep.err, "pxgconv: x.bmp: --keep-indices needs an indexed BMP: give --bmp-depth=4 or 8\n");
  EXPECT_FALSE(std::filesystem::exists(folder.file("x.bmp")));
}

}  // namespace

namespace {

struct Inode {
  std::uintmax_t links;
  std::filesystem::file_time_type written;
};
Inode inodeOf(const std::string& path) {
  return {std::filesystem::hard_link_count(path), std::filesystem::last_write_time(path)};
}

// Put back says what it changed and loses nothing in silence: the pictures whose bytes
// change are counted and named, nothing is written when none does (a palette entry moved a
// little changes no index), and a sheet that records another bank is refused.
TEST(Sheets, PutBackCountsThePicturesItChangesAndRefusesAnotherBanksSheet) {
  TempFolder folder;
  const Bytes bank = randomBank(20, 81, 21, 9);
  writeBytes(folder.file("BUTTONS.DAT"), bank);
  writeBytes(folder.file("OTHER.DAT"), bank);
  ASSERT_EQ(pxgconv(folder, {"--extract", "-q", "BUTTONS.DAT", "--sheet=sheet.png"}).exitCode, 0);
  codec::PictureWithAlpha sheet = codec::ReadPNGPictureWithAlpha(codec::InputBytes::file(folder.file("sheet.png")));

  // Dark red (170, 0, 0) saved as (180, 10, 10) by an editor: each pixel's nearest colour
  // is its own, no byte changes, and the bank is not written anew.
  codec::Picture shifted = sheet.picture.copy();
  for (std::uint32_t y = 0; y < shifted.height(); ++y) {
    for (std::uint32_t x = 0; x < shifted.width(); ++x) {
      if (shifted.pixel(x, y) == codec::paletteColor(4)) shifted.setPixel(x, y, codec::rgb(180, 10, 10));
    }
  }
  savePNG(shifted, transparencyOf(sheet), folder.file("shifted.png"));
  const Inode before = inodeOf(folder.file("BUTTONS.DAT"));
  const auto same = pxgconv(folder, {"--replace", "BUTTONS.DAT", "--sheet=shifted.png"});
  EXPECT_EQ(same.exitCode, 0);
  EXPECT_NE(same.err.find("0 of 20 pictures replaced in BUTTONS.DAT: the sheet shows them as they are; nothing "
                          "written\n"),
            std::string::npos)
      << same.err;
  EXPECT_EQ(readBytes(folder.file("BUTTONS.DAT")), bank);
  EXPECT_EQ(inodeOf(folder.file("BUTTONS.DAT")).written, before.written);

  // Pictures 2, 5 and 9 edited (at (82, 0), (0, 44), (0, 88)): those three, named.
  for (const auto& [x, y] : {std::pair{82u, 0u}, std::pair{0u, 44u}, std::pair{0u, 88u}}) {
    const codec::Color old = sheet.picture.pixel(x + 3, y + 2);
    sheet.picture.setPixel(x + 3, y + 2, old == codec::paletteColor(14) ? codec::paletteColor(1) : codec::paletteColor(14));
  }
  savePNG(sheet.picture, transparencyOf(sheet), folder.file("edited.png"));
  const auto edited = pxgconv(folder, {"--replace", "BUTTONS.DAT", "--sheet=edited.png"});
  EXPECT_EQ(edited.exitCode, 0) << edited.err;
  EXPECT_EQ(edited.err, "3 of 20 pictures replaced in BUTTONS.DAT (2, 5, 9)\n");

  // Another bank of the same layout, the sheet as pxgconv wrote it (the name it records):
  // refused with both names, unless asked.
  writeBytes(folder.file("OTHER.DAT"), readBytes(folder.file("BUTTONS.DAT")));
  const auto other = pxgconv(folder, {"--replace", "OTHER.DAT", "--sheet=sheet.png"});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_EQ(other.err,
            "pxgconv: sheet.png: was taken from BUTTONS.DAT, not from OTHER.DAT: give --other-bank to put it back "
            "into OTHER.DAT all the same; nothing written\n");
  EXPECT_EQ(pxgconv(folder, {"-q", "--replace", "OTHER.DAT", "--other-bank", "--sheet=sheet.png"}).exitCode, 0);
  EXPECT_EQ(readBytes(folder.file("OTHER.DAT")), bank);
  // And a picture put back into the other bank of a pair: refused the same way.
  ASSERT_EQ(pxgconv(folder, {"--extract", "-q", "-d", "out", "BUTTONS.DAT"}).exitCode, 0);
  const auto swapped = pxgconv(folder, {"--replace", "OTHER.DAT", "out/BUTTONS-04.png"});
  EXPECT_EQ(swapped.exitCode, 1);
  EXPECT_NE(swapped.err.find("out/BUTTONS-04.png: was taken from BUTTONS.DAT, not from OTHER.DAT"), std::string::npos)
      << swapped.err;
}

// Sprites with colour under their masks' white (a game's need not be black there), on a
// sheet with alpha: an editor that blackens, or fills with any colour, the transparent
// pixels changes nothing and is not told of wrong colours; a sheet flattened or saved
// without alpha would make every mask solid, and is refused.
TEST(Sheets, MaskedPutBackKeepsColourUnderTheMaskAndRefusesASheetWithoutTransparency) {
  TempFolder folder;
  Bytes sprites, masks;
  spriteBanks(folder, 6, 19, 13, 40, {'S', 26}, sprites, masks, nullptr, true);
  writeBytes(folder.file("SPRITES.DAT"), sprites);
  writeBytes(folder.file("MASKS.DAT"), masks);
  ASSERT_EQ(pxgconv(folder, {"--extract", "-q", "SPRITES.DAT", "--mask=MASKS.DAT", "--sheet=sheet.png"}).exitCode, 0);
  const codec::PictureWithAlpha sheet =
      codec::ReadPNGPictureWithAlpha(codec::InputBytes::file(folder.file("sheet.png")));
  for (const codec::Color hidden : {codec::rgb(0, 0, 0), codec::rgb(37, 99, 201)}) {
    codec::Picture filled = sheet.picture.copy();
    for (std::uint32_t y = 0; y < filled.height(); ++y) {
      for (std::uint32_t x = 0; x < filled.width(); ++x) {
        if (sheet.alpha[std::size_t(y) * filled.width() + x] < 128) filled.setPixel(x, y, hidden);
      }
    }
    savePNG(filled, transparencyOf(sheet), folder.file("saved.png"));
    const auto back = pxgconv(folder, {"--replace", "SPRITES.DAT", "--sheet=saved.png", "--write-mask=MASKS.DAT"});
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(back.err,
              "0 of 6 pictures replaced in SPRITES.DAT: the sheet shows them as they are, and so are their masks; "
              "nothing written\n");
    EXPECT_EQ(readBytes(folder.file("SPRITES.DAT")), sprites);
    EXPECT_EQ(readBytes(folder.file("MASKS.DAT")), masks);
  }
  codec::WritePNGPicture(sheet.picture, folder.file("flat.png"));  // no alpha
  const auto flat = pxgconv(folder, {"--replace", "SPRITES.DAT", "--sheet=flat.png", "--write-mask=MASKS.DAT"});
  EXPECT_EQ(flat.exitCode, 1);
  EXPECT_EQ(flat.err,
            "pxgconv: flat.png: has no transparent pixel, and --write-mask takes the masks from the transparency: "
            "every mask would be solid (a picture saved without its alpha, or flattened?): nothing written\n");
  EXPECT_EQ(readBytes(folder.file("SPRITES.DAT")), sprites);
  EXPECT_EQ(readBytes(folder.file("MASKS.DAT")), masks);
}

}  // namespace
