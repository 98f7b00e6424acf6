// images.h -- library files built record by record, for the cases that
// the librarian would never write itself.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace velk_host_test {

// 80 columns: text, then blanks.
inline std::string cols(const std::string &text) {
  std::string r = text;
  r.resize(80, ' ');
  return r;
}

// A header record in the current layout.
inline std::string header(int nlines, int nxtdir, int nxtrec, int ndirsz) {
  char h[64];
  snprintf(h, sizeof h, "%6d %6d %6d %6d", nlines, nxtdir, nxtrec, ndirsz);
  std::string r = cols(h);
  r[79] = '1';
  return r;
}

// A directory line in the current layout.
inline std::string dirline(const std::string &name, int start, int count) {
  char d[64];
  snprintf(d, sizeof d, "%-6s%6d%6d", name.c_str(), start, count);
  return cols(d);
}

// A library of records, raw (80 bytes each) or text (a newline after each).
inline std::string image(const std::vector<std::string> &records, bool text) {
  std::string r;
  for (const std::string &rec : records) r += rec + (text ? "\n" : "");
  return r;
}

}  // namespace velk_host_test
