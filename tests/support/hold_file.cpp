// hold_file FILE READY: holds FILE as a Tavrel process changing it does (os::ChangeLock),
// makes the file READY once it does, and keeps holding it until it is ended (at most
// five minutes). Exit status 1 when FILE was held already.
#include <chrono>
#include <cstdio>
#include <thread>

#include "os/change_lock.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  try {
    const os::ChangeLock lock(argv[1]);
    if (!lock.holds()) return 3;
    if (std::FILE* ready = std::fopen(argv[2], "wb")) std::fclose(ready);
    std::this_thread::sleep_for(std::chrono::minutes(5));
  } catch (const os::EFileBusy&) {
    return 1;
  }
  return 0;
}
