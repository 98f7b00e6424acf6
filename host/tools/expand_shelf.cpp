// expand_shelf.cpp -- a library as velk expand reads it: the tools' view
// of the file (locked shared, mapped, judged by the integrity check), its
// inserts indexed by name once per run.
#include "tools/expand.h"

#include <cstring>

#include "shared/filing.h"

namespace host::expand {

bool open_shelf(const std::string &path, Shelf &shelf, std::string &error, int64_t wait_seconds) {
  shelf.label = path;
  shelf.view = std::make_unique<LibraryView>();
  if (!shelf.view->open(path, error, wait_seconds)) return false;
  const std::vector<Entry> &inserts = shelf.view->inserts();  // the first entry of each name
  shelf.index.clear();
  shelf.index.reserve(inserts.size());
  for (const Entry &e : inserts) shelf.index.emplace(trimmed_name(e.name), &e);
  return true;
}

int64_t insert_length(const Shelf &shelf, const Entry &e) {
  if (e.count <= 0) return 0;
  if (!shelf.view->report().keeps_case) {
    return is_end_line(insert_line(shelf, e, e.count - 1)) ? e.count - 1 : e.count;
  }
  // A library that keeps case holds its END line as given ("end"): it is
  // the line whose case-rule form is one, which needs the script blocks
  // of the lines before it.
  bool script = false, end = false;
  char line[kColumns];
  for (int64_t i = 0; i < e.count; ++i) {
    memcpy(line, shelf.view->line(e, i), kColumns);
    end = file_line(line, script, true);
  }
  return end ? e.count - 1 : e.count;
}

std::string_view insert_line(const Shelf &shelf, const Entry &e, int64_t i) {
  const char *line = shelf.view->line(e, i);
  return std::string_view(line, trimmed_length(line));
}

}  // namespace host::expand
