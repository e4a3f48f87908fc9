// A process that saves settings through the real store and file backend, for
// the durability tests that kill it or starve it of disk space.
//
//   settings_saver loop <file>              saves "value-<n>" for n = 1, 2, ... forever
//   settings_saver once <file> <value>      saves once, prints the debug lines, a
//                                           failure reported to the caller and the
//                                           value read back from memory
#include <iostream>
#include <string>

#include "platform/files.h"
#include "settings.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const std::string file = argv[2];
  auto backend = std::make_shared<qav::FileSettingsBackend>(
      [file] { return std::optional<std::string>(file); },
      [](const std::string& line) { std::cout << "debug: " << line << std::endl; });
  qav::SettingsStore store(std::make_shared<qav::SettingsTable>(backend));

  if (mode == "loop") {
    // A long value makes each save take long enough to be cut in the middle.
    const std::string padding(8192, 'x');
    for (unsigned long n = 1;; ++n)
      store.writeSetting("exePath", "value-" + std::to_string(n) + "-" + padding);
  }
  if (mode == "once" && argc == 4) {
    qav::SaveReport report;
    report.failed = [](const std::string& reason, const std::optional<std::string>&) {
      std::cout << "reported: " << reason << std::endl;
    };
    store.writeSetting("exePath", argv[3], report);
    auto value = store.readSetting("exePath");
    std::cout << "memory: " << (value ? value->get<std::string>().size() : 0) << std::endl;
    return 0;
  }
  return 2;
}
