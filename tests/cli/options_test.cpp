// pxgconv's command line parsed on its own: what each option sets, and every command line
// refused, with the message a person reads. (The tests that run the program check that
// the parsed options are acted on.)
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "cli/options.h"
#include "codec/formats/formats.h"
#include "cli/palette_choice.h"

namespace {

// argv for `words`, with the program's name in front; the strings live in `storage`.
std::vector<char*> argvOf(std::vector<std::string>& storage) {
  // The pointers lead straight into the strings of `storage`, so the caller has to keep that
  // vector alive and unchanged while argv is in use. Growing it could move the strings and leave
  // the pointers dangling. It is taken by non-const reference because argv wants writable `char*`.
  std::vector<char*> argv;
  for (std::string& word : storage) argv.push_back(word.data());
  // C++ promises main a null pointer after the last argument, and a parser may stop at it, so the
  // tests supply one as well.
  argv.push_back(nullptr);
  return argv;
}

// Builds a whole command line and hands it to cli::parseOptions; a refusal comes out as the
// exception the parser throws. Both vectors die on return while the tests go on reading the
// result, so Options must hold its own copies of file names and values, not pointers into argv.
cli::Options parsed(std::initializer_list<const char*> words) {
  std::vector<std::string> storage{"pxgconv"};
  for (const char* word : words) storage.emplace_back(word);
  std::vector<char*> argv = argvOf(storage);
  // argc counts the program's name but not the closing null: for {"in.bmp", "out.pxg"} it is 3,
  // while argv has 4 entries.
  return cli::parseOptions(int(storage.size()), argv.data());
}

TEST(Options, EachOptionSetsWhatItSays) {
  // Two bare names are enough to select Convert. The checks below also pin the defaults: no
  // format, no dithering, 24-bit BMP, neither flag set.
  const cli::Options single = parsed({"in.bmp", "out.pxg"});
  EXPECT_EQ(single.mode, cli::Mode::Convert);
  EXPECT_FALSE(single.format);
  EXPECT_EQ(single.files, (std::vector<std::string>{"in.bmp", "out.pxg"}));
  EXPECT_EQ(single.dither, codec::Dither::None);
  EXPECT_EQ(single.bmpDepth, codec::BMPDepth::Bits24);
  EXPECT_FALSE(single.force || single.quiet);

  // Here -t is what turns the run into a batch. "-fq" is two short flags in one word, and the `&&`
  // below requires both to be set, as the `||` above required both to be clear.
  const cli::Options batch =
      parsed({"-t", "PNG", "-d", "out", "--dither=fs", "-fq", "--bmp-depth=8", "a.pxg", "b.pxg"});
  EXPECT_EQ(batch.mode, cli::Mode::Batch);
  EXPECT_EQ(batch.format, codec::Format::PNG);  // any letter case
  EXPECT_EQ(batch.outputFolder, "out");
  EXPECT_EQ(batch.dither, codec::Dither::FloydSteinberg);
  EXPECT_EQ(batch.bmpDepth, codec::BMPDepth::Bits8);
  EXPECT_TRUE(batch.force && batch.quiet);
  EXPECT_EQ(batch.files, (std::vector<std::string>{"a.pxg", "b.pxg"}));

  // A long option takes its value after "=" or as the next word. "4" is therefore used up as the
  // depth, and "x" is the one file left.
  EXPECT_EQ(parsed({"--to=bmp", "--bmp-depth", "4", "x"}).bmpDepth, codec::BMPDepth::Bits4);
  const cli::Options thumbnail = parsed({"--thumbnail=128", "in.pxg", "out.png"});
  EXPECT_EQ(thumbnail.mode, cli::Mode::Thumbnail);
  EXPECT_EQ(thumbnail.thumbnailSize, 128u);
  // Without the "ega:" prefix the value of --palette is taken as a file name; with it, as below,
  // the value is a list of codes.
  EXPECT_EQ(parsed({"--palette=game.gpl", "a", "b.pxg"}).paletteChoice.paletteFile, "game.gpl");
  EXPECT_EQ(parsed({"--dac", "vga.dac", "a", "b.pxg"}).paletteChoice.dacFile, "vga.dac");
  const cli::Options codes = parsed({"--palette=ega:0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,63", "a", "b.pxg"});
  // This has to be an ASSERT: the next line dereferences `codes`, which must not happen when it is
  // unset.
  ASSERT_TRUE(codes.paletteChoice.codes);
  EXPECT_EQ((*codes.paletteChoice.codes)[15], 63);
  // After "--" every argument is a file, also one that looks like an option.
  EXPECT_EQ(parsed({"-t", "pxg", "--", "-f"}).files, std::vector<std::string>{"-f"});
}

TEST(Options, BankCommandsAndRIPIconNames) {
  const cli::Options list = parsed({"--list", "--offset=134", "--count", "18", "CURSORS.DAT"});
  EXPECT_EQ(list.mode, cli::Mode::List);
  EXPECT_EQ(list.offset, 134u);
  EXPECT_EQ(list.count, 18u);
  // 2^63 is the largest offset accepted. The table of refusals below holds its neighbour, 2^63 +
  // 1, so the two together fix the boundary.
  EXPECT_EQ(parsed({"--list", "--offset=9223372036854775808", "a"}).offset, std::uint64_t(1) << 63);
  // The limit is on the value, not on the number of digits: this has more digits than 2^63 does,
  // yet means 7.
  EXPECT_EQ(parsed({"--list", "--offset=000000000000000000000007", "a"}).offset, 7u);
  EXPECT_TRUE(parsed({"-f", "--break-links", "-t", "pxg", "a"}).breakLinks);
  // `files` keeps the order typed, which matters because the bank comes first and the picture to
  // put into it second.
  const cli::Options replace = parsed({"--replace", "--at=3", "GAME.DAT", "edited.png"});
  EXPECT_EQ(replace.mode, cli::Mode::Replace);
  EXPECT_EQ(replace.at, 3u);
  EXPECT_EQ(replace.files, (std::vector<std::string>{"GAME.DAT", "edited.png"}));
  const cli::Options join = parsed({"--join", "--header=h.bin", "NEW.DAT", "a.png", "b.png"});
  EXPECT_EQ(join.mode, cli::Mode::Join);
  EXPECT_EQ(join.header, "h.bin");
  // RIPscrip's icons, masks and highlighted icons are PXG pictures under their own names.
  const std::pair<const char*, const char*> names[] = {{"icn", "icn"}, {"MSK", "msk"}, {"Hic", "hic"}, {"pxg", "pxg"}};
  // All four names select the same format, so `formatName` is what keeps them apart. It comes out
  // in lower case however it was typed: "Hic" gives "hic".
  for (const auto& [name, extension] : names) {
    const cli::Options batch = parsed({"-t", name, "a.png"});
    EXPECT_EQ(batch.format, codec::Format::PXG) << name;
    EXPECT_EQ(batch.formatName, extension) << name;
  }
  // The lookup gives a null pointer for a name it does not know, so this is asserted before the
  // pointer is followed.
  ASSERT_NE(codec::formatNamed("ICN"), nullptr);
  EXPECT_EQ(codec::formatNamed("ICN")->format, codec::Format::PXG);
}

TEST(Options, HelpAndVersionEndTheParsing) {
  EXPECT_EQ(parsed({"-h"}).mode, cli::Mode::Help);
  // Parsing stops at --help, so the unknown option after it is not refused, as it would be alone.
  EXPECT_EQ(parsed({"--help", "--unknown"}).mode, cli::Mode::Help);
  // Three files without -t are refused in the table below; --version ends the parsing before that
  // check matters.
  EXPECT_EQ(parsed({"--version", "a", "b", "c"}).mode, cli::Mode::Version);
}

TEST(Options, CommandLinesThatCannotRunAreRefusedWithTheirReason) {
  struct Refusal {
    // An initializer_list does not own its words. Their arrays live as long as `refusals` because
    // the rows are braced in place; copying rows into a vector from temporaries would leave the
    // lists dangling.
    std::initializer_list<const char*> words;
    std::string message;
  };
  // Some rows pin which complaint wins when several could apply: --join with --scan gets the
  // message about joining. Numbers must be refused, not wrapped: 18446744073709551616 is 2^64,
  // which would become offset 0 in 64 bits.
  const Refusal refusals[] = {
      {{"-x", "a", "b"}, "unknown option '-x'"},
      {{"--colour", "a", "b"}, "unknown option '--colour'"},
      {{"a", "b", "-t"}, "option '-t' needs a value"},
      {{"--to=doc", "a"}, "unknown format 'doc': use " + codec::formatNameList()},  // the table's names
      {{"--dither=ordered", "a", "b"}, "unknown dither mode 'ordered': use none or fs"},
      {{"--bmp-depth=16", "a", "b"}, "unknown BMP depth '16': use 4, 8 or 24"},
      {{"--thumbnail=0", "a", "b"}, "thumbnail size '0': use a number of pixels from 1 to 16384"},
      {{"--thumbnail=16385", "a", "b"}, "thumbnail size '16385': use a number of pixels from 1 to 16384"},
      {{"--thumbnail=12x", "a", "b"}, "thumbnail size '12x': use a number of pixels from 1 to 16384"},
      {{"--thumbnail=64", "-t", "png", "a", "b"}, "--thumbnail makes one thumbnail: give no -t"},
      {{"--thumbnail=64", "a"}, "--thumbnail needs one INPUT and one OUTPUT"},
      {{"-t", "bmp"}, "no files to convert"},
      {{"-d", "out", "a", "b"}, "-d needs -t FORMAT"},
      {{"a"}, "give one INPUT and one OUTPUT, or -t FORMAT and files"},
      {{"a", "b", "c"}, "give one INPUT and one OUTPUT, or -t FORMAT and files"},
      {{"--palette=x.gpl", "--dac=v.dac", "a", "b"},
       "--dac gives the colours of EGA codes and a palette file its colours itself: use one of them"},
      {{"--palette=ega:1,2", "a", "b"}, "--palette=ega: needs 16 colour codes, not 2"},
      {{"--list", "--extract", "a"}, "give one of --list, --extract, --replace, --join and --repair"},
      {{"--list"}, "--list needs one or more FILEs"},
      {{"--list", "-t", "png", "a"}, "--list writes no files: give no -t or -d"},
      {{"--extract"}, "--extract needs one or more FILEs"},
      {{"--extract", "--mask=m", "a", "b"}, "--mask with --extract goes with one FILE"},
      {{"--scan", "a", "b"}, "--scan needs --list, --extract or --replace"},
      {{"--list", "--scan", "--offset=3", "a"}, "--scan finds pictures anywhere: give no --offset or --count"},
      {{"--join", "--scan", "out", "a"}, "--scan finds pictures: --join makes a bank"},
      {{"--extract", "--json", "a"}, "--json needs --list"},
      {{"--json", "a", "b"}, "--json needs --list"},
      {{"--list", "--dither=fs", "a"},
       "--dither means nothing to --list (it reduces no picture to the 16 colours): give no --dither"},
      {{"--list", "-f", "a"}, "-f means nothing to --list (it writes no file): give no -f"},
      {{"--list", "--palette=ega:0,1,2,3,4,5,20,7,56,57,58,59,60,61,62,63", "a"},
       "--palette means nothing to --list (it shows no colours): give no --palette"},
      {{"--extract", "--bmp-depth=4", "a"}, "--bmp-depth means nothing to --extract (it writes no BMP file): give no --bmp-depth"},
      {{"--extract", "--dither=fs", "a"},
       "--dither means nothing to --extract (it reduces no picture to the 16 colours): give no --dither"},
      {{"--replace", "--bmp-depth=8", "a", "b"},
       "--bmp-depth means nothing to --replace (it writes no BMP file): give no --bmp-depth"},
      {{"--thumbnail=64", "--dither=fs", "a", "b"},
       "--dither means nothing to --thumbnail (it reduces no picture to the 16 colours): give no --dither"},
      {{"--other-bank", "--extract", "a"}, "--other-bank needs --replace"},
      {{"--repair=lf", "a", "b"}, "unknown repair 'lf': use crlf"},
      {{"--repair=crlf", "a"}, "--repair needs one INPUT and one OUTPUT"},
      {{"--repair=crlf", "--offset=2", "a", "b"}, "--repair repairs a whole file: give no --offset, --count or --scan"},
      {{"--replace", "a"}, "--replace needs the FILE and one or more PICTURE files"},
      {{"--replace", "--at=2", "a", "b", "c"}, "--at names the picture of a single PICTURE file"},
      {{"--join", "out"}, "--join needs the OUTPUT and one or more PICTURE files"},
      {{"--join", "--offset=3", "out", "a"}, "--offset and --count find pictures in a bank: --join makes one"},
      {{"--offset=3", "a", "b"}, "--offset and --count need --list, --extract or --replace"},
      {{"--at=1", "a", "b"}, "--at needs --replace"},
      {{"--header=h", "a", "b"}, "--header needs --join"},
      {{"--list", "--count=0", "a"}, "--count '0': use a number from 1 to 9223372036854775808"},
      {{"--list", "--offset=-1", "a"}, "--offset '-1': use a number from 0 to 9223372036854775808"},
      {{"--list", "--offset=18446744073709551616", "a"},
       "--offset '18446744073709551616': use a number from 0 to 9223372036854775808"},
      {{"--list", "--offset=9223372036854775809", "a"},
       "--offset '9223372036854775809': use a number from 0 to 9223372036854775808"},
  };
  // A row passes only if UsageError is thrown with exactly its message. An exception of another
  // type escapes the loop and fails the test.
  for (const Refusal& refusal : refusals) {
    try {
      parsed(refusal.words);
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << "accepted: " << refusal.message;
    } catch (const cli::UsageError& error) {
      EXPECT_EQ(error.message, refusal.message);
    }
  }
}

TEST(PaletteCodes, SixteenCodesFrom0To63) {
  // parseEGACodes gets the text after "ega:", though its messages name the whole option. Position
  // and code are separate things: index 6 holds 20 here.
  EXPECT_EQ(cli::parseEGACodes("0,1,2,3,4,5,20,7,56,57,58,59,60,61,62,63")[6], 20);
  // Each entry must be a plain decimal from 0 to 63, so "0x1" fails. A trailing comma opens one
  // more, empty entry: after 15 codes it is entry 15 that is refused, not the count. Seventeen
  // valid codes are refused for their number.
  const std::pair<const char*, const char*> refusals[] = {
      {"", "--palette=ega: entry 0 is '', not a colour code from 0 to 63"},
      {"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,64", "--palette=ega: entry 15 is '64', not a colour code from 0 to 63"},
      {"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,-1", "--palette=ega: entry 15 is '-1', not a colour code from 0 to 63"},
      {"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,", "--palette=ega: entry 15 is '', not a colour code from 0 to 63"},
      {"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", "--palette=ega: needs 16 colour codes, not 17"},
      {"0x1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", "--palette=ega: entry 0 is '0x1', not a colour code from 0 to 63"},
  };
  for (const auto& [text, message] : refusals) {
    try {
      cli::parseEGACodes(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const cli::PaletteError& error) {
      // Both sides are C strings, so EXPECT_STREQ compares the text where EXPECT_EQ would compare
      // the pointers.
      EXPECT_STREQ(error.what(), message) << text;
      EXPECT_EQ(error.file, "");
    }
  }
}

}  // namespace
