// tools.cpp -- the table of tools.
#include "tools/tools.h"

#include <cstdio>
#include <cstring>


namespace host {
namespace {

const Tool kTools[] = {
    {"check", "[--json] [--wait SECONDS] LIBRARY", "check LIBRARY without changing it (as --check)", run_check_tool},
    {"expand", "[-L LIBRARY]... [-o OUTPUT] [OPTION]... SOURCE...",
     "expand the INCLUDE lines of Fortran SOURCEs", run_expand_tool},
    {"export", "[--wait SECONDS] LIBRARY DIR", "write each live insert into DIR as a text file", run_export_tool},
    {"import", "[--size N] [--wait SECONDS] LIBRARY DIR", "make LIBRARY hold exactly the inserts of DIR", run_import_tool},
    {"grep", "[-i] [-n] [-l] [--wait SECONDS] PATTERN LIBRARY", "print the insert lines that match PATTERN", run_grep_tool},
};

}  // namespace

const Tool *find_tool(const char *word) {
  for (const Tool &t : kTools) {
    if (strcmp(word, t.word) == 0) return &t;
  }
  return nullptr;
}

std::string tools_help() {
  std::string text = "Tools (velk TOOL --help tells more):\n";
  for (const Tool &t : kTools) {
    std::string left = std::string("  velk ") + t.word + " " + t.synopsis;
    if (left.size() < 34) left.resize(34, ' ');
    else left += "\n" + std::string(34, ' ');
    text += left + t.summary + "\n";
  }
  return text;
}

}  // namespace host
