// Any settings file: loading must either fail cleanly or give a table that a
// save writes back as an object holding every member it had, in order, with
// our value changed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "settings.h"

namespace {

class Backend : public qav::SettingsBackend {
 public:
  std::optional<std::string> locate() override { return std::string("settings.json"); }
  std::optional<std::string> readWhole(const std::string&) override { return file; }
  void replaceWhole(const std::string&, const std::string& content) override { file = content; }
  std::string keepCopyAside(const std::string&, const std::string&) override {
    return "settings.json.bad";
  }
  void debugLine(const std::string&) override {}
  std::optional<std::string> file;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto backend = std::make_shared<Backend>();
  backend->file = std::string(reinterpret_cast<const char*>(data), size);
  qav::SettingsStore store(std::make_shared<qav::SettingsTable>(backend));
  qav::Json before;
  try {
    (void)store.readSetting("exePath");
    before = qav::Json::parse(*backend->file);
  } catch (const std::exception&) {
    return 0;  // not a settings file we can load: every use fails, nothing is written
  }
  store.writeSetting("exePath", "C:\\Games\\Client\\client.exe");
  const qav::Json after = qav::Json::parse(*backend->file);
  if (!after.is_object()) std::abort();
  qav::Json expected = before.is_object() ? before : qav::Json::object();
  expected["qav_web.exePath"] = "C:\\Games\\Client\\client.exe";
  if (after.dump() != expected.dump()) std::abort();
  return 0;
}
