// library_commands.cpp -- the commands that work on the library alone:
// CHE, DEL, NUM, DIR, DUM and INI.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "check/check.h"
#include "librarian/commands.h"
#include "velk.h"
#include "shared/json.h"
#include "shared/text_unit.h"
#include "librarian/command_lock.h"

namespace host {
namespace {

// INI was not carried out: its question got no answer.
constexpr int64_t kNoAnswer = -1;

// The whole library file as it stands, read through a descriptor of its
// own (the unit's lock is not this descriptor's, so nothing is released
// when it closes).
std::string library_image(const Session &s) {
  std::string data;
  int fd = open(s.library_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  close(fd);
  return data;
}

// The number that follows label in one of DIR's report lines, or 0 when no
// line holds it (DIR writes its recoverable lines only when there is
// something to recover).
int64_t figure_after(const std::vector<std::string> &report, const char *label) {
  for (const std::string &line : report) {
    const size_t at = line.find(label);
    if (at == std::string::npos) continue;
    // The figure stands in the six columns before the label's text.
    const size_t from = at >= 6 ? at - 6 : 0;
    return std::atoll(line.substr(from, at - from).c_str());
  }
  return 0;
}

// DIR's object: the live inserts as the directory holds them, read with
// the check's own parser, and the figures of the report.
void describe_directory(Session &s, const std::vector<std::string> &report) {
  const std::string image = library_image(s);
  const Report r = check_image(image.data(), image.size());
  std::string list = "[";
  for (const Entry &e : r.live) {
    std::string name = e.name;
    name.erase(name.find_last_not_of(' ') + 1);
    list += (list.size() > 1 ? "," : "");
    list += "{\"name\":" + json_string(name) + ",\"lines\":" + std::to_string(e.count) +
            ",\"record\":" + std::to_string(e.record) + "}";
  }
  add_field(s, "inserts", list + "]");
  add_field(s, "directory_used", std::to_string(VELK_IFHEAD.NXTDIR - 2));
  add_field(s, "directory_size", std::to_string(VELK_IFHEAD.NDIRSZ));
  add_field(s, "records_used", std::to_string(VELK_IFHEAD.NXTREC - 1));
  add_field(s, "records_limit", std::to_string(s.settings.maxrec));
  add_field(s, "recoverable_records", std::to_string(figure_after(report, " RECOVERABLE LIBRARY RECORD")));
  add_field(s, "recoverable_directory",
            std::to_string(figure_after(report, " RECOVERABLE DIRECTORY RECORD")));
}

// INI with LUI reading answer and its question going to unit luo.
int64_t ini_answered(Session &s, const Line &line, const std::string &answer, int64_t luo) {
  std::string error;
  if (!connect_text(kAnswerUnit, answer + "\n", "INI's answer", error)) {
    complain("INI: cannot pass its answer to the library: %s; nothing changed", error.c_str());
    return kNoAnswer;
  }
  VELK_LUNITS.LUI = kAnswerUnit;
  VELK_LUNITS.LUO = luo;
  int64_t status = 0;
  VELK_INI(line.cmd, &status, &s.settings.maxrec);
  return status;
}

// INI asks its question only for a size it takes, and reads the answer
// from LUI: the next line of a script, or the user's at the terminal.  It
// is first asked with the answer N, which changes nothing (status 2 when
// it asked); the host then reads the answer itself, so that input that
// ends there is said as such, and INI is asked again with that answer,
// the question unseen this time.  With -y the answer is Y and the question
// goes to the report unit, unseen; without it the question is shown on
// the terminal, or under --json on standard error, which keeps standard
// output for the objects.  Returns INI's status, or kNoAnswer (said).
int64_t call_ini(Session &s, const Line &line) {
  const int64_t lui = VELK_LUNITS.LUI, luo = VELK_LUNITS.LUO;
  const int64_t shown = s.settings.yes ? kReportUnit : voice() == Voice::kJson ? kErrorUnit : kTerminalOut;
  if (s.settings.yes) hold_reports();
  int64_t status = ini_answered(s, line, "N", shown);
  if (status == 2) {
    char answer[1024] = "Y";
    errno = 0;
    const int rc = s.settings.yes ? VELK_UNIT_OK : velk_unit_read_line(lui, answer, sizeof answer, nullptr);
    if (rc == VELK_UNIT_OK) {
      status = ini_answered(s, line, answer, quiet_unit());
    } else {
      const char *why = rc == VELK_UNIT_EOF ? "the input ended" : errno ? strerror(errno) : velk_unit_strerror(rc);
      complain("INI: its question got no answer (%s); nothing changed", why);
      status = kNoAnswer;
    }
  }
  if (s.settings.yes) drop_reports();
  VELK_LUNITS.LUI = lui;
  VELK_LUNITS.LUO = luo;
  return status;
}

}  // namespace

Outcome run_che(Session &s, const Line &line) {
  note_cut(line, "CHE");
  std::string insert;
  const int64_t status = call_with_name(VELK_CHE, line, insert);
  set_status(s, status);
  switch (status) {
    case 0:
      add_field(s, "name", json_string(insert));
      add_field(s, "lines", std::to_string(VELK_IFCHEK.INSLEN));
      say(" INSERT %s FOUND: %s", insert.c_str(),
          count_of(VELK_IFCHEK.INSLEN, "LINE", "LINES").c_str());
      return Outcome::kDone;
    case 1:
      add_field(s, "name", json_string(insert));
      say(" INSERT %s NOT FOUND", insert.c_str());
      return Outcome::kFailed;
    default:
      return want_name("CHE", false);
  }
}

Outcome run_del(Session &s, const Line &line) {
  if (refuse_long_name(line, "DEL", "delete")) return Outcome::kFailed;
  std::string insert;
  const int64_t status = call_with_name(VELK_DEL, line, insert);
  set_status(s, status);
  switch (status) {
    case 0:
      add_field(s, "name", json_string(insert));
      say(" INSERT %s DELETED", insert.c_str());
      return Outcome::kDone;
    case 1:
      add_field(s, "name", json_string(insert));
      say(" INSERT %s NOT FOUND: NOTHING DELETED", insert.c_str());
      return Outcome::kFailed;
    default:
      return want_name("DEL", false);
  }
}

Outcome run_num(Session &s, const Line &) {
  int64_t count = 0;
  VELK_NUM(&count);
  set_status(s, 0);
  add_field(s, "inserts", std::to_string(count));
  // The count is what NUM exists to print: under -q it is printed alone.
  if (voice() == Voice::kQuiet) print_data(std::to_string(count));
  say(" THE LIBRARY HOLDS %s", count_of(count, "INSERT", "INSERTS").c_str());
  return Outcome::kDone;
}

// DIR and DUM have no status: their report is all there is to say.
Outcome run_dir(Session &s, const Line &) {
  if (voice() == Voice::kJson) take_reports();
  VELK_DIR(&s.settings.maxrec);
  if (voice() == Voice::kJson) describe_directory(s, take_reports());
  return Outcome::kDone;
}

Outcome run_dum(Session &, const Line &) {
  VELK_DUM();
  return Outcome::kDone;
}

Outcome run_ini(Session &s, const Line &line) {
  const int64_t status = call_ini(s, line);
  if (status == kNoAnswer) return Outcome::kFailed;
  set_status(s, status);
  switch (status) {
    case 0:
      s.has_library = true;
      add_field(s, "directory_size", std::to_string(VELK_IFHEAD.NDIRSZ));
      say(" LIBRARY INITIALIZED WITH %s",
          count_of(VELK_IFHEAD.NDIRSZ, "DIRECTORY RECORD", "DIRECTORY RECORDS").c_str());
      return Outcome::kDone;
    case 1:
      say(" INI NEEDS A DIRECTORY SIZE: INI <DIRECTORY SIZE>");
      return Outcome::kFailed;
    case 2:
      say(" NOT CONFIRMED: THE LIBRARY WAS NOT INITIALIZED");
      return Outcome::kFailed;
    case 3:
      say(" DIRECTORY SIZE %s IS TOO SMALL: GIVE AT LEAST 1", line.words[1].c_str());
      return Outcome::kFailed;
    default:
      return refuse_size(line, status, s.settings.maxrec);
  }
}

}  // namespace host
