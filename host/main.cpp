// main.cpp -- velk, the librarian: reads command lines and carries them out
// on an insert library through the system's routines.
#include <cstdio>

#include "check.h"
#include "lock.h"
#include "options.h"
#include "session.h"
#include "tools.h"
#include "velk.h"

namespace {

int show_help() {
  fputs(host::usage_text().c_str(), stdout);
  return 0;
}

int show_version() {
  printf("velk %s\n", VELK_VERSION_STRING);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // A first argument that names a tool chooses it; anything else is the
  // librarian's options and LIBRARY.
  if (argc > 1) {
    if (const host::Tool *tool = host::find_tool(argv[1])) return tool->run(argc - 1, argv + 1);
  }
  host::Session session;
  std::string error;
  switch (host::parse_options(argc, argv, session.settings, error)) {
    case host::Parsed::kHelp: return show_help();
    case host::Parsed::kVersion: return show_version();
    case host::Parsed::kError:
      fprintf(stderr, "velk: %s\nTry 'velk --help' for more information.\n", error.c_str());
      return 2;
    case host::Parsed::kCheck:
      return host::check_when_unlocked(session.settings.check.c_str(), session.settings.wait_seconds);
    case host::Parsed::kRun: break;
  }
  if (!host::start(session, error)) {
    if (session.timed_out) return host::kExitTimedOut;
    fprintf(stderr, "velk: %s\n", error.c_str());
    return 2;
  }
  return host::run(session);
}
