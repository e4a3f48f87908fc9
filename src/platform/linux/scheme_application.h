// The single-copy application on the session bus and the URL-scheme handler
// it feeds: the first copy of the launcher is the primary; a later start
// hands its arguments to it and ends.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports.h"

namespace qav::gtk {

inline constexpr const char* kApplicationId = "org.qav.WebLauncher";

// What the launcher hands to GApplication: the program, "--", then the user's
// arguments. Both GApplication and GTK read options from the command line,
// also in a later start that only forwards it (GTK 3 loads the library named
// by --gtk-module=), and a link is text from a web page; after "--" nothing
// is read as an option.
std::vector<std::string> handOffArguments(int argc, char** argv);

// The user's arguments from the argv that reaches the command-line handler,
// program included. GOption keeps our "--" whenever an argument after it
// starts with '-' and strips it otherwise, so a "--" in second place is
// always ours, and a stripped one leaves nothing to drop.
std::vector<std::string> receivedArguments(const std::vector<std::string>& argv);

// Exactly one argument is a link; any other count is a start without one
// (the empty text).
std::string linkOf(const std::vector<std::string>& arguments);

class GtkSchemeHandler : public UrlSchemeHandler {
 public:
  explicit GtkSchemeHandler(EventLoop& loop) : loop_(loop) {}

  void addListener(UrlSchemeListener* listener) override;
  void removeListener(UrlSchemeListener* listener) override;
  // Answers through the loop with the link set by setStartupLink, nullopt
  // before that.
  void requestStartupLink(std::function<void(std::optional<std::string>)> answer) override;

  void setStartupLink(std::string link);
  // Hands `link` to every listener through the loop, byte for byte.
  void deliver(std::string link);

 private:
  EventLoop& loop_;
  std::vector<UrlSchemeListener*> listeners_;
  std::optional<std::string> startupLink_;
};

class SchemeApplication {
 public:
  struct Callbacks {
    // The primary's own start, after the toolkit is initialised: gets the
    // start-up link ("" for none) and returns the exit status; a non-zero
    // status ends the run before any window exists.
    std::function<int(GtkApplication* app, const std::string& link)> primaryStart;
    // A later start handed over from another copy: its link, nullopt when it
    // was started without one.
    std::function<void(const std::optional<std::string>& link)> laterStart;
  };

  explicit SchemeApplication(Callbacks callbacks, std::string applicationId = kApplicationId);
  SchemeApplication(const SchemeApplication&) = delete;
  SchemeApplication& operator=(const SchemeApplication&) = delete;

  // Becomes the primary and runs until the last window has closed, or hands
  // the arguments to the running primary and returns its answer. Without a
  // session bus it runs on its own and says on standard error that links
  // cannot reach it.
  int run(int argc, char** argv);

 private:
  static int onCommandLine(GApplication* app, GApplicationCommandLine* commandLine, gpointer self);

  Callbacks callbacks_;
  std::string applicationId_;
  bool primaryStarted_ = false;
};

}  // namespace qav::gtk
