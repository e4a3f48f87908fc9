// How much CPU the launcher's window spends turning its spinner, with nothing
// else going on: the real window, a waiting status, samples of a few seconds
// each. Prints the median share of one core and the frames drawn per second.
//
//   wine qav-bench-spinner-cpu.exe [samples] [seconds per sample]
//
// Under Wine the figure leaves out the wineserver's share; bench/run's CPU
// figure takes both. This one isolates the window's own drawing.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/windows/window.h"
#include "platform/windows/window_testing.h"
#include "support/win_pump.h"
#include "widgets/my_app.h"

namespace {

ULONGLONG cpuTime100ns() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto value = [](FILETIME t) {
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return value(kernel) + value(user);
}

using qav::test_support::pumpMessages;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

  qav::win32::LauncherWindow window(GetModuleHandleW(nullptr));
  qav::AppView view;
  view.status = qav::StatusWidget{"", qav::StatusType::waiting};
  view.clientButton = qav::ButtonView{"Select QAV EXE", "(empty)", "Select QAV EXE", [] {}};
  view.aboutButton = qav::ButtonView{"", "About Me", "About Me", [] {}};
  window.render(view);
  window.show(SW_SHOWNORMAL);
  pumpMessages(500);  // the first frames and the controls settle
  if (!qav::win32::testing::spinnerTimerRunning(window.hwnd())) {
    std::fprintf(stderr, "the spinner does not turn: no graphics driver in this prefix?\n");
    return 1;
  }

  std::vector<double> cpuShare, framesPerSecond;
  for (int i = 0; i < samples; ++i) {
    const ULONGLONG cpuBefore = cpuTime100ns();
    const unsigned long framesBefore = qav::win32::testing::spinnerFramesDrawn(window.hwnd());
    const ULONGLONG wallBefore = GetTickCount64();
    pumpMessages(static_cast<DWORD>(seconds) * 1000);
    const double wall = static_cast<double>(GetTickCount64() - wallBefore) / 1000.0;
    const double cpu = static_cast<double>(cpuTime100ns() - cpuBefore) / 1e7;
    cpuShare.push_back(100.0 * cpu / wall);
    framesPerSecond.push_back(
        (qav::win32::testing::spinnerFramesDrawn(window.hwnd()) - framesBefore) / wall);
  }
  std::printf(
      "spinner, %d samples of %d s: median %.2f %% of one core, %.1f frames/s "
      "(min-max %.2f-%.2f %%)\n",
      samples, seconds, median(cpuShare), median(framesPerSecond),
      *std::min_element(cpuShare.begin(), cpuShare.end()),
      *std::max_element(cpuShare.begin(), cpuShare.end()));
  return 0;
}
