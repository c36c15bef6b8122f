// Saving never destroys, wherever the file lives: where the unnamed temporary file cannot
// be had (no /proc to name it through, a filesystem without unnamed files) the hidden
// named one takes its place with the same guarantees; and a target that is not a file
// (a named pipe, a device) is refused, never replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "codec/bmp/bmp_format.h"
#include "codec/errors.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "os/replacing_file.h"
#include "samples/pictures.h"
#include "support/fault_hook.h"
#include "support/process.h"
#include "support/temp_folder.h"

using testing_support::readBytes;
using testing_support::TempFolder;
using testing_support::writeBytes;

namespace {

// The names in `folder`, hidden ones too, sorted.
std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A new file, a replaced file, a save that fails part-way and a save that must not
// replace, in `folder`. Returns "" when each did what it must, or what went wrong.
std::string saveChecks(const std::string& folder) {
  std::ostringstream wrong;
  const codec::Picture picture = samples::photoLike(40, 30);
  const std::string bmp = folder + "/new.bmp";
  const std::string pxg = folder + "/old.pxg";
  try {
    codec::WriteBMPPicture(picture, bmp);
    if (!codec::samePixels(codec::ReadBMPPicture(bmp), picture)) wrong << "the new BMP file reads back wrong; ";
    writeBytes(pxg, {1, 2, 3});
    codec::WritePXGPicture(picture, pxg);
    if (!codec::samePixels(codec::ReadPXGPicture(pxg), samples::reduced(picture))) {
      wrong << "the replaced PXG file reads back wrong; ";
    }
    writeBytes(pxg, {1, 2, 3});
    try {
      int writes = 0;
      const testing_support::ScopedFaultHook hook([&](os::FileOperation operation, const std::string&) {
        return operation == os::FileOperation::Write && ++writes == 2 ? ENOSPC : 0;
      });
      codec::WritePXGPicture(picture, pxg);
      wrong << "a save with a full disk succeeded; ";
    } catch (const os::EInOutError& error) {
      if (std::string(error.what()) != "Disk full" || error.FileName != pxg) {
        wrong << "a full disk gave '" << error.what() << "' about '" << error.FileName << "'; ";
      }
    }
    if (readBytes(pxg) != std::vector<std::uint8_t>{1, 2, 3}) wrong << "a failed save changed the old file; ";
    try {
      codec::WriteBMPPicture(picture, pxg, os::ExistingFile::Keep);
      wrong << "a save that must keep the existing file replaced it; ";
    } catch (const os::EInOutError& error) {
      if (!error.alreadyExists()) wrong << "keeping the existing file gave '" << error.what() << "'; ";
    }
    if (readBytes(pxg) != std::vector<std::uint8_t>{1, 2, 3}) wrong << "a refused save changed the old file; ";
  } catch (const std::exception& error) {
    wrong << "a save failed: " << error.what() << "; ";
  }
  const std::vector<std::string> expected = {"new.bmp", "old.pxg"};
  if (entriesOf(folder) != expected) wrong << "the folder holds more than the two files; ";
  return wrong.str();
}

// A new name taken by another program while the file is written: a save that must keep
// files leaves the other one and fails with "already exists"; a replacing save puts its
// file in place. Nothing else is left in the folder.
TEST(SafeSaving, ANameTakenWhileTheFileIsWrittenIsKeptOrReplacedAsAsked) {
  for (const os::ExistingFile mode : {os::ExistingFile::Keep, os::ExistingFile::Replace}) {
    const bool keep = mode == os::ExistingFile::Keep;
    SCOPED_TRACE(keep ? "keep" : "replace");
    TempFolder folder;
    const std::string target = folder.file("taken.pxg");
    os::ReplacingFile saving(target, mode);
    const std::uint8_t mine[3] = {'n', 'e', 'w'};
    saving.file().writeBlock(mine, 3);
    writeBytes(target, {'t', 'h', 'e', 'i', 'r', 's'});
    if (keep) {
      try {
        saving.commit();
        ADD_FAILURE() << "the other program's file was replaced";
      } catch (const os::EInOutError& error) {
        EXPECT_TRUE(error.alreadyExists()) << error.what();
      }
      EXPECT_EQ(readBytes(target), (std::vector<std::uint8_t>{'t', 'h', 'e', 'i', 'r', 's'}));
    } else {
      saving.commit();
      EXPECT_EQ(readBytes(target), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    }
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"taken.pxg"});
  }
}

TEST(SafeSaving, WorksWhereProcIsNotMounted) {
  TempFolder folder;
  const int result = testing_support::runWithoutProc([&] {
    const std::string wrong = saveChecks(folder.path());
    if (!wrong.empty()) std::cerr << wrong << "\n";
    return wrong.empty() ? 0 : 1;
  });
  if (result == testing_support::kNoNamespace) GTEST_SKIP() << "this system lets no test hide /proc";
  EXPECT_EQ(result, 0);
}

TEST(SafeSaving, WorksOnAFilesystemWithoutUnnamedFiles) {
  const testing_support::FilesystemWithoutUnnamedFiles filesystem;
  if (!filesystem.available()) GTEST_SKIP() << filesystem.reason();
  EXPECT_EQ(saveChecks(filesystem.folder()), "") << "on " << filesystem.kind();
}

TEST(SafeSaving, WhatIsNotAFileIsNeverReplaced) {
  TempFolder folder;
  ASSERT_EQ(::mkfifo(folder.file("pipe.pxg").c_str(), 0666), 0);
  std::filesystem::create_symlink("/dev/null", folder.file("null.bmp"));
  const codec::Picture picture = samples::photoLike(8, 8);
  for (const std::string& target : {folder.file("pipe.pxg"), folder.file("null.bmp")}) {
    SCOPED_TRACE(target);
    try {
      codec::WritePXGPicture(picture, target);
      ADD_FAILURE() << "saved";
    } catch (const os::EInOutError& error) {
      EXPECT_STREQ(error.what(), "File access denied");
    }
  }
  EXPECT_TRUE(std::filesystem::is_fifo(folder.file("pipe.pxg")));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"null.bmp", "pipe.pxg"}));
}

// A replaced file keeps its owner, group and mode: root can always give them back (the
// file of another user stays that user's, who can read it afterwards).
TEST(SafeSaving, AReplacedFileKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user's to replace";
  TempFolder folder;
  const std::string target = folder.file("bank.pxg");
  writeBytes(target, {1, 2, 3});
  ASSERT_EQ(::chown(target.c_str(), 65534, 65533), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  codec::WritePXGPicture(samples::photoLike(9, 9), target);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65533u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_TRUE(codec::samePixels(codec::ReadPXGPicture(target), samples::reduced(samples::photoLike(9, 9))));
}

// A replaced file keeps its extended attributes: a person's own comment, and a POSIX ACL
// (stored as one), where the filesystem has them.
TEST(SafeSaving, AReplacedFileKeepsItsExtendedAttributesAndACL) {
  TempFolder folder;
  const std::string target = folder.file("BANK.DAT");
  writeBytes(target, {1, 2, 3});
  const std::string comment = "sprites of level 3, do not reorder";
  if (::setxattr(target.c_str(), "user.comment", comment.data(), comment.size(), 0) != 0) {
    GTEST_SKIP() << "this filesystem takes no user attributes (" << std::strerror(errno) << ")";
  }
  const bool acl = std::filesystem::exists("/usr/bin/setfacl");
  if (acl) {
    ASSERT_EQ(testing_support::runProgram("/usr/bin/setfacl", {"-m", "u:65534:rw", target}).exitCode, 0);
  }
  const auto aclOf = [](const std::string& file) {
    return testing_support::runProgram("/usr/bin/getfacl", {"--omit-header", "--numeric", file}).out;
  };
  const std::string aclBefore = acl ? aclOf(target) : "";
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  codec::WritePXGPicture(samples::photoLike(9, 9), target);
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file, put in place
  EXPECT_EQ(after.st_mode, before.st_mode);
  char value[128] = {};
  const ssize_t size = ::getxattr(target.c_str(), "user.comment", value, sizeof value);
  ASSERT_GT(size, 0) << std::strerror(errno);
  EXPECT_EQ(std::string(value, std::size_t(size)), comment);
  if (acl) {
    EXPECT_NE(aclBefore.find("user:65534:rw-"), std::string::npos) << aclBefore;
    EXPECT_EQ(aclOf(target), aclBefore);
  } else {
    std::cout << "no setfacl here: the ACL is not tested\n";
  }
}

// A file with other names is not split without leave: refused, naming the count, every
// name keeping the old bytes; with leave, this name gets the new file and the others keep
// the old one.
TEST(SafeSaving, AFileWithOtherNamesIsRefusedUnlessTheLinksMayBeBroken) {
  TempFolder folder;
  const std::string target = folder.file("bank.pxg");
  writeBytes(target, {1, 2, 3});
  std::filesystem::create_hard_link(target, folder.file("other.pxg"));
  std::filesystem::create_hard_link(target, folder.file("third.pxg"));
  const codec::Picture picture = samples::photoLike(9, 9);
  try {
    codec::WritePXGPicture(picture, target);
    ADD_FAILURE() << "saved";
  } catch (const os::ELinkedFile& error) {
    EXPECT_STREQ(error.what(), "File has 3 hard links: saving would part this name from the other 2");
    EXPECT_EQ(error.FileName, target);
  }
  for (const char* name : {"bank.pxg", "other.pxg", "third.pxg"}) {
    EXPECT_EQ(readBytes(folder.file(name)), (std::vector<std::uint8_t>{1, 2, 3})) << name;
  }
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"bank.pxg", "other.pxg", "third.pxg"}));
  codec::WritePXGPicture(picture, target, codec::Dither::None, os::ExistingFile::ReplaceBreakingLinks);
  EXPECT_TRUE(codec::samePixels(codec::ReadPXGPicture(target), samples::reduced(picture)));
  EXPECT_EQ(readBytes(folder.file("other.pxg")), (std::vector<std::uint8_t>{1, 2, 3}));
}

// The hidden files of saves that were killed are removed by the next save of the same
// file, unless a process holds them (a save under way): where /proc is missing the hidden
// file exists for the whole write, so that is where a kill leaves one most often.
TEST(SafeSaving, TheNextSaveRemovesWhatAKilledSaveLeftButNotWhatASaveUnderWayHolds) {
  TempFolder folder;
  const int result = testing_support::runWithoutProc([&] {
    const std::string target = folder.file("bank.pxg");
    writeBytes(target, {1, 2, 3});
    const std::string abandoned = folder.file(".bank.pxg.tavrel-00000000");
    writeBytes(abandoned, std::vector<std::uint8_t>(1000, 7));
    // Names of other files, and names that only look alike, are never touched.
    const std::vector<std::string> others = {".bank.pxg.tavrel-0000000", ".bank.pxg.tavrel-0000000g",
                                             ".other.pxg.tavrel-00000001"};
    for (const std::string& name : others) writeBytes(folder.file(name), {9});
    std::optional<os::ReplacingFile> underWay;
    underWay.emplace(target);
    const std::uint8_t mine[3] = {'n', 'e', 'w'};
    underWay->file().writeBlock(mine, 3);
    if (readBytes(abandoned).size() == 1000) return 10;  // the first save removed it (and took its name)
    // A second save of the same file while the first is under way leaves the first's file.
    codec::WritePXGPicture(samples::photoLike(4, 4), target);
    if (!std::filesystem::exists(abandoned)) return 12;
    underWay->commit();
    if (readBytes(target) != std::vector<std::uint8_t>{'n', 'e', 'w'}) return 13;
    std::vector<std::string> expected = others;
    expected.push_back("bank.pxg");
    std::sort(expected.begin(), expected.end());
    return folder.entries() == expected ? 0 : 14;
  });
  if (result == testing_support::kNoNamespace) GTEST_SKIP() << "this system lets no test hide /proc";
  EXPECT_EQ(result, 0);
}

}  // namespace
