// Walks a real launcher state, driven through fakes, past every state of the
// window worth a look, and hands each to `snap` under a file name. Both front
// ends' gallery programs use it, so their pictures show the same states with
// the texts the core really writes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../core/fakes.h"
#include "widgets/my_app.h"

namespace qav::test_support {

// `render` draws a view; `snap(name)` lets the window settle and saves it.
inline void walkGallery(const std::function<void(const AppView&)>& render,
                        const std::function<void(const std::string&)>& snap,
                        const std::string& clientPath) {
  ManualLoop loop;
  FakeSchemeHandler handler;
  FakeLauncher launcher;
  FakeFileDialog files;
  auto table = std::make_shared<SettingsTable>(std::make_shared<MemoryBackend>());
  std::optional<AppView> shown;
  MyApp app(Services{loop, handler, launcher, files, table}, [&](const AppView& view) {
    shown = view;
    render(view);
  });
  auto settle = [&] { loop.runAll(); };
  auto closeAlert = [&] {
    if (shown && shown->dialog) shown->dialog->onClose();
    settle();
  };
  settle();
  snap("01-initial");

  handler.answer("");  // started without a link, no client chosen yet
  settle();
  snap("02-no-client-yet");

  shown->clientButton.onPressed();
  files.answerOldest(std::vector<std::string>{clientPath});
  settle();
  snap("03-setup-complete");
  closeAlert();

  handler.deliver("qav://jackin?address=203.0.113.7&port=7777");
  settle();
  snap("04-launched");

  handler.deliver("qav://jackin?address=203.0.113.8&port=7777");
  settle();
  snap("05-one-alert");
  handler.deliver("qav://battleonly?mobUrl=https%3A%2F%2Fexample.org%2Fmob&player=Ann");
  handler.deliver("qav://jackin?address=203.0.113.9&port=7777");
  settle();
  snap("06-three-alerts");
  while (shown->dialog) closeAlert();

  launcher.exitOldest();
  settle();
  snap("07-waiting");

  shown->aboutButton.onPressed();
  settle();
  snap("08-about");
  closeAlert();

  launcher.failWith = "The system cannot find the file specified.";
  handler.deliver("qav://jackin?address=play-01.eu.example.org&port=27015");
  settle();
  snap("09-runtime-error");
  closeAlert();
  launcher.failWith.reset();

  std::string mob = "https%3A%2F%2Fmobs.example.org%2Fshared%2F";
  for (int i = 0; i < 12; ++i) mob += "very-long-segment-" + std::to_string(i) + "%2F";
  launcher.failWith = "The system cannot find the file specified.";
  handler.deliver("qav://battleonly?mobUrl=" + mob + "&player=Ann-Marie%20O%27Neil");
  settle();
  snap("10-long-link");
  closeAlert();
  launcher.failWith.reset();
  handler.deliver("qav://battleonly?mobUrl=" + mob);  // lacks the player
  settle();
  snap("11-malformed-link");
}

}  // namespace qav::test_support
