// dispatch.cpp -- from a typed line to its routine: the command table, the
// HELP and EX commands, which the host carries out itself, the lock each
// command holds on the library while it runs, and the guard that keeps
// library commands off a file without a library.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "librarian/commands.h"
#include "velk.h"
#include "shared/json.h"
#include "librarian/command_lock.h"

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
  bool prints;            // its report is what it exists for: shown under -q
};

constexpr int kRead = VELK_LOCK_SHARED;
constexpr int kWrite = VELK_LOCK_EXCLUSIVE;

// In the order of the general help's list, which is also the order of the
// texts of HELP *.
const Command kCommands[] = {
    {"ADD", nullptr, run_add, VELK_HADD, true, kWrite, false},
    {"CHE", "CHECK", run_che, VELK_HCHE, true, kRead, false},
    {"DEL", "DELETE", run_del, VELK_HDEL, true, kWrite, false},
    {"DIR", "DIRECTORY", run_dir, VELK_HDIR, true, kRead, true},
    {"DUM", "DUMP", run_dum, VELK_HDUM, true, kRead, true},
    {"EX", "EXIT", run_exit, VELK_HEXI, false, 0, false},
    {"GET", nullptr, run_get, VELK_HGET, true, kRead, false},
    {"HELP", nullptr, run_help, nullptr, false, 0, true},
    {"INI", "INITIALIZE", run_ini, VELK_HINI, false, kWrite, false},
    {"NUM", "NUMBER", run_num, VELK_HNUM, true, kRead, false},
    {"PAC", "PACK", run_pac, VELK_HPAC, true, kWrite, false},
    {"REP", "REPLACE", run_rep, VELK_HREP, true, kWrite, false},
};

const Command *find_command(const std::string &word) {
  for (const Command &c : kCommands) {
    if (word == c.word || (c.long_name && word == c.long_name)) return &c;
  }
  return nullptr;
}

Outcome run_help(Session &, const Line &line) {
  const int64_t unit = VELK_LUNITS.LUO;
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

// Returns false when a double quote of the line's file word is not
// closed.  Quotes mean something in the file word alone: the command word
// and the insert name are words as the system scans them, so that every
// name that can be filed can be named (A" too).  A tab inside a quoted
// file word is kept; elsewhere it separates words, as a blank does.
bool parse(const std::string &typed, Line &line) {
  std::string text = typed;
  for (char &c : text) {
    if (c == '\t') c = ' ';
  }
  const std::string upper_text = upper(text);
  line.words = split_words(upper_text);
  to_words(upper_text, line.cmd, kLineWords);
  return split_quoted(typed, line.typed, 2);
}

// The object of one command on one line: command, status and ok first,
// then the command's own fields, its status line, the host's messages and
// the system's report lines.
void print_json(const Session &s, const std::string &word, Outcome outcome,
                const std::vector<std::string> &reports) {
  const Answer &a = s.answer;
  std::string out = "{\"command\":" + json_string(word) + ",\"status\":" +
                    (a.has_status ? std::to_string(a.status) : "null") + ",\"ok\":" +
                    (outcome == Outcome::kFailed || s.timed_out ? "false" : "true");
  for (const auto &[key, value] : a.fields) out += ",\"" + key + "\":" + value;
  if (!a.message.empty()) out += ",\"message\":" + json_string(a.message);
  if (!a.errors.empty()) out += ",\"errors\":" + json_list(a.errors);
  if (!reports.empty()) out += ",\"report\":" + json_list(reports);
  out += "}";
  int rc = velk_unit_write_line(kTerminalOut, out.data(), out.size());
  if (rc == VELK_UNIT_OK) rc = velk_unit_flush(kTerminalOut);
  if (rc != VELK_UNIT_OK) {
    fprintf(stderr, "velk: standard output: %s\n", velk_unit_strerror(rc));
    exit(2);
  }
}

Outcome refuse_missing(const Session &s) {
  const char *name = s.settings.library.c_str();
  complain("there is no library %s; to make one, type INI and a directory size, or run: "
           "velk -y -c 'INI 20' %s", name, name);
  return Outcome::kFailed;
}

Outcome dispatch(Session &s, const Command *c, const Line &line) {
  if (!c) {
    say(" UNKNOWN COMMAND %s: TYPE HELP FOR THE LIST OF COMMANDS", line.words[0].c_str());
    return Outcome::kFailed;
  }
  if (s.library_missing) {
    if (c->needs_library) return refuse_missing(s);
    // INI makes the library: only now is the file created and connected.
    if (c->run == run_ini && !connect_missing_library(s)) return s.interactive ? Outcome::kFailed : Outcome::kEnd;
  }
  // Not carried out when the lock cannot be had: a script ends here, since
  // what follows may rely on it; a user at the terminal may try again.
  if (c->lock) {
    const Begun begun = begin_command(s, c->lock, c->word);
    if (begun == Begun::kRefused) return Outcome::kFailed;
    if (begun == Begun::kTimedOut) return s.interactive ? Outcome::kFailed : Outcome::kEnd;
  }
  Outcome outcome;
  if (c->needs_library && !s.has_library) {
    say(" NO LIBRARY IN %s YET: TYPE INI <DIRECTORY SIZE> FIRST", s.settings.library.c_str());
    outcome = Outcome::kFailed;
  } else {
    outcome = c->run(s, line);
  }
  if (c->lock) end_command(s);
  if (c->run == run_ini && !s.has_library) drop_missing_library(s);
  return outcome;
}

}  // namespace

bool is_command_word(const std::string &word) {
  std::string upper = word;
  for (char &ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  return find_command(upper) != nullptr;
}

Outcome carry_out(Session &s, const std::string &typed) {
  Line line;
  const bool closed = parse(typed, line);
  if (line.words.empty()) return Outcome::kDone;
  const Command *c = find_command(line.words[0]);
  s.answer = Answer{};
  set_answer(&s.answer);
  // Under -q the reports that are what a command exists for go to the
  // terminal; every other report of the system stays in the report unit.
  const int64_t luo = VELK_LUNITS.LUO;
  if (voice() == Voice::kQuiet && c && c->prints) VELK_LUNITS.LUO = kTerminalOut;
  Outcome outcome;
  if (!closed) {
    complain("a double quote in this line is not closed: %s", typed.c_str());
    outcome = Outcome::kFailed;
  } else {
    outcome = dispatch(s, c, line);
  }
  VELK_LUNITS.LUO = luo;
  // Under -q a command that failed still says why, on standard error, so
  // that a Makefile rule does not fail with no reason given.  CHE's "not
  // found" is an answer, not a failure to explain: its exit status is it.
  if (voice() == Voice::kQuiet && outcome == Outcome::kFailed && s.answer.errors.empty() &&
      !s.answer.message.empty() && !(c && strcmp(c->word, "CHE") == 0)) {
    const std::string why = s.answer.message;
    complain("%s", why.c_str());
  }
  const std::vector<std::string> reports = take_reports();
  if (voice() == Voice::kJson) print_json(s, c ? c->word : line.words[0], outcome, reports);
  set_answer(nullptr);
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

namespace {

// The name word of line when it is longer than an insert name, else empty.
std::string long_name_of(const Line &line) {
  return line.words.size() > 1 && line.words[1].size() > static_cast<size_t>(kNameWords)
             ? line.words[1]
             : std::string();
}

}  // namespace

bool refuse_long_name(const Line &line, const char *command, const char *verb) {
  const std::string typed = long_name_of(line);
  if (typed.empty()) return false;
  const std::string six = typed.substr(0, kNameWords);
  complain("%s %s: an insert name has at most six characters, and this one would %s insert %s; "
           "nothing done: to %s %s, type %s %s",
           command, typed.c_str(), verb, six.c_str(), verb, six.c_str(), command, six.c_str());
  return true;
}

void note_cut(const Line &line, const char *command) {
  const std::string typed = long_name_of(line);
  if (typed.empty()) return;
  complain("%s %s: an insert name has at most six characters: %s uses insert %s",
           command, typed.c_str(), command, typed.substr(0, kNameWords).c_str());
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
