// library_records.h -- library files written by hand, for every test folder.
//
// The builders give 80-column records without their newline; text_record()
// and text_records() add it, as the text form of a library file has it.
// They know the layouts and nothing of the library's code, so that a fault
// there cannot hide itself:
//
//   header    NLINES NXTDIR NXTREC NDIRSZ in four six-column fields, each
//             after a blank but the first, and the layout digit 1 in
//             column 80 (legacy_header: five-column fields, column 80
//             blank);
//   dir_line  the name in columns 1-6, the start record and the line count
//             in six columns each (legacy_dir_line: five each).
//
// library() puts a consistent library together from its entries.
//
// Header-only, free of velk's own headers and of the test framework, so
// that the fuzz targets use it too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace velk_test {

// s cut or blank-filled to width columns.
inline std::string record(std::string_view s, size_t width = 80) {
  std::string r(s.substr(0, width));
  r.resize(width, ' ');
  return r;
}

// A text library file: each record blank-filled to 80 columns and followed
// by a newline.
inline std::string text_records(const std::vector<std::string> &records) {
  std::string out;
  for (const std::string &r : records) out += record(r) + "\n";
  return out;
}

// A library file of records in either form: text (a newline after each
// record) or raw (80-byte records end to end).
inline std::string records_image(const std::vector<std::string> &records, bool text) {
  if (text) return text_records(records);
  std::string raw;
  for (const std::string &r : records) raw += record(r);
  return raw;
}

// One record and its newline, as a text library file holds it.
inline std::string text_record(std::string_view text) { return record(text) + "\n"; }

inline const std::string kBlankRecord(80, ' ');

inline std::string header(int64_t nlines, int64_t nxtdir, int64_t nxtrec, int64_t ndirsz) {
  char b[96];
  std::snprintf(b, sizeof b, "%6lld %6lld %6lld %6lld", static_cast<long long>(nlines),
                static_cast<long long>(nxtdir), static_cast<long long>(nxtrec), static_cast<long long>(ndirsz));
  return record(b, 79) + "1";
}

// Column 80 blank: the legacy layout, five-column fields.
inline std::string legacy_header(int64_t nlines, int64_t nxtdir, int64_t nxtrec, int64_t ndirsz) {
  char b[96];
  std::snprintf(b, sizeof b, "%5lld %5lld %5lld %5lld", static_cast<long long>(nlines),
                static_cast<long long>(nxtdir), static_cast<long long>(nxtrec), static_cast<long long>(ndirsz));
  return record(b);
}

inline std::string dir_line(std::string_view name, int64_t start, int64_t count) {
  char b[96];
  std::snprintf(b, sizeof b, "%-6.6s%6lld%6lld", std::string(name).c_str(), static_cast<long long>(start),
                static_cast<long long>(count));
  return record(b);
}

inline std::string legacy_dir_line(std::string_view name, int64_t start, int64_t count) {
  char b[96];
  std::snprintf(b, sizeof b, "%-6.6s%5lld%5lld", std::string(name).c_str(), static_cast<long long>(start),
                static_cast<long long>(count));
  return record(b);
}

// One insert of a hand-built library; a deleted one keeps its lines in
// the records but is named " EMPTY" with start record 0.
struct Entry {
  std::string name;
  std::vector<std::string> lines;
  bool deleted = false;
};

// A consistent library: the header, a directory line for each entry in
// order, blank directory records up to ndirsz + 1, then the entries' lines
// one after another.
inline std::vector<std::string> library(int64_t ndirsz, const std::vector<Entry> &entries,
                                        bool legacy = false) {
  std::vector<std::string> dir, lines;
  int64_t next = ndirsz + 2;
  for (const Entry &e : entries) {
    const int64_t count = static_cast<int64_t>(e.lines.size());
    const std::string name = e.deleted ? " EMPTY" : e.name;
    const int64_t start = e.deleted ? 0 : next;
    dir.push_back(legacy ? legacy_dir_line(name, start, count) : dir_line(name, start, count));
    for (const std::string &l : e.lines) lines.push_back(record(l));
    next += count;
  }
  const auto n = static_cast<int64_t>(entries.size());
  std::vector<std::string> out{legacy ? legacy_header(n, n + 2, next, ndirsz) : header(n, n + 2, next, ndirsz)};
  out.insert(out.end(), dir.begin(), dir.end());
  while (static_cast<int64_t>(out.size()) < ndirsz + 1) out.push_back(kBlankRecord);
  out.insert(out.end(), lines.begin(), lines.end());
  return out;
}

// ---- insert sources and what GET gives back ------------------------------------

// The text of a source file of lines, each ended by a newline; END is
// added as the last line.
inline std::string source_text(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + "\n";
  return s + "END\n";
}

// What GET copies for those lines: each line cut or filled to 80 columns
// with its newline, the END line included.
inline std::string filed(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += text_record(l);
  return s + text_record("END");
}

}  // namespace velk_test
