// The QAV Web Launcher on Linux.
#include "platform/linux/launcher.h"

int main(int argc, char** argv) { return qav::gtk::runLauncher(argc, argv); }
