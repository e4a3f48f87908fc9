#include "platform/linux/scheme_application.h"

#include <algorithm>
#include <cstdio>

#include "platform/linux/gobject_ptr.h"

namespace qav::gtk {

namespace {

constexpr const char* kNoLinksNote = "links cannot reach this copy of the launcher while it runs";

GObjectPtr<GtkApplication> newApplication(const std::string& id, GApplicationFlags extra,
                                          gpointer handler, GCallback onCommandLine) {
  // Never G_APPLICATION_HANDLES_OPEN: it turns arguments into GFiles and
  // hands over their rewritten URIs instead of the link as given.
  GObjectPtr<GtkApplication> app(gtk_application_new(
      id.c_str(), static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | extra)));
  g_signal_connect(app.get(), "command-line", onCommandLine, handler);
  return app;
}

}  // namespace

std::vector<std::string> handOffArguments(int argc, char** argv) {
  std::vector<std::string> out;
  out.emplace_back(argc > 0 && argv[0] ? argv[0] : "qav-web-launcher");
  out.emplace_back("--");
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

std::vector<std::string> receivedArguments(const std::vector<std::string>& argv) {
  if (argv.empty()) return {};
  auto first = argv.begin() + 1;
  if (first != argv.end() && *first == "--") ++first;
  return {first, argv.end()};
}

std::string linkOf(const std::vector<std::string>& arguments) {
  return arguments.size() == 1 ? arguments.front() : std::string();
}

// --- the scheme handler ---

void GtkSchemeHandler::addListener(UrlSchemeListener* listener) { listeners_.push_back(listener); }

void GtkSchemeHandler::removeListener(UrlSchemeListener* listener) {
  std::erase(listeners_, listener);
}

void GtkSchemeHandler::requestStartupLink(std::function<void(std::optional<std::string>)> answer) {
  loop_.post([answer = std::move(answer), link = startupLink_] { answer(link); });
}

void GtkSchemeHandler::setStartupLink(std::string link) { startupLink_ = std::move(link); }

void GtkSchemeHandler::deliver(std::string link) {
  loop_.post([this, link = std::move(link)] {
    // A listener may leave while another one handles the link: only those
    // still subscribed hear it.
    const auto snapshot = listeners_;
    for (UrlSchemeListener* listener : snapshot) {
      if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
        listener->onLinkDelivered(link);
      }
    }
  });
}

// --- the application ---

SchemeApplication::SchemeApplication(Callbacks callbacks, std::string applicationId)
    : callbacks_(std::move(callbacks)), applicationId_(std::move(applicationId)) {}

int SchemeApplication::onCommandLine(GApplication* app, GApplicationCommandLine* commandLine,
                                     gpointer data) {
  auto* self = static_cast<SchemeApplication*>(data);
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(commandLine, &argc);
  const auto arguments = receivedArguments(std::vector<std::string>(argv, argv + argc));
  g_strfreev(argv);

  if (!self->primaryStarted_ && !g_application_command_line_get_is_remote(commandLine)) {
    self->primaryStarted_ = true;
    return self->callbacks_.primaryStart(GTK_APPLICATION(app), linkOf(arguments));
  }
  // Answered at once, so the later start ends without waiting for the link's
  // handling.
  if (self->callbacks_.laterStart) {
    self->callbacks_.laterStart(arguments.size() == 1 ? std::optional(arguments.front())
                                                      : std::nullopt);
  }
  return 0;
}

int SchemeApplication::run(int argc, char** argv) {
  const auto arguments = handOffArguments(argc, argv);
  std::vector<char*> handed;
  for (const auto& argument : arguments) handed.push_back(const_cast<char*>(argument.c_str()));
  handed.push_back(nullptr);

  const char* program = handed.front();
  auto callback = G_CALLBACK(&SchemeApplication::onCommandLine);
  auto app = newApplication(applicationId_, G_APPLICATION_DEFAULT_FLAGS, this, callback);

  // Registering first tells a primary from a later start, and whether there
  // is a bus at all, before any argument is looked at.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app.get()), nullptr, &error)) {
    std::fprintf(stderr, "%s: cannot register on the session bus (%s); %s.\n", program,
                 error->message, kNoLinksNote);
    g_clear_error(&error);
    app = newApplication(applicationId_, G_APPLICATION_NON_UNIQUE, this, callback);
  } else if (!g_application_get_is_remote(G_APPLICATION(app.get())) &&
             g_application_get_dbus_connection(G_APPLICATION(app.get())) == nullptr) {
    // GApplication runs on its own when there is no session bus.
    std::fprintf(stderr, "%s: no session bus; %s.\n", program, kNoLinksNote);
  }

  return g_application_run(G_APPLICATION(app.get()), static_cast<int>(arguments.size()),
                           handed.data());
}

}  // namespace qav::gtk
