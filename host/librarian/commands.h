// commands.h -- the librarian's commands: one routine per command word,
// each calling the system's routine and telling the user about its status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/chars.h"
#include "librarian/session.h"

namespace host {

enum class Outcome {
  kDone,    // the command succeeded
  kFailed,  // it ran and failed, or its answer is no; the session goes on
  kRefused, // it could not be run as given (words, names, no library)
  kEnd,     // the session ends (EX)
};

// One command line, in the forms the routines and the host need.
struct Line {
  std::vector<std::string> typed;  // its words as typed (file names keep their case)
  std::vector<std::string> words;  // its words in upper case
  int64_t cmd[kLineWords];         // the first 20 columns, upper case, as character words
};

// Carries out one line as typed.  A blank line does nothing.
Outcome carry_out(Session &s, const std::string &typed);

// Connects LUV to file.  Returns false with error set when it cannot be
// read; the source connected before, if any, is then kept.
bool connect_source(Session &s, const std::string &file, std::string &error);

// The routines of the dispatch table.
Outcome run_add(Session &s, const Line &line);
Outcome run_rep(Session &s, const Line &line);
Outcome run_get(Session &s, const Line &line);
Outcome run_che(Session &s, const Line &line);
Outcome run_del(Session &s, const Line &line);
Outcome run_dir(Session &s, const Line &line);
Outcome run_dum(Session &s, const Line &line);
Outcome run_num(Session &s, const Line &line);
Outcome run_ini(Session &s, const Line &line);
Outcome run_pac(Session &s, const Line &line);

// What ADD, REP and INI read before they take their lock: the whole
// insert from the source, INI's answer to its question.  kDone when the
// command may go on.
Outcome read_insert(Session &s, const Line &line);
Outcome ask_ini(Session &s, const Line &line);
// Lets go of an insert read that no command used.
void drop_insert(Session &s);

// Helpers shared by the routines.

// A routine of the system that looks an insert up first:
// (command line, name buffer, status).
using LookupRoutine = void (*)(const int64_t *cmd, int64_t *name, int64_t *status);
// Calls it with a blank name buffer and returns its status; insert gets
// the insert name it looked up.
int64_t call_with_name(LookupRoutine routine, const Line &line, std::string &insert);

// A name buffer of 20 blanks.
void blank_name(int64_t *name);
// The insert name (first six words) of a name buffer, without trailing blanks.
std::string insert_name(const int64_t *name);
// "1 LINE", "5 LINES".
std::string count_of(int64_t n, const char *singular, const char *plural);
// The message of a command line without its insert name: "ADD NEEDS AN
// INSERT NAME: ADD <INSERT NAME> [FILE]"; returns kFailed.
Outcome want_name(const char *command, bool takes_file);
// A name of more than six characters names the insert of its first six.
// DEL and REP refuse it, saying which insert it would have touched and how
// to name that one (returns true then); verb is "delete" or "replace".
bool refuse_long_name(const Line &line, const char *command, const char *verb);
// CHE and GET go on with the six, after saying so.
void note_cut(const Line &line, const char *command);

// The message of a size word that INI or PAC refused (statuses 4 to 6);
// returns kFailed.
Outcome refuse_size(const Line &line, int64_t status, int64_t maxrec);

// Whether word, in any case, names a librarian command (DIR, CHECK, ...).
bool is_command_word(const std::string &word);

// The command words (ADD ... REP, EX, HELP) in the order of the table.
std::vector<std::string> command_words();

}  // namespace host
