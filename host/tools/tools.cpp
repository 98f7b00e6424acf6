// tools.cpp -- the table of tools: each one's word, option table, line of
// velk --help and routine.
#include "tools/tools.h"

#include <cstdio>
#include <cstring>

namespace host {
namespace {

// A single table feeds the lookup by word, the help text and the list of option tables, so a row
// added here reaches all three, and the row order is the order of both lists.
const Tool kTools[] = {
    {"check", &check_options, "check LIBRARY without changing it (as --check)", run_check_tool},
    {"expand", &expand_options, "expand the INCLUDE lines of Fortran SOURCEs", run_expand_tool},
    {"export", &export_options, "write each live insert into DIR as a text file", run_export_tool},
    {"import", &import_options, "make LIBRARY hold exactly the inserts of DIR", run_import_tool},
    {"grep", &grep_options, "print the insert lines that match PATTERN", run_grep_tool},
    {"snapshot", &snapshot_options, "copy LIBRARY as it stands, for one build", run_snapshot_tool},
};

}  // namespace

const Tool *find_tool(const char *word) {
  for (const Tool &t : kTools) {
    // The match is exact and case-sensitive, so "./check" or "Check" names no tool; word must not
    // be null.
    if (strcmp(word, t.word) == 0) return &t;
  }
  return nullptr;
}

std::string tools_help() {
  std::string text = "Tools (velk TOOL --help tells more):\n";
  for (const Tool &t : kTools) {
    std::string left = std::string("  ") + t.options->name + " " + opt::synopsis(*t.options);
    // Summaries start at column 34, counted from 0. A left part of 33 characters gets one blank;
    // one of 34 would touch its summary, so that moves to an indented line of its own.
    if (left.size() < 34) left.resize(34, ' ');
    else left += "\n" + std::string(34, ' ');
    text += left + t.summary + "\n";
  }
  return text;
}

std::vector<const opt::Command *> tool_options() {
  std::vector<const opt::Command *> tables;
  for (const Tool &t : kTools) tables.push_back(t.options);
  return tables;
}

}  // namespace host
