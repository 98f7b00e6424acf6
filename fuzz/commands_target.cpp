// commands_target.cpp -- command lines and insert sources of arbitrary
// bytes, run one after another on a small library.
//
// The input is text: an optional first line "#N" sets MAXREC (1 to 4000,
// default 200); then command lines, up to a line "--"; the rest is the
// insert source that ADD and REP read.  A command line whose first word is
// a command (in any case) runs that command; any other picks one by its
// first byte.  The routine gets the first 20 bytes of the line as typed.
// INI reads its answer from the same lines, as in a session.
//
// Besides no crash, hang or sanitizer report: after every command that
// returns, and after one that ends the process, the current library file
// passes the check; after one that returns, the header in memory is the
// header in the file.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "check.h"
#include "harness.h"
#include "library_records.h"
#include "velk.h"

namespace {

// A directory of 4: ABC (2 lines), a deleted entry, XYZ (1 line).
std::string start_library() {
  using velk_test::dir_line;
  return velk_test::text_records({velk_test::header(3, 5, 11, 4), dir_line("ABC", 6, 2), dir_line(" EMPTY", 0, 1),
                                  dir_line("XYZ", 10, 1), "", "FIRST LINE", "END", "DELETED", "END", "ONLY", "END"});
}

struct Input {
  int64_t maxrec = 200;
  std::string commands, source;
};

Input split(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  Input in;
  if (text.rfind("#", 0) == 0) {
    const size_t end = text.find('\n');
    int64_t n = 0;
    for (size_t i = 1; i < text.size() && i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
      n = n * 10 + (text[i] - '0');
      if (n > 4000) n = 4000;
    }
    in.maxrec = n < 1 ? 1 : n;
    text.erase(0, end == std::string::npos ? text.size() : end + 1);
  }
  if (text.rfind("--\n", 0) == 0) {
    in.source = text.substr(3);
    return in;
  }
  const size_t cut = text.find("\n--\n");
  in.commands = text.substr(0, cut == std::string::npos ? text.size() : cut + 1);
  if (cut != std::string::npos) in.source = text.substr(cut + 4);
  return in;
}

std::string upper_word(const std::string &line) {
  size_t b = line.find_first_not_of(' ');
  std::string w;
  for (size_t i = b; i != std::string::npos && i < line.size() && line[i] != ' ' && w.size() < 3; ++i) {
    char c = line[i];
    w += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  return w;
}

void carry_out(const std::string &line, int64_t maxrec) {
  static const char *const kWords[] = {"ADD", "REP", "DEL", "CHE", "GET", "NUM", "DIR", "DUM", "INI", "PAC", "HEL"};
  const std::string word = upper_word(line);
  int which = -1;
  for (int i = 0; i < 11; ++i) {
    if (word == kWords[i]) which = i;
  }
  if (which < 0) which = line.empty() ? 5 : static_cast<unsigned char>(line[0]) % 11;
  int64_t cmd[20], name[20], status = 0, count = 0;
  fuzz::command_line(line, cmd);
  memset(name, 0, sizeof name);
  const int64_t unit = fuzz::kOutput;
  switch (which) {
    case 0: VELK_IFADD(cmd, name, &status, &maxrec); break;
    case 1: VELK_REP(cmd, name, &status, &maxrec); break;
    case 2: VELK_DEL(cmd, name, &status); break;
    case 3: VELK_CHE(cmd, name, &status); break;
    case 4: VELK_GET(cmd, name, &status); break;
    case 5: VELK_NUM(&count); break;
    case 6: VELK_DIR(&maxrec); break;
    case 7: VELK_DUM(); break;
    case 8: VELK_INI(cmd, &status, &maxrec); break;
    case 9: VELK_PAC(cmd, &status, &maxrec); break;
    default: VELK_IFHELP(&unit); VELK_HADD(&unit); VELK_ATHERR(&unit); break;
  }
}

std::string current_file() { return fuzz::scratch(VELK_LUNITS.LUL == fuzz::kPair ? "lib2" : "lib"); }

void expect_sound(const char *when, const std::string &line) {
  const host::Report r = host::check_file(current_file().c_str());
  if (r.sound()) return;
  std::string why;
  for (const host::Problem &p : r.problems) why += "\n  record " + std::to_string(p.first) + ": " + p.text;
  fuzz::fail(std::string("the library is not sound ") + when + " '" + line + "':" + why);
}

void expect_header_in_file(const std::string &line) {
  const host::Report r = host::check_file(current_file().c_str());
  const velk_ifhead &h = VELK_IFHEAD;
  if (r.nlines != h.NLINES || r.nxtdir != h.NXTDIR || r.nxtrec != h.NXTREC || r.ndirsz != h.NDIRSZ) {
    fuzz::fail("after '" + line + "' the header in memory differs from the file's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Input in = split(data, size);
  fuzz::reset();
  const std::string lib = start_library();
  fuzz::write_file(fuzz::scratch("lib"), reinterpret_cast<const uint8_t *>(lib.data()), lib.size());
  unlink(fuzz::scratch("lib2").c_str());
  fuzz::write_file(fuzz::scratch("commands"), reinterpret_cast<const uint8_t *>(in.commands.data()), in.commands.size());
  fuzz::write_file(fuzz::scratch("source"), reinterpret_cast<const uint8_t *>(in.source.data()), in.source.size());
  if (velk_unit_open_read(fuzz::kCommands, fuzz::scratch("commands").c_str()) != VELK_UNIT_OK ||
      velk_unit_open_read(fuzz::kSource, fuzz::scratch("source").c_str()) != VELK_UNIT_OK) {
    fuzz::fail("cannot connect the commands and the source");
  }
  const int64_t index = 1, unit = fuzz::kLibrary, read = 1;
  int64_t status = 0;
  if (fuzz::run([&] {
        VELK_DEFFLE(&in.maxrec, &unit, &index);
        VELK_FSTREC(&read, &VELK_LUNITS.LUL, &status);
      }) != -1 || status != 0) {
    fuzz::fail("the starting library cannot be read");
  }
  char buf[256];
  for (int n = 0; n < 64 && velk_unit_read_line(fuzz::kCommands, buf, sizeof buf, nullptr) == VELK_UNIT_OK; ++n) {
    const std::string line = buf;
    const int ended = fuzz::run([&] { carry_out(line, in.maxrec); });
    if (ended != -1) {
      expect_sound("after the process ended in", line);
      break;
    }
    expect_sound("after", line);
    expect_header_in_file(line);
  }
  fuzz::reset();
  return 0;
}
