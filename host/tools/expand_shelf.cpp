// expand_shelf.cpp -- a library as velk expand reads it: the tools' view
// of the file (locked shared, mapped, judged by the integrity check), its
// inserts indexed by name once per run.
#include "tools/expand.h"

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

std::vector<std::string_view> insert_lines(const Shelf &shelf, const Entry &e) {
  std::vector<std::string_view> lines;
  if (e.count <= 0) return lines;
  lines.reserve(static_cast<size_t>(e.count));
  for (int64_t i = 0; i < e.count; ++i) {
    const char *line = shelf.view->line(e, i);
    lines.emplace_back(line, trimmed_length(line));
  }
  if (!lines.empty() && is_end_line(lines.back())) lines.pop_back();
  return lines;
}

}  // namespace host::expand
