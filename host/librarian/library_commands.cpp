// library_commands.cpp -- the commands that work on the library alone:
// CHE, DEL, NUM, DIR, DUM and INI.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "check/check.h"
#include "librarian/commands.h"
#include "velk.h"
#include "shared/json.h"

namespace host {
namespace {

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

// DIR's object, read from the library itself: the live inserts and what a
// pack would recover (the deleted entries and their lines) from its
// directory, with the check's own parser, and the lines and records used
// from its header.
void describe_directory(Session &s) {
  const std::string image = library_image(s);
  const Report r = check_image(image.data(), image.size());
  JsonList inserts;
  for (const Entry &e : r.live) {
    std::string name = e.name;
    name.erase(name.find_last_not_of(' ') + 1);
    inserts.object(JsonObject().text("name", name).number("lines", e.count).number("record", e.record));
  }
  // The header's figures as the system read them under this command's
  // lock, as DIR's report gives them.
  s.answer.fields.list("inserts", inserts)
      .number("directory_used", VELK_IFHEAD.NXTDIR - 2)
      .number("directory_size", VELK_IFHEAD.NDIRSZ)
      .number("records_used", VELK_IFHEAD.NXTREC - 1)
      .number("records_limit", s.settings.maxrec)
      .number("recoverable_records", r.deleted_lines > 0 ? r.deleted_lines : 0)
      .number("recoverable_directory", r.deleted);
}

// Calls INI with the answer of -y: LUI reads "Y" and the question goes to
// the report unit, so it is not shown.  Without -y the question is asked
// where the user sees it: on the terminal, or under --json on standard
// error, which keeps standard output for the objects.
int64_t call_ini(Session &s, const Line &line) {
  const int64_t lui = VELK_LUNITS.LUI, luo = VELK_LUNITS.LUO;
  if (s.settings.yes) {
    hold_reports();
    velk_unit_rewind(kAnswerUnit);
    VELK_LUNITS.LUI = kAnswerUnit;
    VELK_LUNITS.LUO = kReportUnit;
  } else if (voice() == Voice::kJson) {
    VELK_LUNITS.LUO = kErrorUnit;
  } else {
    VELK_LUNITS.LUO = kTerminalOut;
  }
  int64_t status = 0;
  VELK_INI(line.cmd, &status, &s.settings.maxrec);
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
      s.answer.fields.text("name", insert);
      s.answer.fields.number("lines", VELK_IFCHEK.INSLEN);
      say(" INSERT %s FOUND: %s", insert.c_str(),
          count_of(VELK_IFCHEK.INSLEN, "LINE", "LINES").c_str());
      return Outcome::kDone;
    case 1:
      s.answer.fields.text("name", insert);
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
      s.answer.fields.text("name", insert);
      say(" INSERT %s DELETED", insert.c_str());
      return Outcome::kDone;
    case 1:
      s.answer.fields.text("name", insert);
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
  s.answer.fields.number("inserts", count);
  // The count is what NUM exists to print: under -q it is printed alone.
  if (voice() == Voice::kQuiet) print_data(std::to_string(count));
  say(" THE LIBRARY HOLDS %s", count_of(count, "INSERT", "INSERTS").c_str());
  return Outcome::kDone;
}

// DIR and DUM have no status: their report is all there is to say.
Outcome run_dir(Session &s, const Line &) {
  VELK_DIR(&s.settings.maxrec);
  // Under --json the object gives the report's figures; its lines are not
  // repeated.
  if (voice() == Voice::kJson) {
    take_reports();
    describe_directory(s);
  }
  return Outcome::kDone;
}

Outcome run_dum(Session &, const Line &) {
  VELK_DUM();
  return Outcome::kDone;
}

Outcome run_ini(Session &s, const Line &line) {
  const int64_t status = call_ini(s, line);
  set_status(s, status);
  switch (status) {
    case 0:
      s.has_library = true;
      s.answer.fields.number("directory_size", VELK_IFHEAD.NDIRSZ);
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
