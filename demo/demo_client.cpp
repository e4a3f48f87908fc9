// A stand-in for the game client: writes down the arguments and the folder it
// was started in, so the whole road from a link to a started client can be
// tried (and tested) without the game.
//
// Each start appends one JSON line {"argv":[...],"cwd":"..."} to the file
// named by QAV_DEMO_RECORD, or to qav-demo-client.log in the folder it was
// started in, and prints the same line. With QAV_DEMO_SLEEP_MS it waits that
// long before exiting, like a client that keeps running.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

#ifdef _WIN32
std::string narrow(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}
#endif

int record(const std::vector<std::string>& args) {
#ifdef _WIN32
  std::string cwd = narrow(std::filesystem::current_path().c_str());
#else
  std::string cwd = std::filesystem::current_path().string();
#endif
  std::string line = "{\"argv\":[";
  for (std::size_t i = 0; i < args.size(); ++i) line += (i ? "," : "") + jsonString(args[i]);
  line += "],\"cwd\":" + jsonString(cwd) + "}";

#ifdef _WIN32
  const wchar_t* target = _wgetenv(L"QAV_DEMO_RECORD");
  std::filesystem::path file = target && *target ? std::filesystem::path(target)
                                                 : std::filesystem::path("qav-demo-client.log");
#else
  const char* target = std::getenv("QAV_DEMO_RECORD");
  std::filesystem::path file = target && *target ? std::filesystem::path(target)
                                                 : std::filesystem::path("qav-demo-client.log");
#endif
  std::ofstream(file, std::ios::app) << line << "\n";
  std::cout << line << std::endl;

  if (const char* sleep = std::getenv("QAV_DEMO_SLEEP_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(sleep)));
  }
  return 0;
}

}  // namespace

#ifdef _WIN32
// The wide entry sees the arguments as the C runtime splits the command line,
// without a trip through the ANSI code page.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i]));
  return record(args);
}
#else
int main(int argc, char** argv) { return record(std::vector<std::string>(argv, argv + argc)); }
#endif
