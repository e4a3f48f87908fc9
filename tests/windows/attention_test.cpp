// A handed-over link that ends in an alert makes the launcher's window ask for
// attention; nothing else does.
#include <gtest/gtest.h>

#include "core/fakes.h"
#include "platform/windows/message_loop.h"
#include "platform/windows/scheme_handler.h"
#include "support/win_pump.h"
#include "test_support.h"
#include "widgets/my_app.h"

namespace qav::win32 {
namespace {

void handOver(Win32SchemeHandler& primary, const std::wstring& link) {
  COPYDATASTRUCT message{kHandoffLinkTag, static_cast<DWORD>(link.size() * sizeof(wchar_t)),
                         const_cast<wchar_t*>(link.data())};
  ASSERT_EQ(primary.receive(&message), TRUE);
}

// Through the real hand-off: the state sees a handed-over link as a link from
// outside, and only the views after those that added an alert ask.
TEST(AttentionTest, OnlyAHandedOverLinkThatAddsAnAlertAsks) {
  struct Row {
    const char* what;
    bool startFails;
    bool clientRuns;
    int expectedAsks;
    std::size_t expectedAlerts;
  };
  const Row rows[] = {
      {"a failed start", true, false, 1, 1},
      {"a started client", false, false, 0, 0},
      {"a link while a client runs", false, true, 1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    MessageLoop loop;
    Win32SchemeHandler::Options options;
    options.channel = L"QavWebLauncher.AttentionTest." + std::to_wstring(GetCurrentProcessId());
    Win32SchemeHandler primary(loop.poster(), L"launcher.exe", options);
    ASSERT_EQ(primary.role(), Win32SchemeHandler::Role::primary);

    test_support::FakeLauncher launcher;
    if (row.startFails) launcher.failWith = "The system cannot find the file specified.";
    test_support::FakeFileDialog dialog;
    auto backend = std::make_shared<test_support::MemoryBackend>();
    backend->file = R"({"qav_web.exePath":"C:\\Games\\client.exe"})";
    int asks = 0;
    MyApp app(Services{loop, primary, launcher, dialog, std::make_shared<SettingsTable>(backend)},
              [&](const AppView& view) { asks += view.askForAttention ? 1 : 0; });
    MyAppState& state = app.state();
    ASSERT_TRUE(test_support::pumpUntilIdle());  // the start-up road
    ASSERT_EQ(asks, 0);

    if (row.clientRuns) {
      handOver(primary, L"qav://jackin?address=a&port=1");
      ASSERT_TRUE(loop.runUntil([&] { return state._process != nullptr; }, 2000));
      asks = 0;
    }
    handOver(primary, L"qav://jackin?address=h&port=2");
    ASSERT_TRUE(test_support::pumpUntilIdle());

    EXPECT_EQ(asks, row.expectedAsks);
    EXPECT_EQ(state._alerts.size(), row.expectedAlerts);
  }
}

}  // namespace
}  // namespace qav::win32
