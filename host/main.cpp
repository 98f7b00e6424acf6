// main.cpp -- velk's entry: descriptors 0 to 2 made safe first, then a
// tool chosen by the first argument (tools/), or else the librarian's
// options read and their answer given: --help, --version, the completion
// script, --check, or a session on the library (librarian/).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "check/check.h"
#include "shared/fs.h"
#include "shared/lock.h"
#include "librarian/commands.h"
#include "librarian/options.h"
#include "librarian/session.h"
#include "shared/voice.h"
#include "tools/tools.h"
#include "velk.h"

namespace {

int show_help() {
  fputs(host::usage_text(host::tools_help()).c_str(), stdout);
  return 0;
}

// completion/velk.bash, made from the option tables of the librarian and
// the tools.
int show_completion() {
  const std::vector<const host::opt::Command *> tools = host::tool_options();
  fputs(host::opt::bash_completion(host::librarian_options(), tools, host::command_words()).c_str(), stdout);
  return 0;
}

int show_version() {
  printf("velk %s\n", VELK_VERSION_STRING);
  return 0;
}

// Makes sure descriptors 0, 1 and 2 are open, on /dev/null where they were
// closed, before anything else is opened: a file opened later would
// otherwise take one of those numbers, and the library would be read as
// commands or written over by reports and messages.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (host::fs::fcntl(fd, F_GETFD, 0) != -1 || errno != EBADF) continue;
    int null = host::fs::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null == fd) continue;
    // Without /dev/null there is no safe way on: stop before touching a file.
    if (null >= 0) host::fs::close(null);
    _exit(2);
  }
}

}  // namespace

int main(int argc, char **argv) {
  open_standard_descriptors();
  // Under a file-size limit (ulimit -f) a write past it fails with EFBIG,
  // which every writer reports, instead of killing the process with a
  // partial file left behind.
  signal(SIGXFSZ, SIG_IGN);
  // A first argument that names a tool chooses it; anything else is the
  // librarian's options and LIBRARY.
  if (argc > 1) {
    if (const host::Tool *tool = host::find_tool(argv[1])) {
      host::set_speaker(std::string("velk ") + tool->word);
      return tool->run(argc - 1, argv + 1);
    }
  }
  host::Session session;
  std::string error;
  switch (host::parse_options(argc, argv, session.settings, error)) {
    case host::Parsed::kHelp: return show_help();
    case host::Parsed::kVersion: return show_version();
    case host::Parsed::kCompletion: return show_completion();
    case host::Parsed::kError: return host::opt::usage_error(host::librarian_options(), error);
    case host::Parsed::kCheck:
      return host::check_when_unlocked(session.settings.check.c_str(), session.settings.wait_seconds,
                                         session.settings.json);
    case host::Parsed::kRun: break;
  }
  if (!host::start_session(session, error)) return host::start_failed(session, error);
  return host::run(session);
}
