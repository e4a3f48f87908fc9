// A stand-in for a hostile GTK module: loading it leaves a file behind, so a
// test can tell whether an argument such as --gtk-module=<this library> was
// acted on.
#include <cstdlib>
#include <fstream>

namespace {

[[gnu::constructor]] void markLoaded() {
  if (const char* marker = std::getenv("QAV_PROBE_MARKER")) {
    std::ofstream(marker, std::ios::app) << "loaded\n";
  }
}

}  // namespace
