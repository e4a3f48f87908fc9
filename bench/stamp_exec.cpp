// Appends the monotonic clock, in nanoseconds, to FILE and then becomes
// PROGRAM: the moment a start begins, for the client-start figure.
//
//   qav-bench-stamp-exec FILE PROGRAM [ARGS...]
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%lld\n",
                              now.tv_sec * 1000000000LL + static_cast<long long>(now.tv_nsec));
  const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, line, n) != n) {
    std::perror(argv[1]);
    return 2;
  }
  ::close(fd);
  ::execv(argv[2], argv + 2);
  std::perror(argv[2]);
  return 127;
}
