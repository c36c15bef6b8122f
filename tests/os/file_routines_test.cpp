// The file routines against real failures of the system: each message the runtime gives.
#include "os/file_routines.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "codec/errors.h"
#include "support/fault_hook.h"
#include "support/temp_folder.h"

using os::EInOutError;
using os::OpenMode;
using os::RawFile;
using testing_support::TempFolder;

namespace {

// The message of the EInOutError that `action` raises, or "" when it raises none.
std::string messageOf(const std::function<void()>& action) {
  // Only EInOutError is turned into text; another exception passes through and fails the test. A
  // caller that compares with a message therefore also notices when nothing was raised.
  try {
    action();
  } catch (const EInOutError& error) {
    return error.what();
  }
  return "";
}

// Counts the entries Linux lists for this process. The listing itself holds a descriptor open
// while it runs, but that adds the same to each count, so two counts can still be compared.
int openDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// One way an open can fail, with the text and number expected. The path is made by a function
// because the folder it lies in exists only once the test runs.
struct OpenFailure {
  const char* name;
  std::function<std::string(TempFolder&)> makePath;  // prepares the case, returns the path
  OpenMode mode;
  const char* message;
  int errorCode;
};

// A named pipe with no writer: opening it to read would wait for one for ever.
std::string namedPipe(TempFolder& folder) {
  const std::string path = folder.file("pipe.pxg");
  // Without the pipe the open would fail for a missing file, so a failure here stops the case
  // instead of testing the wrong thing.
  if (::mkfifo(path.c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
  return path;
}

// A listening Unix socket's name in the folder (the socket stays open for the test).
std::string socketFile(TempFolder& folder) {
  // Static, so the socket outlives this call and is still listening when the test opens its name.
  // The next call closes it.
  static int listening = -1;
  const std::string path = folder.file("socket.pxg");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most one byte less than the field is copied, and the structure starts as zeros, so the name
  // always ends in a zero.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (listening >= 0) ::close(listening);
  listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // Binding is what creates the socket's name in the folder.
  if (::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listening, 1) != 0) {
    throw std::runtime_error("cannot make a socket");
  }
  return path;
}

// GoogleTest finds this by the argument's type and prints the case's name instead of the raw bytes
// of the structure.
void PrintTo(const OpenFailure& failure, std::ostream* out) { *out << failure.name; }

// Holds no state: the folder is made in the test body, so every case starts with an empty one.
class OpenFailureTest : public ::testing::TestWithParam<OpenFailure> {};

// Opens the same path twice, first through the overload that raises and then through the one that
// stores a status, and expects the same number from both.
TEST_P(OpenFailureTest, RaisesTheRuntimeMessageAndLeavesTheSameStatusQuietly) {
  TempFolder folder;
  const OpenFailure& failure = GetParam();
  const std::string path = failure.makePath(folder);
  // Counted after the path is made, because the socket case leaves a descriptor of its own open on
  // purpose.
  const int before = openDescriptorCount();
  try {
    RawFile::open(path, failure.mode);
    FAIL() << "opened " << path;
  } catch (const EInOutError& error) {
    EXPECT_STREQ(error.what(), failure.message);
    EXPECT_EQ(error.ErrorCode, failure.errorCode);
    EXPECT_EQ(error.FileName, path);
  }
  // No case expects -1, so a status that was never set cannot pass for a result.
  int status = -1;
  const RawFile quiet = RawFile::open(path, failure.mode, status);
  EXPECT_FALSE(quiet.isOpen());
  EXPECT_EQ(status, failure.errorCode);
  // Neither failed open may keep a descriptor, even where the system could open the path and it
  // was refused for its kind.
  EXPECT_EQ(openDescriptorCount(), before);
}

// Code 2 means the last part of the path is missing, 3 that a folder on the way is missing or is
// not a folder, and 5 that the target is of the wrong kind. An error without a message of its own
// shows the system's number, as ELOOP does, which is 40 on Linux.
INSTANTIATE_TEST_SUITE_P(
    RealFailures, OpenFailureTest,
    ::testing::Values(OpenFailure{"MissingFile", [](TempFolder& f) { return f.file("absent.pxg"); }, OpenMode::ReadOnly,
                                  "File not found", 2},
                      OpenFailure{"MissingFolderOnTheWay", [](TempFolder& f) { return f.file("no-such-folder/a.pxg"); },
                                  OpenMode::ReadOnly, "Invalid filename", 3},
                      OpenFailure{"CreateInMissingFolder", [](TempFolder& f) { return f.file("no-such-folder/a.pxg"); },
                                  OpenMode::Create, "Invalid filename", 3},
                      OpenFailure{"FileUsedAsFolder",
                                  [](TempFolder& f) {
                                    // The path leads through an ordinary file, so it fails on the
                                    // way and not at its last part.
                                    testing_support::writeBytes(f.file("plain"), {1});
                                    return f.file("plain/a.pxg");
                                  },
                                  OpenMode::ReadOnly, "Invalid filename", 3},
                      OpenFailure{"FolderForReading",
                                  [](TempFolder& f) {
                                    std::filesystem::create_directory(f.file("sub"));
                                    return f.file("sub");
                                  },
                                  OpenMode::ReadOnly, "File access denied", 5},
                      OpenFailure{"FolderForCreating",
                                  [](TempFolder& f) {
                                    std::filesystem::create_directory(f.file("sub"));
                                    return f.file("sub");
                                  },
                                  OpenMode::Create, "File access denied", 5},
                      OpenFailure{"NamedPipeForReading", namedPipe, OpenMode::ReadOnly, "File access denied", 5},
                      OpenFailure{"NamedPipeForWriting", namedPipe, OpenMode::ReadWrite, "File access denied", 5},
                      OpenFailure{"NamedPipeForCreating", namedPipe, OpenMode::Create, "File access denied", 5},
                      OpenFailure{"DeviceForReading", [](TempFolder&) { return std::string("/dev/zero"); },
                                  OpenMode::ReadOnly, "File access denied", 5},
                      OpenFailure{"DeviceForCreating", [](TempFolder&) { return std::string("/dev/null"); },
                                  OpenMode::Create, "File access denied", 5},
                      OpenFailure{"Socket", socketFile, OpenMode::ReadOnly, "File access denied", 5},
                      OpenFailure{"SymbolicLinkLoop",
                                  [](TempFolder& f) {
                                    // The link points to itself, so following it never reaches a
                                    // file and the system gives up with ELOOP.
                                    std::filesystem::create_symlink(f.file("loop"), f.file("loop"));
                                    return f.file("loop");
                                  },
                                  OpenMode::ReadOnly, "I/O error 40", ELOOP}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileRoutines, NoPermissionIsAccessDenied) {
  TempFolder folder;
  const std::string path = folder.file("private.bin");
  testing_support::writeBytes(path, {1, 2, 3});
  // No one may read it: not another user (root's tests run this as nobody), nor its owner.
  ::chmod(path.c_str(), 0);
  ::chmod(folder.path().c_str(), 0755);
  // Root may read a file whatever its mode, so the check runs without root's rights. The folder is
  // opened to others above, so the refusal comes from the file and not from the way to it. The
  // lambda returns 0 for a pass.
  const int result = testing_support::runUnprivileged(
      [&] { return messageOf([&] { RawFile::open(path, OpenMode::ReadOnly); }) == "File access denied" ? 0 : 1; });
  EXPECT_EQ(result, 0);
}

TEST(FileRoutines, ReadOnlyFileOpensForReadingButNotForWriting) {
  TempFolder folder;
  const std::string path = folder.file("locked.bin");
  testing_support::writeBytes(path, {7, 8});
  ::chmod(path.c_str(), 0444);
  ::chmod(folder.path().c_str(), 0755);
  // Both halves run under the same user: reading must work and writing must be refused. Reading
  // first shows that the file can be reached, so the refusal is about writing alone.
  const int result = testing_support::runUnprivileged([&] {
    RawFile file = RawFile::open(path, OpenMode::ReadOnly);
    unsigned char bytes[2];
    file.readBlock(bytes, 2);
    const bool readOk = bytes[0] == 7 && bytes[1] == 8;
    const bool writeRefused = messageOf([&] { RawFile::open(path, OpenMode::ReadWrite); }) == "File access denied";
    return readOk && writeRefused ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
}

TEST(FileRoutines, ShortReadIsReadBeyondEndOfFile) {
  TempFolder folder;
  const std::string path = folder.file("short.bin");
  testing_support::writeBytes(path, {1, 2, 3});
  RawFile file = RawFile::open(path, OpenMode::ReadOnly);
  unsigned char bytes[4];
  // Four bytes are asked of a file of three. The short read must raise an error and not pass for a
  // success with one byte left unset.
  EXPECT_EQ(messageOf([&] { file.readBlock(bytes, 4); }), "Read beyond end of file");
}

TEST(FileRoutines, AFullDiskIsDiskFull) {
  testing_support::SmallFilesystem disk(16 * 1024);
  if (!disk.available()) GTEST_SKIP() << "mounting a small filesystem needs root";
  const std::string path = disk.file("big.bin");
  RawFile file = RawFile::open(path, OpenMode::Create);
  // Four times the size of the disk, so the write cannot fit whatever the filesystem keeps for
  // itself.
  const std::vector<unsigned char> bytes(64 * 1024);
  try {
    file.writeBlock(bytes.data(), bytes.size());
    FAIL() << "wrote 64 KiB to a 16 KiB disk";
  } catch (const EInOutError& error) {
    EXPECT_STREQ(error.what(), "Disk full");
    // A full disk has the code 101, not the system's ENOSPC number.
    EXPECT_EQ(error.ErrorCode, 101);
    EXPECT_EQ(error.FileName, path);
  }
}

// Room set aside is only a hint: the length stays what was written, and a disk without
// the room says nothing until a write finds it full.
TEST(FileRoutines, RoomSetAsideChangesNoLengthAndHidesNoFullDisk) {
  TempFolder folder;
  RawFile file = RawFile::open(folder.file("data.bin"), OpenMode::Create);
  // Reserves 1 MiB, far more than is written below, so room counted as length would show at once.
  file.reserve(std::uint64_t(1) << 20);
  EXPECT_EQ(file.length(), 0u);
  const unsigned char bytes[5] = {1, 2, 3, 4, 5};
  // Writing starts past the end, so the length becomes 100 + 5 = 105 with a gap before the data.
  file.writeBlockAt(100, bytes, sizeof bytes);
  EXPECT_EQ(file.length(), 105u);
  file.close();
  // Asked of the system after the close, so this is the size on disk and not the object's own idea
  // of it.
  EXPECT_EQ(std::filesystem::file_size(folder.file("data.bin")), 105u);

  testing_support::SmallFilesystem disk(16 * 1024);
  if (!disk.available()) GTEST_SKIP() << "mounting a small filesystem needs root";
  RawFile big = RawFile::open(disk.file("big.bin"), OpenMode::Create);
  // 1 MiB cannot fit on a 16 KiB disk, yet the request must stay silent. The write below is where
  // the error belongs.
  EXPECT_EQ(messageOf([&] { big.reserve(std::uint64_t(1) << 20); }), "");
  EXPECT_EQ(big.length(), 0u);
  const std::vector<unsigned char> many(64 * 1024);
  EXPECT_EQ(messageOf([&] { big.writeBlockAt(0, many.data(), many.size()); }), "Disk full");
}

TEST(FileRoutines, RunningOutOfDescriptorsIsTooManyOpenFiles) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own, which this test uses up";
#endif
  TempFolder folder;
  const std::string path = folder.file("any.bin");
  testing_support::writeBytes(path, {1});
  ::chmod(folder.path().c_str(), 0755);
  // The result tells the outcomes apart: 0 the right message, 1 another message, 2 the limit could
  // not be set, 3 no open failed.
  const int result = testing_support::runUnprivileged([&] {
    // The limit counts descriptor numbers; 64 is past whatever the test runner holds.
    const rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    // Keeps the files open. Without it each descriptor would be given back at once and the limit
    // never reached.
    std::vector<RawFile> files;
    // 80 is more than the 64 descriptors allowed, so an open has to fail before the loop ends.
    for (int i = 0; i < 80; ++i) {
      const std::string message = messageOf([&] { files.push_back(RawFile::open(path, OpenMode::ReadOnly)); });
      if (!message.empty()) return message == "Too many open files" ? 0 : 1;
    }
    return 3;
  });
  EXPECT_EQ(result, 0);
}

TEST(FileRoutines, OtherSystemErrorsCarryTheirNumberAndTheirFile) {
  TempFolder folder;
  const std::string path = folder.file("a.bin");
  testing_support::writeBytes(path, {1});
  // Only reads fail, so the open below still succeeds and the error comes from readBlock.
  const testing_support::ScopedFaultHook hook(
      [](os::FileOperation operation, const std::string&) { return operation == os::FileOperation::Read ? EIO : 0; });
  RawFile file = RawFile::open(path, OpenMode::ReadOnly);
  unsigned char byte;
  try {
    file.readBlock(&byte, 1);
    FAIL() << "read";
  } catch (const EInOutError& error) {
    EXPECT_STREQ(error.what(), "I/O error 5");  // EIO is 5 here, not the runtime's 5
    // The same number as "File access denied", so here the text and SystemError are what tell the
    // two apart.
    EXPECT_EQ(error.ErrorCode, EIO);
    EXPECT_EQ(error.SystemError, EIO);
    EXPECT_EQ(error.FileName, path);
  }
}

TEST(FileRoutines, WriteReadLengthAndClose) {
  TempFolder folder;
  const std::string path = folder.file("data.bin");
  RawFile file = RawFile::open(path, OpenMode::Create);
  const unsigned char bytes[5] = {10, 20, 30, 40, 50};
  file.writeBlock(bytes, sizeof bytes);
  EXPECT_EQ(file.length(), 5u);
  unsigned char back[3];
  // Offsets count from 0, so three bytes from 2 on are 30, 40 and 50. The file was opened with
  // Create and can still be read.
  file.readBlockAt(2, back, 3);
  EXPECT_EQ(back[0], 30);
  EXPECT_EQ(back[2], 50);
  file.close();
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(testing_support::readBytes(path), std::vector<std::uint8_t>(bytes, bytes + 5));
  // Create replaces what was there.
  RawFile again = RawFile::open(path, OpenMode::Create);
  // The five bytes from before are gone as soon as the file is opened, before anything is written.
  EXPECT_EQ(again.length(), 0u);
}

TEST(FileRoutines, ExistsIsTrueForFilesOnly) {
  TempFolder folder;
  // An empty file still counts as existing, so the answer does not depend on its size.
  testing_support::writeBytes(folder.file("a"), {});
  std::filesystem::create_directory(folder.file("d"));
  EXPECT_TRUE(os::FileExists(folder.file("a")));
  EXPECT_FALSE(os::FileExists(folder.file("d")));
  EXPECT_FALSE(os::FileExists(folder.file("missing")));
}

}  // namespace
