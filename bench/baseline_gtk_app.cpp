// The bare GtkApplication the launcher's hand-off is compared with: the
// first start stays up with no window; a later start hands its argv over the
// session bus, the first one writes the first argument down, and the later
// start ends once the first one has answered.
//
//   QAV_BENCH_RECEIVED=FILE qav-bench-gtk-app [ARG]
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

int onCommandLine(GApplication* app, GApplicationCommandLine* commandLine, gpointer) {
  if (!g_application_command_line_get_is_remote(commandLine)) {
    g_application_hold(app);
    return 0;
  }
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(commandLine, &argc);
  if (const char* path = std::getenv("QAV_BENCH_RECEIVED")) {
    const std::string line = std::string(argc > 1 ? argv[1] : "") + "\n";
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }
  g_strfreev(argv);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  GtkApplication* app =
      gtk_application_new("org.qav.BenchBaseline", G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app, "command-line", G_CALLBACK(onCommandLine), nullptr);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
