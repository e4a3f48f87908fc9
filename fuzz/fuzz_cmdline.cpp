// Whatever the command-line builder accepts must split back, under the C
// runtime's rule (the test oracle) and under CommandLineToArgvW's (the
// launcher's own splitter), into exactly its input.
// The input is the program and its arguments separated by 0xFF bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/win_cmdline.h"
#include "support/win_splitters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF) {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  const std::string program = parts.front();
  const std::vector<std::string> args(parts.begin() + 1, parts.end());
  std::string line;
  try {
    line = qav::buildWindowsCommandLine(program, args);
  } catch (const qav::CommandLineError&) {
    return 0;
  }
  if (qav::test_support::splitLikeCRuntime(line) != parts) std::abort();
  if (qav::splitWindowsCommandLine(line) != parts) std::abort();
  return 0;
}
