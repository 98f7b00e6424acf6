// library_state.h -- a library file as a user sees it, judged by the
// integrity check (velk_check): for tests that ask whether a library
// holds the same inserts as before, whatever leftovers a failed command
// left in it.  Programs that include it link velk_check.
#pragma once

#include <map>
#include <string>

#include "check.h"
#include "test_support.h"

namespace velk_test {

// "none" for a missing or empty file, "unsound" for a library the check
// finds damaged, else the directory size and, by name, the text of each
// insert that commands find (the first live entry of a name).
inline std::string library_state_of(const std::string &bytes) {
  if (bytes.empty()) return "none";
  const host::Report r = host::check_image(bytes.data(), bytes.size());
  if (!r.sound()) return "unsound";
  std::map<std::string, std::string> inserts;
  const size_t rs = r.text ? 81 : 80;
  for (const host::Entry &e : r.live) {
    if (!inserts.count(e.name)) {
      inserts[e.name] = bytes.substr(static_cast<size_t>(e.start - 1) * rs, static_cast<size_t>(e.count) * rs);
    }
  }
  std::string v = "size " + std::to_string(r.ndirsz) + ":";
  for (const auto &[name, text] : inserts) v += "\n" + name + "=" + text;
  return v;
}

inline std::string library_state(const std::string &path) { return library_state_of(read_file(path)); }

}  // namespace velk_test
