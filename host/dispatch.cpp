// dispatch.cpp -- from a typed line to its routine: the command table, the
// HELP and EX commands, which the host carries out itself, the lock each
// command holds on the library while it runs, and the guard that keeps
// library commands off a file without a library.
#include <cstring>

#include "commands.h"
#include "velk.h"

namespace host {
namespace {

using Routine = Outcome (*)(Session &, const Line &);
using HelpRoutine = void (*)(const int64_t *unit);

Outcome run_help(Session &s, const Line &line);
Outcome run_exit(Session &, const Line &) { return Outcome::kEnd; }

struct Command {
  const char *word;       // the three letters (EX: two)
  const char *long_name;  // the name the help texts use, or nullptr
  Routine run;
  HelpRoutine help;       // its help text; nullptr for HELP itself
  bool needs_library;     // refused until the file holds a library
  int lock;               // VELK_LOCK_SHARED to read, VELK_LOCK_EXCLUSIVE to write, 0: none
};

constexpr int kRead = VELK_LOCK_SHARED;
constexpr int kWrite = VELK_LOCK_EXCLUSIVE;

// In the order of the general help's list, which is also the order of the
// texts of HELP *.
const Command kCommands[] = {
    {"ADD", nullptr, run_add, VELK_HADD, true, kWrite},
    {"CHE", "CHECK", run_che, VELK_HCHE, true, kRead},
    {"DEL", "DELETE", run_del, VELK_HDEL, true, kWrite},
    {"DIR", "DIRECTORY", run_dir, VELK_HDIR, true, kRead},
    {"DUM", "DUMP", run_dum, VELK_HDUM, true, kRead},
    {"EX", "EXIT", run_exit, VELK_HEXI, false, 0},
    {"GET", nullptr, run_get, VELK_HGET, true, kRead},
    {"HELP", nullptr, run_help, nullptr, false, 0},
    {"INI", "INITIALIZE", run_ini, VELK_HINI, false, kWrite},
    {"NUM", "NUMBER", run_num, VELK_HNUM, true, kRead},
    {"PAC", "PACK", run_pac, VELK_HPAC, true, kWrite},
    {"REP", "REPLACE", run_rep, VELK_HREP, true, kWrite},
};

const Command *find_command(const std::string &word) {
  for (const Command &c : kCommands) {
    if (word == c.word || (c.long_name && word == c.long_name)) return &c;
  }
  return nullptr;
}

Outcome run_help(Session &, const Line &line) {
  const int64_t unit = kTerminalOut;
  if (line.words.size() < 2) {
    VELK_IFHELP(&unit);
    return Outcome::kDone;
  }
  const std::string &topic = line.words[1];
  if (topic == "*") {
    for (const Command &c : kCommands) {
      if (c.help) c.help(&unit);
    }
    return Outcome::kDone;
  }
  const Command *c = find_command(topic);
  if (c && c->help) {
    c->help(&unit);
    return Outcome::kDone;
  }
  VELK_ATHERR(&unit);
  return Outcome::kFailed;
}

Line parse(const std::string &typed) {
  Line line;
  std::string text = typed;
  for (char &c : text) {
    if (c == '\t') c = ' ';
  }
  const std::string upper_text = upper(text);
  line.typed = split_words(text);
  line.words = split_words(upper_text);
  to_words(upper_text, line.cmd, kLineWords);
  return line;
}

}  // namespace

Outcome carry_out(Session &s, const std::string &typed) {
  Line line = parse(typed);
  if (line.words.empty()) return Outcome::kDone;
  const Command *c = find_command(line.words[0]);
  Outcome outcome;
  if (!c) {
    say(" UNKNOWN COMMAND %s: TYPE HELP FOR THE LIST OF COMMANDS", line.words[0].c_str());
    outcome = Outcome::kFailed;
  } else if (c->lock && !begin_command(s, c->lock, c->word)) {
    // Not carried out: a script ends here, since what follows may rely on
    // it; a user at the terminal may try again.
    outcome = s.interactive ? Outcome::kFailed : Outcome::kEnd;
  } else {
    if (c->needs_library && !s.has_library) {
      say(" NO LIBRARY IN %s YET: TYPE INI <DIRECTORY SIZE> FIRST", s.settings.library.c_str());
      outcome = Outcome::kFailed;
    } else {
      outcome = c->run(s, line);
    }
    if (c->lock) end_command(s);
  }
  if (outcome == Outcome::kFailed) s.failed = true;
  return outcome;
}

int64_t call_with_name(LookupRoutine routine, const Line &line, std::string &insert) {
  int64_t name[kLineWords];
  blank_name(name);
  int64_t status = 0;
  routine(line.cmd, name, &status);
  insert = insert_name(name);
  return status;
}

void blank_name(int64_t *name) { to_words("", name, kLineWords); }

std::string insert_name(const int64_t *name) { return from_words(name, kNameWords); }

std::string count_of(int64_t n, const char *singular, const char *plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

Outcome want_name(const char *command, bool takes_file) {
  say(" %s NEEDS AN INSERT NAME: %s <INSERT NAME>%s", command, command, takes_file ? " [FILE]" : "");
  return Outcome::kFailed;
}

Outcome refuse_size(const Line &line, int64_t status, int64_t maxrec) {
  const char *size = line.words.size() > 1 ? line.words[1].c_str() : "";
  if (status == 4) say(" DIRECTORY SIZE %s IS NEGATIVE: GIVE A WHOLE NUMBER", size);
  if (status == 5) say(" DIRECTORY SIZE %s IS NOT A NUMBER: GIVE A WHOLE NUMBER", size);
  if (status == 6) {
    say(" DIRECTORY SIZE %s IS TOO LARGE FOR A LIBRARY OF MAXREC %lld RECORDS", size,
        static_cast<long long>(maxrec));
  }
  return Outcome::kFailed;
}

}  // namespace host
