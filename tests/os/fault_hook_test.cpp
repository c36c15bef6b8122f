// The fault hook that tests put in place of the file routines' system calls.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "os/errors.h"
#include "os/file_routines.h"
#include "support/fault_hook.h"
#include "support/temp_folder.h"

using testing_support::TempFolder;
using testing_support::writeBytes;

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
