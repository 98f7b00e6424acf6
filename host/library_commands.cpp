// library_commands.cpp -- the commands that work on the library alone:
// CHE, DEL, NUM, DIR, DUM and INI.
#include "commands.h"
#include "velk.h"

namespace host {

// call_with_name returns the status of VELK_CHE and leaves the insert's name in insert for the
// messages. An insert that is not there counts as a failure, so a script sees it in the exit
// status; a status other than 0 and 1 ends as a request for the name.
Outcome run_che(Session &, const Line &line) {
  std::string insert;
  switch (call_with_name(VELK_CHE, line, insert)) {
    case 0:
      say(" INSERT %s FOUND: %s", insert.c_str(),
          count_of(VELK_IFCHEK.INSLEN, "LINE", "LINES").c_str());
      return Outcome::kDone;
    case 1:
      say(" INSERT %s NOT FOUND", insert.c_str());
      return Outcome::kFailed;
    default:
      return want_name("CHE", false);
  }
}

Outcome run_del(Session &, const Line &line) {
  std::string insert;
  switch (call_with_name(VELK_DEL, line, insert)) {
    case 0:
      say(" INSERT %s DELETED", insert.c_str());
      return Outcome::kDone;
    case 1:
      say(" INSERT %s NOT FOUND: NOTHING DELETED", insert.c_str());
      return Outcome::kFailed;
    default:
      return want_name("DEL", false);
  }
}

// Neither a name nor a size is read from the line, so this cannot fail here; an empty library is
// reported as a count of 0.
Outcome run_num(Session &, const Line &) {
  int64_t count = 0;
  VELK_NUM(&count);
  say(" THE LIBRARY HOLDS %s", count_of(count, "INSERT", "INSERTS").c_str());
  return Outcome::kDone;
}

// DIR and DUM have no status: their report is all there is to say.
Outcome run_dir(Session &s, const Line &) {
  VELK_DIR(&s.settings.maxrec);
  return Outcome::kDone;
}

Outcome run_dum(Session &, const Line &) {
  VELK_DUM();
  return Outcome::kDone;
}

// The size is taken from line.cmd by VELK_INI, which also reads the confirming answer through LUI,
// so the next input line is used up as that answer.
Outcome run_ini(Session &s, const Line &line) {
  int64_t status = 0;
  VELK_INI(line.cmd, &status, &s.settings.maxrec);
  switch (status) {
    case 0:
      // Set on status 0 alone: a refused or unconfirmed INI leaves the flag as it was.
      s.has_library = true;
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
