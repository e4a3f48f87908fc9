// When the window asks for the user's attention: only when a link from
// outside adds an alert (a failed start included), never for alerts that
// follow the user's own presses, and once per such handling.
#include <gtest/gtest.h>

#include <functional>

#include "fakes.h"
#include "widgets/my_app.h"

namespace qav {
namespace {

using namespace qav::test_support;

#ifdef _WIN32
constexpr const char* kClientPath = R"(C:\Games\Client\client.exe)";
#else
constexpr const char* kClientPath = "/games/Client/client";
#endif

constexpr const char* kJackin = "qav://jackin?address=10.0.0.1&port=7777";

// The fakes are declared before app, so they exist when it is built and outlive it. The rows go on
// driving these same objects after app has been handed them.
struct World {
  ManualLoop loop;
  FakeSchemeHandler handler;
  FakeLauncher launcher;
  FakeFileDialog dialog;
  std::shared_ptr<MemoryBackend> backend = std::make_shared<MemoryBackend>();
  std::unique_ptr<MyApp> app;
  std::vector<AppView> views;

  explicit World(bool clientStored) {
    // The stored client must be in the backend before the app is built, or start-up could read the
    // settings without it. With clientStored false the backend's file stays nullopt, which stands
    // for a settings file that does not exist.
    if (clientStored) backend->file = Json::object({{"qav_web.exePath", kClientPath}}).dump();
    app = std::make_unique<MyApp>(
        Services{loop, handler, launcher, dialog, std::make_shared<SettingsTable>(backend)},
        [this](const AppView& view) { views.push_back(view); });
  }
  MyAppState& state() { return app->state(); }
  // Counts views that carry the request, not alerts: two alerts shown by one view count as one
  // ask.
  int asks() const {
    int n = 0;
    for (const auto& v : views) n += v.askForAttention ? 1 : 0;
    return n;
  }
};

TEST(AttentionTest, OnlyAlertsFromLinksAskForAttention) {
  struct Row {
    const char* what;
    bool clientStored;
    const char* startupLink;
    std::function<void(World&)> act;
    std::size_t newAlerts;
    int asks;
  };
  // The handler is copied out of the view before it is called. A press may lead to a new view
  // being pushed, and a growing vector would destroy the function while it is still running.
  auto press = [](World& w, ButtonView AppView::*button) {
    ASSERT_FALSE(w.views.empty());
    auto onPressed = (w.views.back().*button).onPressed;
    onPressed();
  };
  const Row rows[] = {
      {"a link whose start fails", true, "",
       [](World& w) {
         w.launcher.failWith = "No such file or directory";
         w.handler.deliver(kJackin);
       },
       1, 1},
      {"a link whose client starts", true, "", [](World& w) { w.handler.deliver(kJackin); }, 0, 0},
      {"a link while the client runs", true, "",
       [](World& w) {
         // The first link starts the client and the loop settles it. FakeLauncher reports an exit
         // only through exitOldest, which is not called here, so the second link finds the client
         // running. The views are cleared in between so that the asks counted belong to the second
         // link.
         w.handler.deliver(kJackin);
         w.loop.runAll();
         w.views.clear();
         w.handler.deliver(kJackin);
       },
       1, 1},
      {"a start-up link whose start fails", true, kJackin, [](World&) {}, 1, 1},
      {"About pressed", true, "", [&](World& w) { press(w, &AppView::aboutButton); }, 1, 0},
      {"the first client chosen", false, "",
       [&](World& w) {
         press(w, &AppView::clientButton);
         w.dialog.answerOldest(std::vector<std::string>{kClientPath});
       },
       1, 0},
      {"a link and About pressed before the next drawing", true, "",
       [&](World& w) {
         // The loop is not turned between the link and the press, so both alerts wait for the same
         // drawing. That gives two new alerts but one ask, and the press must not cancel the ask
         // the link has earned.
         w.launcher.failWith = "No such file or directory";
         w.handler.deliver(kJackin);
         press(w, &AppView::aboutButton);
       },
       2, 1},
      {"About pressed, then a link that adds nothing", true, "",
       [&](World& w) {
         // No failure is set, so the link starts the client and adds no alert. The one waiting
         // alert comes from the press, and a link handled while it waits must not turn it into an
         // ask.
         press(w, &AppView::aboutButton);
         w.handler.deliver(kJackin);
       },
       1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    World w(row.clientStored);
    if (row.startupLink[0] == '\0') {
      w.handler.answer("");
      w.loop.runAll();
      // Start-up must have drawn at least once for this to work. The one view left is what press
      // takes its buttons from.
      w.views.erase(w.views.begin(), w.views.end() - 1);  // keep the latest for presses
      ASSERT_EQ(w.asks(), 0) << "nothing asks at start-up";
    } else {
      w.launcher.failWith = "No such file or directory";
    }
    // Taken after an ordinary start-up has settled but before a start-up link is answered, so the
    // difference below covers just the alerts of the link or press under test.
    const std::size_t alertsBefore = w.state()._alerts.size();
    if (row.startupLink[0] != '\0') w.handler.answer(std::string(row.startupLink));
    row.act(w);
    w.loop.runAll();
    EXPECT_EQ(w.state()._alerts.size() - alertsBefore, row.newAlerts);
    EXPECT_EQ(w.asks(), row.asks);
    // Asked once: closing the alert draws again without asking.
    if (!w.views.empty() && w.views.back().dialog) {
      w.views.back().dialog->onClose();
      w.loop.runAll();
      EXPECT_EQ(w.asks(), row.asks);
    }
  }
}

// The window the state draws into, as the front ends give it.
struct RecordingWindow : WindowPort {
  // Set by the test before the app is built, and reported unchanged through isActive.
  bool active = false;
  int renders = 0;
  int requests = 0;
  void render(const AppView& /*view*/) override { ++renders; }
  bool isActive() const override { return active; }
  void requestAttention() override { ++requests; }
};

// Both rows run the same failing link and differ only in window.active. The background window gets
// one request and the active one none, while both are drawn again.
TEST(AttentionTest, TheWindowIsAskedOnlyWhenItIsNotTheActiveOne) {
  const struct {
    bool active;
    int requests;
  } rows[] = {{false, 1}, {true, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.active ? "active window" : "window in the background");
    ManualLoop loop;
    FakeSchemeHandler handler;
    FakeLauncher launcher;
    FakeFileDialog dialog;
    auto backend = std::make_shared<MemoryBackend>();
    backend->file = Json::object({{"qav_web.exePath", kClientPath}}).dump();
    RecordingWindow window;
    window.active = row.active;
    MyApp app(Services{loop, handler, launcher, dialog, std::make_shared<SettingsTable>(backend)},
              window);
    handler.answer("");
    loop.runAll();
    ASSERT_EQ(window.requests, 0) << "nothing asks at start-up";
    // Start-up may already have drawn, so renders are compared with this count, whereas requests
    // were just shown to be zero and can be compared directly.
    const int rendersBefore = window.renders;

    launcher.failWith = "No such file or directory";
    handler.deliver(kJackin);
    loop.runAll();
    EXPECT_GT(window.renders, rendersBefore) << "every view is drawn, asked for or not";
    EXPECT_EQ(window.requests, row.requests);
  }
}

}  // namespace
}  // namespace qav
