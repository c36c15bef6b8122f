// Banks of GetImage pictures as DOS programs wrote them (a loop of GetImage and BlockWrite
// after a header), made here byte by byte, listed, extracted, put back and joined by the
// real pxgconv.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/pxgconv_support.h"
#include "codec/png/png_format.h"
#include "codec/pxg/pxg_format.h"

namespace {

using pxgconv_testing::pxgconv;
using testing_support::readBytes;
using testing_support::TempFolder;
using testing_support::writeBytes;

using Bytes = std::vector<std::uint8_t>;

struct PictureShape {
  std::uint32_t width, height;
  std::uint16_t trailer;  // whatever the program's buffer held after the planes
};

// A bank: `leading` bytes, the pictures (random plane bytes, padding bits included, as a
// real buffer holds them), `trailing` bytes; and where each picture starts.
struct Bank {
  Bytes bytes;
  std::vector<std::uint64_t> offsets;
};

Bank makeBank(const Bytes& leading, const std::vector<PictureShape>& pictures, const Bytes& trailing, unsigned seed) {
  std::mt19937 random(seed);
  Bank bank{leading, {}};
  for (const PictureShape& picture : pictures) {
    bank.offsets.push_back(bank.bytes.size());
    const std::uint32_t w = picture.width - 1, h = picture.height - 1;
    bank.bytes.insert(bank.bytes.end(), {std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h), std::uint8_t(h >> 8)});
    for (std::uint64_t i = 0; i < std::uint64_t(codec::RowBytes(picture.width)) * picture.height; ++i) {
      bank.bytes.push_back(std::uint8_t(random()));
    }
    bank.bytes.push_back(std::uint8_t(picture.trailer));
    bank.bytes.push_back(std::uint8_t(picture.trailer >> 8));
  }
  bank.bytes.insert(bank.bytes.end(), trailing.begin(), trailing.end());
  return bank;
}

Bytes text(const std::string& characters) { return Bytes(characters.begin(), characters.end()); }

// The picture lines of --list (number, offset, WIDTHxHEIGHT, length, in aligned columns),
// each with its fields one space apart.
std::vector<std::string> pictureLines(const std::string& listing) {
  std::vector<std::string> lines;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    std::istringstream fields(line);
    std::string joined;
    for (std::string field; fields >> field;) joined += (joined.empty() ? "" : " ") + field;
    lines.push_back(joined);
  }
  return lines;
}

std::vector<std::string> expectedLines(const Bank& bank, const std::vector<PictureShape>& pictures) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    lines.push_back(std::to_string(i + 1) + " " + std::to_string(bank.offsets[i]) + " " +
                    std::to_string(pictures[i].width) + "x" + std::to_string(pictures[i].height) + " " +
                    std::to_string(6 + std::uint64_t(codec::RowBytes(pictures[i].width)) * pictures[i].height));
  }
  return lines;
}

struct BankCase {
  const char* name;
  Bytes leading;
  std::vector<PictureShape> pictures;
  Bytes trailing;
  std::vector<std::string> locate;  // --offset / --count where the search cannot know
};

std::vector<BankCase> bankCases() {
  // Five sizes, one of them a pixel wide, each used four times.
  std::vector<PictureShape> twenty;
  const std::uint32_t widths[] = {1, 8, 9, 640, 81};
  for (unsigned i = 0; i < 20; ++i) twenty.push_back({widths[i % 5], 2 + (i % 5) * 5, std::uint16_t(i * 4099)});
  return {
      {"OnePicture", {}, {{37, 23, 0}}, {}, {}},
      {"ThreeAfterACtrlZHeader",
       text("BUTTONS.DAT for GAME 1.0\r\n\x1a"),
       {{81, 21, 0}, {81, 21, 0}, {9, 5, 0xBEEF}},
       {},
       {}},
      {"TwentyOfMixedWidths", text("Sprites\r\n\x1a"), twenty, {}, {}},
      // One picture after a header is as likely chance as a picture: --offset says so.
      {"BytesBetweenTheHeaderAndThePictures",
       text("TITLE\x1a\xff\xfe\xfd\xfc\xfb"),
       {{631, 31, 7}},
       {},
       {"--offset=11"}},
      {"TrailingBytes",
       text("HDR\x1a"),
       {{16, 16, 1}, {16, 16, 2}, {16, 16, 3}},
       text("TAIL data\r\n"),
       {"--offset=4", "--count=3"}},
      // Zeros up to a round offset before the pictures and up to a block after them.
      {"ZeroPaddingBeforeAndAfter",
       [] {
         Bytes header = text("LEVEL 3 tiles\r\n\x1a");
         header.resize(128, 0);
         return header;
       }(),
       {{32, 20, 0}, {32, 20, 0}, {32, 20, 0}, {48, 9, 0}},
       Bytes(128 - (4 * 6 + 3 * 4 * 4 * 20 + 4 * 6 * 9) % 128, 0),
       {}},
  };
}

class BankTest : public ::testing::TestWithParam<BankCase> {};

TEST_P(BankTest, ListedExtractedAndPutBackByteForByte) {
  const BankCase& c = GetParam();
  TempFolder folder;
  const Bank bank = makeBank(c.leading, c.pictures, c.trailing, 11);
  writeBytes(folder.file("GAME.DAT"), bank.bytes);
  auto withLocation = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin() + 1, c.locate.begin(), c.locate.end());
    return arguments;
  };

  const auto listed = pxgconv(folder, withLocation({"--list", "GAME.DAT"}));
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(pictureLines(listed.out), expectedLines(bank, c.pictures)) << listed.out;
  EXPECT_NE(listed.out.find(c.leading.empty() ? "leading bytes: none" : "leading bytes: 0-"), std::string::npos);
  EXPECT_NE(listed.out.find(c.trailing.empty() ? "trailing bytes: none" : "trailing bytes: "), std::string::npos);

  // Every picture extracted, as PNG and as PXG, and put back unedited: the same bytes.
  for (const char* format : {"png", "pxg"}) {
    SCOPED_TRACE(format);
    const std::string out = std::string("out-") + format;
    std::filesystem::create_directory(folder.file(out));
    const auto extracted = pxgconv(folder, withLocation({"--extract", "GAME.DAT", "-q", "-t", format, "-d", out}));
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    std::vector<std::string> names = TempFolder::entriesOf(folder.file(out));
    ASSERT_EQ(names.size(), c.pictures.size());
    EXPECT_EQ(names.front(), std::string("GAME-01.") + format);
    std::vector<std::string> replace = withLocation({"--replace", "GAME.DAT"});
    for (const std::string& name : names) replace.push_back(out + "/" + name);
    const auto replaced = pxgconv(folder, replace);
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(readBytes(folder.file("GAME.DAT")), bank.bytes);
  }

  // One picture edited: only its plane bytes change, its trailer stays.
  const std::size_t edited = c.pictures.size() / 2;
  const std::string name = "out-png/" + TempFolder::entriesOf(folder.file("out-png"))[edited];
  codec::Picture picture = codec::ReadPNGPicture(folder.file(name));
  const codec::Color was = picture.pixel(0, 0);
  picture.setPixel(0, 0, was == codec::paletteColor(15) ? codec::paletteColor(1) : codec::paletteColor(15));
  codec::WritePNGPicture(picture, folder.file(name));
  const auto replaced = pxgconv(folder, withLocation({"--replace", "GAME.DAT", name}));
  ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
  const Bytes now = readBytes(folder.file("GAME.DAT"));
  ASSERT_EQ(now.size(), bank.bytes.size());
  const std::uint64_t planesFrom = bank.offsets[edited] + 4;
  const std::uint64_t planesTo =
      planesFrom + std::uint64_t(codec::RowBytes(c.pictures[edited].width)) * c.pictures[edited].height;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i] == bank.bytes[i]) continue;
    ++changed;
    EXPECT_TRUE(i >= planesFrom && i < planesTo) << "byte " << i << " changed";
  }
  EXPECT_GE(changed, 1u);
  EXPECT_LE(changed, 4u);  // pixel (0, 0) is the top bit of the first byte of each plane
}

INSTANTIATE_TEST_SUITE_P(Banks, BankTest, ::testing::ValuesIn(bankCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes inside the last picture that happen to read as a small picture reaching the end
// are chance, not another explanation: the bank is found and nothing else is named.
TEST(Banks, AChanceChainToTheEndIsNoAlternative) {
  TempFolder folder;
  Bank bank = makeBank(text("HDR\x1a"), {{64, 8, 0}, {64, 8, 0}}, {}, 3);
  const std::uint64_t chance = bank.bytes.size() - 14;
  const std::uint8_t twoByTwo[] = {1, 0, 1, 0};  // a 2 x 2 picture of 14 bytes
  std::copy(std::begin(twoByTwo), std::end(twoByTwo), bank.bytes.begin() + std::ptrdiff_t(chance));
  writeBytes(folder.file("GAME.DAT"), bank.bytes);
  const auto listed = pxgconv(folder, {"--list", "GAME.DAT"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(pictureLines(listed.out), expectedLines(bank, {{64, 8, 0}, {64, 8, 0}}));
  EXPECT_EQ(listed.out.find("other"), std::string::npos) << listed.out;
}

TEST(Banks, JoinWritesThePicturesBackToBackAfterTheHeader) {
  TempFolder folder;
  codec::WritePNGPicture(samples::reduced(samples::photoLike(9, 4)), folder.file("a.png"));
  codec::WritePXGPicture(samples::photoLike(640, 3), folder.file("b.pxg"));
  writeBytes(folder.file("header.bin"), text("NEW BANK\r\n\x1a"));
  const auto joined = pxgconv(folder, {"--join", "NEW.DAT", "--header=header.bin", "a.png", "b.pxg"});
  ASSERT_EQ(joined.exitCode, 0) << joined.err;
  codec::WritePXGPicture(samples::reduced(samples::photoLike(9, 4)), folder.file("a.pxg"));
  Bytes expected = text("NEW BANK\r\n\x1a");
  for (const char* part : {"a.pxg", "b.pxg"}) {
    const Bytes bytes = readBytes(folder.file(part));
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(readBytes(folder.file("NEW.DAT")), expected);
  const auto again = pxgconv(folder, {"--join", "NEW.DAT", "a.png"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, "pxgconv: NEW.DAT: already exists (use -f to replace it)\n");
}

// -d makes its folder, every missing folder on the way too; a folder that refuses the
// pictures (a full disk) stops the extraction at the first with one message.
TEST(Banks, ExtractionMakesItsFolderAndStopsAtTheFirstRefusal) {
  TempFolder folder;
  std::vector<PictureShape> shapes(40, PictureShape{64, 64, 0});
  const Bank bank = makeBank(text("HDR\x1a"), shapes, {}, 9);
  writeBytes(folder.file("GAME.DAT"), bank.bytes);
  const auto made = pxgconv(folder, {"--extract", "-t", "pxg", "GAME.DAT", "-d", "out/sprites"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(TempFolder::entriesOf(folder.file("out/sprites")).size(), 40u);

#ifndef _WIN32  // a folder's permissions bind every user but root
  if (::geteuid() != 0) {
    std::filesystem::create_directory(folder.file("locked"));
    std::filesystem::permissions(folder.file("locked"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto refused = pxgconv(folder, {"--extract", "-t", "pxg", "GAME.DAT", "-d", "locked"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "pxgconv: locked/GAME-01.pxg: File access denied (the extraction stopped: 0 of 40 pictures written)\n");
    std::filesystem::permissions(folder.file("locked"), std::filesystem::perms::owner_all);
  }
#endif
  testing_support::SmallFilesystem disk(16 * 1024);
  if (!disk.available()) GTEST_SKIP() << "only root can mount a small filesystem to fill";
  const auto full = pxgconv(folder, {"--extract", "-t", "pxg", "GAME.DAT", "-d", disk.file("")});
  EXPECT_EQ(full.exitCode, 1);
  // Each picture is 2,054 bytes: a few fit, then one message.
  EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 1) << full.err;
  EXPECT_NE(full.err.find(": Disk full (the extraction stopped: "), std::string::npos) << full.err;
  EXPECT_NE(full.err.find(" of 40 pictures written)"), std::string::npos) << full.err;
}

// Each refusal says what is wrong and leaves the folder as it was.
TEST(Banks, RefusalsNameTheirReasonAndWriteNothing) {
  TempFolder folder;
  const Bank bank = makeBank(text("HDR\x1a"), {{16, 16, 0}, {16, 16, 0}, {16, 16, 0}, {8, 2, 0}}, {}, 5);
  writeBytes(folder.file("GAME.DAT"), bank.bytes);
  writeBytes(folder.file("TAIL.DAT"), makeBank(text("X"), {{16, 16, 0}}, text("tail"), 6).bytes);
  // The last picture 1 byte short, as a transfer that lost a byte leaves it.
  writeBytes(folder.file("SHORT.DAT"), std::vector<std::uint8_t>(bank.bytes.begin(), bank.bytes.end() - 1));
  // More than the search looks at, and no chain from anywhere in it.
  writeBytes(folder.file("NOISE.DAT"), std::vector<std::uint8_t>(70000, 0xFF));
  codec::WritePNGPicture(samples::reduced(samples::photoLike(16, 16)), folder.file("p-02.png"));
  codec::WritePNGPicture(samples::reduced(samples::photoLike(16, 16)), folder.file("q-02.png"));
  codec::WritePNGPicture(samples::reduced(samples::photoLike(16, 15)), folder.file("small-01.png"));
  codec::WritePNGPicture(samples::reduced(samples::photoLike(16, 16)), folder.file("p-09.png"));
  codec::WritePNGPicture(samples::reduced(samples::photoLike(16, 16)), folder.file("plain.png"));
  const std::vector<std::string> before = folder.entries();
  // What the bytes at offset 2 declare ("\x1a" and the first picture's width field).
  const std::uint32_t w2 = std::uint32_t(bank.bytes[2] | bank.bytes[3] << 8) + 1;
  const std::uint32_t h2 = std::uint32_t(bank.bytes[4] | bank.bytes[5] << 8) + 1;
  const std::string offsetTwo = std::to_string(w2) + " x " + std::to_string(h2) + " pixels, " +
                                std::to_string(6 + std::uint64_t(codec::RowBytes(w2)) * h2) + " bytes, and " +
                                std::to_string(bank.bytes.size() - 2) + " are left";
  struct Refusal {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Refusal refusals[] = {
      {{"--list", "TAIL.DAT"}, "pxgconv: TAIL.DAT: no GetImage picture found in TAIL.DAT\n"},
      {{"--list", "NOISE.DAT"}, "pxgconv: NOISE.DAT: no GetImage picture found in NOISE.DAT\n"},
      {{"--extract", "--offset=4", "SHORT.DAT"},
       "pxgconv: SHORT.DAT: picture 4 at offset 4 of SHORT.DAT, at offset " + std::to_string(bank.bytes.size() - 14) +
           ", is 8 x 2 (14 bytes), but 13 bytes are left: it is short by 1 byte, or the bytes from there are not a "
           "picture (give --count=3 to keep them as trailing bytes)\n"},
      {{"--list", "--offset=2", "GAME.DAT"},
       "pxgconv: GAME.DAT: no GetImage picture starts at offset 2 of GAME.DAT: the header there says " + offsetTwo +
           "\n"},
      {{"--list", "--offset=4", "--count=5", "GAME.DAT"},
       "pxgconv: GAME.DAT: only 4 of 5 pictures fit at offset 4 of GAME.DAT: the chain stops at offset " +
           std::to_string(bank.bytes.size()) + "\n"},
      {{"--replace", "GAME.DAT", "p-09.png"}, "pxgconv: p-09.png: replaces picture 9, but GAME.DAT holds 4 pictures\n"},
      {{"--replace", "GAME.DAT", "p-02.png", "q-02.png"},
       "pxgconv: q-02.png: replaces picture 2, as p-02.png does: give each picture once\n"},
      {{"--replace", "GAME.DAT", "small-01.png"},
       "pxgconv: small-01.png: is 16 x 15 pixels, picture 1 of GAME.DAT is 16 x 16: a replacement must have its "
       "size\n"},
      {{"--replace", "GAME.DAT", "plain.png"},
       "pxgconv: plain.png: its name does not say which picture it replaces: end it in -NN (as --extract names "
       "pictures) or give --at=N\n"},
      {{"--replace", "--at=4", "GAME.DAT", "plain.png"},
       "pxgconv: plain.png: is 16 x 16 pixels, picture 4 of GAME.DAT is 8 x 2: a replacement must have its size\n"},
  };
  for (const Refusal& refusal : refusals) {
    const auto result = pxgconv(folder, refusal.arguments);
    EXPECT_EQ(result.exitCode, 1) << refusal.message;
    EXPECT_EQ(result.err, refusal.message);
    EXPECT_EQ(readBytes(folder.file("GAME.DAT")), bank.bytes) << refusal.message;
    EXPECT_EQ(folder.entries(), before) << refusal.message;
  }
}

}  // namespace

namespace {

// Zeros, and bytes that repeat with the period of a picture, chain from every start: ten
// zero bytes are padding, not a picture, so zeros hold none; pictures of one size whose
// pixels differ are a bank however many there are (read in one pass over the bytes).
TEST(Banks, EndlessChainsAreReadOnceAndZerosHoldNoPicture) {
  TempFolder folder;
  writeBytes(folder.file("ZEROS.DAT"), Bytes(3'000'000, 0));
  const auto zeros = pxgconv(folder, {"--list", "ZEROS.DAT"});
  EXPECT_EQ(zeros.exitCode, 1);
  EXPECT_EQ(zeros.err, "pxgconv: ZEROS.DAT: no GetImage picture found in ZEROS.DAT\n");
  // 16 x 16 pictures, 70,000 of them (9.4 MB), each with other pixels in its first row.
  const std::uint32_t count = 70'000;
  Bytes pattern;
  pattern.reserve(std::size_t(count) * 134);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t header[4] = {15, 0, 15, 0};
    pattern.insert(pattern.end(), std::begin(header), std::end(header));
    for (unsigned b = 0; b < 128; ++b) pattern.push_back(b < 3 ? std::uint8_t(i >> (8 * b)) : std::uint8_t(b * 37));
    pattern.insert(pattern.end(), {0, 0});
  }
  writeBytes(folder.file("MANY.DAT"), pattern);
  const auto many = pxgconv(folder, {"--list", "MANY.DAT"});
  ASSERT_EQ(many.exitCode, 0) << many.err;
  EXPECT_EQ(many.out.rfind("MANY.DAT: 70000 pictures from offset 0 (pictures back to back to the end, of 1 size: ", 0),
            0u)
      << many.out.substr(0, 300);
  EXPECT_NE(many.out.find("\n70000 "), std::string::npos);
}

}  // namespace

namespace {

// A sprite as games draw it: the AND mask white (index 15) where the background shows,
// black where the sprite is; the sprite black (index 0) where transparent.
struct Sprite {
  codec::Picture picture, mask;
};

Sprite makeSprite(std::uint32_t width, std::uint32_t height, bool colourUnderTheMask) {
  Sprite sprite{codec::Picture(width, height, codec::paletteColor(0)),
                codec::Picture(width, height, codec::paletteColor(0))};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool transparent = (x + 2 * y) % 5 == 0 || x == 0;
      if (transparent) sprite.mask.setPixel(x, y, codec::paletteColor(15));
      if (!transparent || colourUnderTheMask) sprite.picture.setPixel(x, y, codec::paletteColor(1 + (x * 3 + y) % 15));
    }
  }
  return sprite;
}

TEST(Masks, ASpriteAndItsMaskMakeATransparentPNGAndComeBackByteForByte) {
  TempFolder folder;
  const Sprite sprite = makeSprite(19, 11, false);
  codec::WritePXGPicture(sprite.picture, folder.file("ARROW.ICN"));
  codec::WritePXGPicture(sprite.mask, folder.file("ARROW.MSK"));
  const auto toPNG = pxgconv(folder, {"--mask=ARROW.MSK", "ARROW.ICN", "arrow.png"});
  ASSERT_EQ(toPNG.exitCode, 0) << toPNG.err;
  const codec::PictureWithAlpha png = codec::ReadPNGPictureWithAlpha(codec::InputBytes::file(folder.file("arrow.png")));
  for (std::uint32_t y = 0; y < 11; ++y) {
    for (std::uint32_t x = 0; x < 19; ++x) {
      const bool transparent = sprite.mask.pixel(x, y) == codec::paletteColor(15);
      ASSERT_EQ(png.alpha[y * 19 + x], transparent ? 0 : 255) << x << "," << y;
      ASSERT_EQ(png.picture.pixel(x, y), sprite.picture.pixel(x, y)) << x << "," << y;
    }
  }
  // A mask that cannot be made (a folder has its name): neither file is written.
  std::filesystem::create_directory(folder.file("BACK.MSK"));
  const auto failed = pxgconv(folder, {"-f", "--write-mask=BACK.MSK", "arrow.png", "BACK.ICN"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err, "pxgconv: BACK.MSK: File access denied\n");
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"ARROW.ICN", "ARROW.MSK", "BACK.MSK", "arrow.png"}));
  std::filesystem::remove(folder.file("BACK.MSK"));
  // A mask in a missing folder: the folder is named, once, before anything is written.
  const auto missing = pxgconv(folder, {"--write-mask=missing/BACK.MSK", "arrow.png", "BACK.ICN"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "pxgconv: missing: no such folder\n");
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"ARROW.ICN", "ARROW.MSK", "arrow.png"}));
  const auto back = pxgconv(folder, {"--write-mask=BACK.MSK", "arrow.png", "BACK.ICN"});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  EXPECT_EQ(readBytes(folder.file("BACK.ICN")), readBytes(folder.file("ARROW.ICN")));
  EXPECT_EQ(readBytes(folder.file("BACK.MSK")), readBytes(folder.file("ARROW.MSK")));
}

// The colour under a transparent pixel is kept, in a palette PNG and in a truecolour one.
TEST(Masks, TheColourUnderATransparentPixelIsKept) {
  TempFolder folder;
  const Sprite indexed = makeSprite(13, 7, true);
  codec::WritePXGPicture(indexed.picture, folder.file("A.ICN"));
  codec::WritePXGPicture(indexed.mask, folder.file("A.MSK"));
  const codec::Picture photo = samples::photoLike(40, 30);  // more than 256 colours
  codec::WriteBMPPicture(photo, folder.file("photo.bmp"));
  const Sprite large = makeSprite(40, 30, true);
  codec::WritePXGPicture(large.mask, folder.file("P.MSK"));
  for (const auto& [input, mask, expected, maskPicture] :
       {std::tuple{"A.ICN", "A.MSK", &indexed.picture, &indexed.mask},
        std::tuple{"photo.bmp", "P.MSK", &photo, &large.mask}}) {
    SCOPED_TRACE(input);
    const auto result = pxgconv(folder, {"-f", std::string("--mask=") + mask, input, "out.png"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const codec::PictureWithAlpha png = codec::ReadPNGPictureWithAlpha(codec::InputBytes::file(folder.file("out.png")));
    EXPECT_TRUE(codec::samePixels(png.picture, *expected));
    for (std::uint32_t y = 0; y < expected->height(); ++y) {
      for (std::uint32_t x = 0; x < expected->width(); ++x) {
        ASSERT_EQ(png.alpha[y * expected->width() + x], maskPicture->pixel(x, y) == codec::paletteColor(15) ? 0 : 255);
      }
    }
  }
}

TEST(Masks, ABankOfSpritesIsExtractedWithItsBankOfMasks) {
  TempFolder folder;
  const Sprite a = makeSprite(16, 16, false), b = makeSprite(9, 5, false);
  for (const auto& [name, first, second] :
       {std::tuple{"SPRITES", &a.picture, &b.picture}, std::tuple{"MASKS", &a.mask, &b.mask}}) {
    codec::WritePXGPicture(*first, folder.file("1.pxg"));
    codec::WritePXGPicture(*second, folder.file("2.pxg"));
    Bytes bank = text("BANK\x1a");
    for (const char* part : {"1.pxg", "2.pxg"}) {
      const Bytes bytes = readBytes(folder.file(part));
      bank.insert(bank.end(), bytes.begin(), bytes.end());
    }
    writeBytes(folder.file(std::string(name) + ".DAT"), bank);
  }
  // Two pictures of two sizes after a header are too few to tell from chance: --offset.
  const auto extracted = pxgconv(folder, {"--extract", "--offset=5", "--mask=MASKS.DAT", "SPRITES.DAT"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  const codec::PictureWithAlpha second =
      codec::ReadPNGPictureWithAlpha(codec::InputBytes::file(folder.file("SPRITES-02.png")));
  EXPECT_TRUE(codec::samePixels(second.picture, b.picture));
  EXPECT_EQ(second.alpha[0], 0);  // x == 0 is transparent
  EXPECT_EQ(second.alpha[1], 255);
}

TEST(Masks, AMaskOfAnotherSizeIsRefusedAndNothingWritten) {
  TempFolder folder;
  const Sprite sprite = makeSprite(19, 11, false);
  codec::WritePXGPicture(sprite.picture, folder.file("ARROW.ICN"));
  codec::WritePXGPicture(makeSprite(19, 12, false).mask, folder.file("ARROW.MSK"));
  const std::vector<std::string> before = folder.entries();
  const auto result = pxgconv(folder, {"--mask=ARROW.MSK", "ARROW.ICN", "arrow.png"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "pxgconv: ARROW.MSK: is 19 x 12 pixels, ARROW.ICN is 19 x 11: a mask must have the picture's size\n");
  EXPECT_EQ(folder.entries(), before);
}

}  // namespace

namespace {

// A 32 x 32 icon whose plane bytes hold LF (10) and CR (13), never one before the other
// (undoing a transfer's CRs gives back a file that held no CR LF of its own).
Bytes icon(unsigned seed) {
  Bytes bytes = makeBank({}, {{32, 32, 0}}, {}, seed).bytes;
  bytes[20] = 10;
  bytes[30] = 13;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if (bytes[i - 1] == 13 && bytes[i] == 10) bytes[i] = 11;
  }
  return bytes;
}

Bytes withCRLF(const Bytes& bytes) {
  Bytes damaged;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 10 && (i == 0 || bytes[i - 1] != 13)) damaged.push_back(13);
    damaged.push_back(bytes[i]);
  }
  return damaged;
}

// Records of 2- and 4-byte lengths: the pictures listed where they are, the other records
// counted, and every picture extracted and put back with the length words as they were.
TEST(Records, ListedExtractedAndPutBackWithTheirLengthWords) {
  for (const unsigned word : {2u, 4u}) {
    SCOPED_TRACE(std::to_string(word) + "-byte lengths");
    TempFolder folder;
    Bytes file = text("LEVELS.DAT\r\n\x1a");
    std::vector<std::uint64_t> offsets;
    for (unsigned i = 0; i < 10; ++i) {
      Bytes record = i % 4 == 2 ? text("level " + std::to_string(i) + " has no picture")
                                : makeBank({}, {{i % 2 ? 24u : 16u, 16, 0}}, {}, 40 + i).bytes;
      for (unsigned b = 0; b < word; ++b) file.push_back(std::uint8_t(record.size() >> (8 * b)));
      if (i % 4 != 2) offsets.push_back(file.size());
      file.insert(file.end(), record.begin(), record.end());
    }
    writeBytes(folder.file("LEVELS.DAT"), file);
    const auto listed = pxgconv(folder, {"--list", "LEVELS.DAT"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(
        listed.out.find("(records of " + std::to_string(word) + "-byte lengths, 8 of 10 records GetImage pictures"),
        std::string::npos)
        << listed.out;
    const std::vector<std::string> lines = pictureLines(listed.out);
    ASSERT_EQ(lines.size(), offsets.size()) << listed.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].substr(0, lines[i].find(' ', lines[i].find(' ') + 1)),
                std::to_string(i + 1) + " " + std::to_string(offsets[i]));
    }
    const auto extracted = pxgconv(folder, {"--extract", "-q", "LEVELS.DAT", "-d", "out"});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    std::vector<std::string> replace = {"--replace", "LEVELS.DAT"};
    for (const std::string& name : TempFolder::entriesOf(folder.file("out"))) replace.push_back("out/" + name);
    ASSERT_EQ(replace.size(), 10u);
    const auto replaced = pxgconv(folder, replace);
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(readBytes(folder.file("LEVELS.DAT")), file);
  }
}

// A picture damaged by a text-mode transfer (a CR before each LF) is refused with what it
// is and how to repair it; --repair writes the icon as it was, only when asked. An icon
// padded with ^Z to a block (XMODEM) is the icon and its padding.
TEST(StrayBytes, SaidPlainlyAndRepairedWhenAsked) {
  TempFolder folder;
  const Bytes original = icon(21);
  const Bytes damaged = withCRLF(original);
  ASSERT_GT(damaged.size(), original.size() + 1);
  writeBytes(folder.file("ARROW.ICN"), damaged);
  const std::string added = std::to_string(damaged.size() - original.size());
  const auto listed = pxgconv(folder, {"--list", "ARROW.ICN"});
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_EQ(listed.err,
            "pxgconv: ARROW.ICN: no GetImage picture found in ARROW.ICN: the first 518 bytes are a 32 x 32 "
            "picture, " +
                added + " bytes follow; without the " + added +
                " CRs before an LF (what a text-mode transfer adds) it is a 32 x 32 picture: pxgconv "
                "--repair=crlf ARROW.ICN OUTPUT writes it\n");
  EXPECT_EQ(readBytes(folder.file("ARROW.ICN")), damaged);  // never repaired unasked

  const auto repaired = pxgconv(folder, {"--repair=crlf", "ARROW.ICN", "FIXED.ICN"});
  ASSERT_EQ(repaired.exitCode, 0) << repaired.err;
  EXPECT_EQ(repaired.err, "FIXED.ICN: " + added + " CRs removed, a 32 x 32 picture\n");
  EXPECT_EQ(readBytes(folder.file("FIXED.ICN")), original);
  const auto again = pxgconv(folder, {"--repair=crlf", "ARROW.ICN", "FIXED.ICN"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, "pxgconv: FIXED.ICN: already exists (use -f to replace it)\n");
  const auto undamaged = pxgconv(folder, {"--repair=crlf", "FIXED.ICN", "OTHER.ICN"});
  EXPECT_EQ(undamaged.exitCode, 1);
  EXPECT_EQ(undamaged.err, "pxgconv: FIXED.ICN: holds no CR before an LF: nothing to repair\n");
  const auto onto = pxgconv(folder, {"--repair=crlf", "-f", "ARROW.ICN", "ARROW.ICN"});
  EXPECT_EQ(onto.exitCode, 2);
  EXPECT_EQ(readBytes(folder.file("ARROW.ICN")), damaged);

  Bytes padded = original;
  padded.resize(640, 26);
  writeBytes(folder.file("PADDED.ICN"), padded);
  const auto xmodem = pxgconv(folder, {"--list", "PADDED.ICN"});
  ASSERT_EQ(xmodem.exitCode, 0) << xmodem.err;
  EXPECT_EQ(pictureLines(xmodem.out), std::vector<std::string>{"1 0 32x32 518"});
  EXPECT_NE(xmodem.out.find("trailing bytes: 518-639 (122 bytes) \"^Z^Z"), std::string::npos) << xmodem.out;
  EXPECT_NE(xmodem.out.find("(padding)"), std::string::npos);
}

// Extracts every picture --scan finds in `file` as PXG files into out/, puts them all back
// unedited and returns how many there were (0 where a step failed, said by the test).
std::size_t extractAndPutBackScanned(const TempFolder& folder, const std::string& file) {
  const auto extracted = pxgconv(folder, {"--extract", "--scan", "-q", "-t", "pxg", file, "-d", "out"});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
  std::vector<std::string> replace = {"--replace", "--scan", file};
  for (const std::string& name : TempFolder::entriesOf(folder.file("out"))) replace.push_back("out/" + name);
  const auto replaced = pxgconv(folder, replace);
  EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
  return extracted.exitCode == 0 && replaced.exitCode == 0 ? replace.size() - 3 : 0;
}

// Pictures linked into a program: --scan finds the run inside this very program's file,
// exactly, and puts every picture back byte for byte; without --scan the file holds no
// bank, and says there are pictures inside.
TEST(Scan, FindsPicturesInsideARealProgramAndPutsThemBack) {
  TempFolder folder;
  Bytes program = readBytes(pxgconv_testing::pxgconvPath());
  std::vector<PictureShape> shapes;
  for (unsigned i = 0; i < 12; ++i) shapes.push_back(i % 3 == 0 ? PictureShape{24, 24, 0} : PictureShape{16, 16, 0});
  const Bank run = makeBank({}, shapes, {}, 77);
  const std::size_t at = program.size() / 3;
  program.insert(program.begin() + std::ptrdiff_t(at), run.bytes.begin(), run.bytes.end());
  writeBytes(folder.file("GAME.EXE"), program);
  const auto listed = pxgconv(folder, {"--list", "--scan", "GAME.EXE"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  Bank placed = run;
  for (std::uint64_t& offset : placed.offsets) offset += at;
  EXPECT_EQ(pictureLines(listed.out), expectedLines(placed, shapes)) << listed.out.substr(0, 2000);
  EXPECT_NE(listed.out.find("GAME.EXE: 12 pictures in 1 run found anywhere in the file\nrun 1: 12 pictures at " +
                            std::to_string(at) + "-"),
            std::string::npos)
      << listed.out.substr(0, 300);

  EXPECT_EQ(extractAndPutBackScanned(folder, "GAME.EXE"), 12u);
  EXPECT_EQ(readBytes(folder.file("GAME.EXE")), program);

  const auto bank = pxgconv(folder, {"--list", "GAME.EXE"});
  EXPECT_EQ(bank.exitCode, 1);
  EXPECT_NE(bank.err.find("no GetImage picture found in GAME.EXE that reaches its end, but 1 run of pictures inside "
                          "it (the first 24 x 24 (294 bytes) at offset " +
                          std::to_string(at) + ")"),
            std::string::npos)
      << bank.err;
}

// Runs never share a byte: 235 bytes in which two chance runs overlapped (0-137 and
// 97-234, found by fuzzing) list as runs apart, and every picture extracted and put back
// gives the bytes back.
TEST(Scan, RunsNeverShareAByteAndPutBackGivesTheBytesBack) {
  const char* hex =
      "0f00040026d94b4b6666aaaa6c93a5a53333555549b6d2d29999aa000000000000fffa55926dd2809980aa8000000f0004006c93a5a5"
      "3333555549b6d2d29999aaaadb246969cccc5555926db4b46666aaaa36c95a5a3333555500000f000400000f00040026d94b00000f00"
      "aa000099aaaab24d965526d94b5526d94b00000000aa000000b600d2809980aa8000000f0004006c93a5a53333555549b6d2d29999aa"
      "aadb246969cccc5555926db4b46666aaaa36c95a5a3333555500000f0004006d92b4b46666aaaac9365a5a333355559b642d2d9999aa"
      "aab24d9696cccc555526d94b00000f00aa0000";
  Bytes bytes;
  for (const char* p = hex; *p != 0; p += 2) bytes.push_back(std::uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
  ASSERT_EQ(bytes.size(), 235u);
  TempFolder folder;
  writeBytes(folder.file("FONT.PRN"), bytes);
  const auto listed = pxgconv(folder, {"--list", "--scan", "FONT.PRN"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  std::uint64_t previousEnd = 0;
  for (const std::string& line : pictureLines(listed.out)) {
    std::istringstream fields(line);
    std::uint64_t number = 0, offset = 0, length = 0;
    std::string size;
    fields >> number >> offset >> size >> length;
    EXPECT_GE(offset, previousEnd) << listed.out;
    previousEnd = offset + length;
  }
  EXPECT_EQ(listed.out.find("18446744073709"), std::string::npos) << listed.out;
  EXPECT_GT(extractAndPutBackScanned(folder, "FONT.PRN"), 0u);
  EXPECT_EQ(readBytes(folder.file("FONT.PRN")), bytes);
}

// An extracted PNG records its bank and offset; put back where its number now names
// another offset (the bank changed meanwhile), it says so.
TEST(Banks, AnExtractedPictureRemembersWhereItCameFrom) {
  TempFolder folder;
  const std::vector<PictureShape> shapes(4, PictureShape{16, 16, 0});
  const Bank bank = makeBank(text("HDR\x1a"), shapes, {}, 12);
  writeBytes(folder.file("GAME.DAT"), bank.bytes);
  ASSERT_EQ(pxgconv(folder, {"--extract", "-q", "GAME.DAT"}).exitCode, 0);
  const std::vector<codec::PNGText> origin = codec::ReadPNGText(codec::InputBytes::file(folder.file("GAME-02.png")));
  ASSERT_EQ(origin.size(), 2u);
  EXPECT_EQ(origin[0].keyword + "=" + origin[0].text, "Bank file=GAME.DAT");
  EXPECT_EQ(origin[1].keyword + "=" + origin[1].text, "Bank offset=138");
  // The same pictures after a longer header: picture 2 is elsewhere now.
  Bytes moved = text("A LONGER HEADER\x1a");
  moved.insert(moved.end(), bank.bytes.begin() + 4, bank.bytes.end());
  writeBytes(folder.file("GAME.DAT"), moved);
  const auto replaced = pxgconv(folder, {"--replace", "GAME.DAT", "GAME-02.png"});
  EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
  EXPECT_EQ(replaced.err,
            "pxgconv: GAME-02.png: was extracted from offset 138, and picture 2 of GAME.DAT is at "
            "offset 150 now: put back there all the same\n0 of 4 pictures replaced in GAME.DAT: every picture "
            "given is as it has it; nothing written\n");
  EXPECT_EQ(readBytes(folder.file("GAME.DAT")), moved);
}

// --join of a picture larger than one GetImage makes writes it and says so.
TEST(Banks, JoiningAPictureNoGetImageMakesSaysSo) {
  TempFolder folder;
  codec::WritePXGPicture(samples::photoLike(640, 210), folder.file("big.pxg"));  // 67,206 bytes
  const auto joined = pxgconv(folder, {"--join", "BIG.DAT", "big.pxg", "big.pxg"});
  EXPECT_EQ(joined.exitCode, 0);
  const std::string said =
      "pxgconv: big.pxg: 640 x 210 is 67206 bytes, more than one GetImage makes (65535): --list finds the bank "
      "only with --offset and --count\n";
  EXPECT_EQ(joined.err, said + said + "2 pictures joined into BIG.DAT\n");
  const auto listed = pxgconv(folder, {"--list", "--offset=0", "--count=2", "BIG.DAT"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(pictureLines(listed.out), (std::vector<std::string>{"1 0 640x210 67206", "2 67206 640x210 67206"}));
}

// A game's folder at once: a block a file, one line for a file with none, a summary; one
// JSON object a file; pictures of two inputs of one stem kept apart by their whole names.
TEST(Survey, AFolderOfFilesListedAndExtracted) {
  TempFolder folder;
  const Bank sprites = makeBank(text("SPR\x1a"), {{16, 16, 0}, {16, 16, 0}, {16, 16, 0}, {8, 8, 0}}, {}, 1);
  const Bank tiles = makeBank(text("TIL\x1a"), std::vector<PictureShape>(6, PictureShape{32, 8, 0}), {}, 2);
  writeBytes(folder.file("A.DAT"), sprites.bytes);
  writeBytes(folder.file("A.PIC"), tiles.bytes);
  writeBytes(folder.file("README.TXT"), text("Run GAME.EXE to play.\r\n"));
  const auto listed = pxgconv(folder, {"--list", "A.DAT", "A.PIC", "README.TXT"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("A.DAT: 4 pictures from offset 4 ("), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\nA.PIC: 6 pictures from offset 4 ("), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\nREADME.TXT: no GetImage picture found in README.TXT\n"), std::string::npos);
  EXPECT_EQ(listed.out.substr(listed.out.rfind("\n\n") + 2), "summary: 3 files read, 2 with pictures, 10 pictures\n");
  EXPECT_EQ(pictureLines(listed.out).size(), 10u);
  // A file that cannot be read is said so, counted, and fails the survey.
  const auto missing = pxgconv(folder, {"--list", "A.DAT", "NOPE.DAT"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "pxgconv: NOPE.DAT: File not found\n");
  EXPECT_EQ(missing.out.substr(missing.out.rfind("\n\n") + 2),
            "summary: 1 files read, 1 with pictures, 4 pictures, 1 not read\n");

  const auto json = pxgconv(folder, {"--list", "--json", "A.DAT", "README.TXT"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  std::istringstream lines(json.out);
  std::string first, second, third;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_FALSE(std::getline(lines, third));
  EXPECT_EQ(first.rfind("{\"file\":\"A.DAT\",\"length\":" + std::to_string(sprites.bytes.size()) +
                            ",\"runs\":[{\"layout\":\"pictures\",\"start\":4,\"end\":" +
                            std::to_string(sprites.bytes.size()) + ",\"given\":false,\"evidence\":",
                        0),
            0u)
      << first;
  EXPECT_NE(first.find("\"pictures\":[{\"offset\":4,\"width\":16,\"height\":16,\"length\":134},"), std::string::npos);
  EXPECT_NE(first.find("],\"leading\":[0,4],\"trailingBytes\":[" + std::to_string(sprites.bytes.size()) + ","),
            std::string::npos);
  EXPECT_EQ(second,
            "{\"file\":\"README.TXT\",\"length\":23,\"runs\":[],\"message\":\"no GetImage picture found in "
            "README.TXT\"}");

  // A file that cannot be read is an object too, with its error.
  const auto unread = pxgconv(folder, {"--list", "--json", "README.TXT", "NOPE.DAT"});
  EXPECT_EQ(unread.exitCode, 1);
  EXPECT_NE(unread.out.find("\n{\"file\":\"NOPE.DAT\",\"error\":\"File not found\"}\n"), std::string::npos)
      << unread.out;

  const auto extracted = pxgconv(folder, {"--extract", "A.DAT", "A.PIC", "README.TXT", "-d", "out"});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
  const std::vector<std::string> names = TempFolder::entriesOf(folder.file("out"));
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), "A.DAT-01.png");
  EXPECT_EQ(names.back(), "A.PIC-06.png");
  EXPECT_NE(extracted.err.find("pxgconv: README.TXT: no GetImage picture found in README.TXT\n"), std::string::npos);
  EXPECT_EQ(extracted.err.substr(extracted.err.rfind("\n", extracted.err.size() - 2) + 1),
            "summary: 3 files read, 2 with pictures, 10 pictures written\n");
}

}  // namespace

namespace {

// An extraction never writes two pictures to one file or over a file it reads: the same
// bank under two spellings, a mask named as one of the pictures.
TEST(Banks, AnExtractionThatWouldWriteOverItselfIsRefused) {
  TempFolder folder;
  const Bank bank = makeBank(text("HDR\x1a"), std::vector<PictureShape>(4, PictureShape{16, 16, 0}), {}, 3);
  writeBytes(folder.file("A.DAT"), bank.bytes);
  writeBytes(folder.file("A-02.png"), readBytes(folder.file("A.DAT")));  // any bytes: it is read as the mask
  const auto twice = pxgconv(folder, {"--extract", "A.DAT", "./A.DAT"});
  EXPECT_EQ(twice.exitCode, 2);
  EXPECT_EQ(twice.err,
            "pxgconv: A.DAT's picture 1 and ./A.DAT's picture 1 would both be written to A-01.png (as ./A-01.png "
            "too)\n");
  const auto overMask = pxgconv(folder, {"-f", "--extract", "A.DAT", "--mask=A-02.png"});
  EXPECT_EQ(overMask.exitCode, 2);
  EXPECT_EQ(overMask.err, "pxgconv: picture 2 would be written over A-02.png, which this run reads\n");
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"A-02.png", "A.DAT"}));
}

}  // namespace
