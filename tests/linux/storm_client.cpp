// A client for the link storm: holds an exclusive lock on $QAV_STORM_LOCK for
// its whole life and appends one JSON line to $QAV_STORM_RECORD before it
// ends: its arguments, when it started and ended (CLOCK_MONOTONIC, shared by
// all processes of the machine) and whether another client held the lock at
// its start. $QAV_STORM_SLEEP_MS keeps it running that long.
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace {

long long nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  const long long started = nowNs();
  const char* lockPath = std::getenv("QAV_STORM_LOCK");
  const char* recordPath = std::getenv("QAV_STORM_RECORD");
  if (lockPath == nullptr || recordPath == nullptr) return 2;

  // The lock goes with the process: no client can still hold it once its
  // process has ended, whatever way it ended.
  const int lock = ::open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const bool overlap = lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0;

  if (const char* sleep = std::getenv("QAV_STORM_SLEEP_MS")) {
    const long ms = std::atol(sleep);
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0) {
    }
  }

  nlohmann::json line = {{"pid", ::getpid()},
                         {"start", started},
                         {"end", nowNs()},
                         {"overlap", overlap},
                         {"argv", std::vector<std::string>(argv, argv + argc)}};
  const std::string text =
      line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // One write to a file opened for appending: lines of clients cannot mix.
  const int out = ::open(recordPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0 || ::write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    return 3;
  }
  ::close(out);
  return 0;
}
