// command_test.h -- the setting the command tests run in.
//
// CommandTest gives each test a fresh system in a scratch directory: the
// library units 19 and 20 on the files lib19 and lib20, the terminal output
// on the file terminal, the source of inserts in source, GET's copies in
// copy and INI's answer in answer.  Around it: a reader that finds an
// insert in a library file without the library's help, so that a test can
// judge what a dead process left behind.  Library files written by hand
// come from library_records.h.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library_records.h"
#include "velk_state.h"

namespace velk_cmd {

using namespace velk_test;

constexpr int64_t kLui = 11, kLuo = 12, kLuu = 13, kLuv = 14;

// A command line or a name buffer: 20 character words.
using Words20 = std::array<int64_t, 20>;

// The text cut or blank-filled to 20 character words.
inline Words20 command(std::string_view text) {
  Words20 w;
  std::vector<int64_t> v = words(text.substr(0, 20), 20);
  std::copy(v.begin(), v.end(), w.begin());
  return w;
}

// A name buffer holding '#' everywhere, so that what a routine leaves
// alone shows.
inline Words20 name_buffer() {
  Words20 w;
  w.fill(char_word('#'));
  return w;
}

// The 80-column records of a text library file (each followed by a
// newline); a record without its newline fails the test.
inline std::vector<std::string> records_of(const std::string &bytes) {
  std::vector<std::string> out;
  for (size_t at = 0; at < bytes.size(); at += 81) {
    if (at + 81 > bytes.size() || bytes[at + 80] != '\n') {
      ADD_FAILURE() << "not a text record at byte " << at;
      break;
    }
    out.push_back(bytes.substr(at, 80));
  }
  return out;
}

// Record rec of a text library file, read on its own (for files too large
// to read whole); "<none>" when the file does not hold it.
inline std::string record_at(const std::string &file, int64_t rec) {
  std::string bytes(81, '\0');
  FILE *f = std::fopen(file.c_str(), "rb");
  if (!f) return "<none>";
  std::fseek(f, static_cast<long>((rec - 1) * 81), SEEK_SET);
  size_t n = std::fread(bytes.data(), 1, 81, f);
  std::fclose(f);
  return n == 81 && bytes[80] == '\n' ? bytes.substr(0, 80) : "<none>";
}

// ---- reading a library file without the library ------------------------------

// A number field, blanks ignored.
inline int64_t number_in(const std::string &r, size_t column, size_t width) {
  std::string digits = "0";
  for (char c : r.substr(column, width)) {
    if (c != ' ') digits += c;
  }
  return std::stoll(digits);
}

// The lines of the insert named name (six characters, blank-filled) in a
// library whose header is in the current layout, directory lines read by
// column 18 as the library does; nothing when there is no such live entry.
inline std::optional<std::vector<std::string>> insert_in(const std::vector<std::string> &recs,
                                                         const std::string &name) {
  if (recs.empty()) return std::nullopt;
  const int64_t nlines = number_in(recs[0], 0, 6);
  for (int64_t rec = 2; rec <= nlines + 1; ++rec) {
    const std::string &d = recs.at(static_cast<size_t>(rec - 1));
    const bool current = d[17] != ' ';
    const int64_t start = current ? number_in(d, 6, 6) : number_in(d, 6, 5);
    const int64_t count = current ? number_in(d, 12, 6) : number_in(d, 11, 5);
    if (d.substr(0, 6) != name || start == 0) continue;
    std::vector<std::string> lines;
    for (int64_t i = 0; i < count; ++i) lines.push_back(recs.at(static_cast<size_t>(start + i - 1)));
    return lines;
  }
  return std::nullopt;
}

// ---- the fixture -------------------------------------------------------------

class CommandTest : public VelkTest {
 protected:
  void SetUp() override {
    VelkTest::SetUp();
    if (HasFatalFailure()) return;
    VELK_VELKBK();
    velk_unit_assign(19, path("lib19").c_str());
    velk_unit_assign(20, path("lib20").c_str());
    velk_unit_assign(kLui, path("answer").c_str());
    velk_unit_assign(kLuu, path("copy").c_str());
    velk_unit_assign(kLuv, path("source").c_str());
    ASSERT_EQ(velk_unit_open_write(kLuo, path("terminal").c_str(), 0), VELK_UNIT_OK);
    VELK_LUNITS.LUI = kLui;
    VELK_LUNITS.LUO = kLuo;
    VELK_LUNITS.LUL = 19;
    VELK_LUNITS.LUU = kLuu;
    VELK_LUNITS.LUIDX = 1;
    VELK_LUNITS.LUV = kLuv;
  }

  // Connects unit 19 to lib19 as the host does at start-up.
  static void connect_library() {
    const int64_t limit = 0, pair = 19, index = 1;
    VELK_DEFFLE(&limit, &pair, &index);
  }

  // Writes records as lib19, connects it and reads its header.
  void load(const std::vector<std::string> &recs) {
    write_file(path("lib19"), text_records(recs));
    connect_library();
    const int64_t mode = 1, unit = 19;
    int64_t status = -1;
    VELK_FSTREC(&mode, &unit, &status);
    ASSERT_EQ(status, 0);
  }

  // Makes lib19 an empty library through INI, confirmed with Y; the
  // question is taken off the terminal.
  void init(int64_t size, int64_t maxrec = 1000) {
    connect_library();
    answer("Y");
    const Words20 line = command("INI " + std::to_string(size));
    int64_t status = -1;
    VELK_INI(line.data(), &status, &maxrec);
    ASSERT_EQ(status, 0);
    terminal();
  }

  // What LUI delivers as INI's answer.
  void answer(std::string_view text) {
    write_file(path("answer"), std::string(text) + "\n");
    ASSERT_EQ(velk_unit_open_read(kLui, nullptr), VELK_UNIT_OK);
  }

  // Makes LUV read these lines from their start: the file source, each
  // line ended by a newline.
  void source(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &l : lines) text += l + "\n";
    write_file(path("source"), text);
    ASSERT_EQ(velk_unit_open_read(kLuv, nullptr), VELK_UNIT_OK);
  }

  // The next line LUV would deliver, or "<eof>".
  static std::string next_source_line() {
    char buf[256];
    int r = velk_unit_read_line(kLuv, buf, sizeof buf, nullptr);
    return r == VELK_UNIT_OK ? std::string(buf) : r == VELK_UNIT_EOF ? "<eof>" : "<error>";
  }

  // ADD of name; returns the status.
  int64_t add(std::string_view name, int64_t maxrec = 1000) {
    const Words20 line = command("ADD " + std::string(name));
    Words20 buf = name_buffer();
    int64_t status = -1;
    VELK_IFADD(line.data(), buf.data(), &status, &maxrec);
    return status;
  }

  // Files an insert of these lines (an END line is added) and checks that
  // it was added.
  void file(std::string_view name, std::vector<std::string> lines, int64_t maxrec = 1000) {
    lines.push_back("END");
    source(lines);
    ASSERT_EQ(add(name, maxrec), 1);
  }

  // CHE, DEL or GET on this command line; the status.  The name buffer
  // comes back when name is given.
  using NameRoutine = void (*)(const int64_t *, int64_t *, int64_t *);
  static int64_t call(NameRoutine routine, const std::string &line, Words20 *name = nullptr) {
    const Words20 cmd = command(line);
    Words20 own = name_buffer();
    int64_t status = -1;
    routine(cmd.data(), (name ? name : &own)->data(), &status);
    return status;
  }

  // REP on this command line; the status.
  static int64_t rep(const std::string &line, int64_t maxrec = 1000, Words20 *name = nullptr) {
    const Words20 cmd = command(line);
    Words20 own = name_buffer();
    int64_t status = -1;
    VELK_REP(cmd.data(), (name ? name : &own)->data(), &status, &maxrec);
    return status;
  }

  // The DIR report.
  std::vector<std::string> directory(int64_t maxrec = 1000) {
    VELK_DIR(&maxrec);
    return terminal();
  }

  // The lines written to the terminal since the last call.
  std::vector<std::string> terminal() {
    const std::string all = read_file(path("terminal"));
    std::vector<std::string> lines;
    size_t at = seen_;
    while (at < all.size()) {
      size_t nl = all.find('\n', at);
      if (nl == std::string::npos) {
        ADD_FAILURE() << "terminal line without its newline";
        break;
      }
      lines.push_back(all.substr(at, nl - at));
      at = nl + 1;
    }
    seen_ = at;
    return lines;
  }

  // The records of a library file.
  std::vector<std::string> records(const std::string &file = "lib19") const {
    return records_of(read_file(path(file)));
  }

 private:
  size_t seen_ = 0;
};

}  // namespace velk_cmd
