// A stand-in client for the hand-off benchmark: its first action is to read
// the monotonic clock, which it then appends, in nanoseconds, to the file
// named by QAV_BENCH_CLIENT_STAMPS. Linked statically, so the stamp is taken
// as soon as the process runs. With QAV_BENCH_CLIENT_HOLD_MS it then stays
// that long, like a game that is being played.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool stamp(const timespec& now) {
  const char* path = std::getenv("QAV_BENCH_CLIENT_STAMPS");
  if (path == nullptr) return true;
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%lld\n",
                              now.tv_sec * 1000000000LL + static_cast<long long>(now.tv_nsec));
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, line, n) == n;
  ::close(fd);
  return written;
}

}  // namespace

int main() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const bool stamped = stamp(now);
  if (const char* hold = std::getenv("QAV_BENCH_CLIENT_HOLD_MS")) {
    const long ms = std::atol(hold);
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&wait, nullptr);
  }
  return stamped ? 0 : 1;
}
