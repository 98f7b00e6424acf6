// dispatch.cpp -- from a typed line to its routine: the command table, the
// HELP and EX commands, which the host carries out itself, the lock each
// command holds on the library while it runs, the guard that keeps
// library commands off a file without a library, and the --json objects:
// of each command, of a start that fails, of a command cut short.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "librarian/commands.h"
#include "velk.h"
#include "shared/fs.h"
#include "shared/json.h"
#include "librarian/command_lock.h"
#include "shared/voice.h"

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
  const char *takes;      // the words after the command word it takes, for
                          // the message of a line with more; nullptr: its
                          // routine sees to that (the file word)
  size_t most;            // how many words that is at most
  Routine before_lock;    // what it reads before taking its lock, or nullptr
};

constexpr int kRead = VELK_LOCK_SHARED;
constexpr int kWrite = VELK_LOCK_EXCLUSIVE;

// In the order of the general help's list, which is also the order of the
// texts of HELP *.
const Command kCommands[] = {
    {"ADD", nullptr, run_add, VELK_HADD, true, kWrite, false, nullptr, 0, read_insert},
    {"CHE", "CHECK", run_che, VELK_HCHE, true, kRead, false, "one name", 1, nullptr},
    {"DEL", "DELETE", run_del, VELK_HDEL, true, kWrite, false, "one name", 1, nullptr},
    {"DIR", "DIRECTORY", run_dir, VELK_HDIR, true, kRead, true, "no words", 0, nullptr},
    {"DUM", "DUMP", run_dum, VELK_HDUM, true, kRead, true, "no words", 0, nullptr},
    {"EX", "EXIT", run_exit, VELK_HEXI, false, 0, false, "no words", 0, nullptr},
    {"GET", nullptr, run_get, VELK_HGET, true, kRead, false, nullptr, 0, nullptr},
    {"HELP", nullptr, run_help, nullptr, false, 0, true, "one command", 1, nullptr},
    {"INI", "INITIALIZE", run_ini, VELK_HINI, false, kWrite, false, nullptr, 0, ask_ini},
    {"NUM", "NUMBER", run_num, VELK_HNUM, true, kRead, false, "no words", 0, nullptr},
    {"PAC", "PACK", run_pac, VELK_HPAC, true, kWrite, false, "one directory size", 1, nullptr},
    {"REP", "REPLACE", run_rep, VELK_HREP, true, kWrite, false, nullptr, 0, read_insert},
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
  return Outcome::kRefused;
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

// The object of one command on one line: command (null: the start of the
// session), status and ok first, then the command's own fields, its status
// line, the host's messages and the system's report lines.
JsonObject object_of(const Answer &a, const std::string *word, bool ok, const std::vector<std::string> &reports) {
  JsonObject o;
  if (word) {
    o.text("command", *word);
  } else {
    o.null("command");
  }
  if (a.has_status) {
    o.number("status", a.status);
  } else {
    o.null("status");
  }
  o.boolean("ok", ok).members(a.fields);
  if (!a.message.empty()) o.text("message", a.message);
  if (!a.errors.empty()) o.list("errors", JsonList(a.errors));
  if (!reports.empty()) o.list("report", JsonList(reports));
  return o;
}

// Under --json-array the objects are the items of one array: the first
// after "[", each later one after ",", and "]" at the end of the process,
// however it ends (after the object of a command cut short).
bool g_array = false;
size_t g_items = 0;

std::string as_item(const std::string &object) {
  if (!g_array) return object;
  return (g_items++ == 0 ? "[" : ",") + object;
}

void write_stdout(const std::string &out) { (void)fs::write_all(STDOUT_FILENO, out.data(), out.size()); }

void close_array() {
  velk_unit_flush(kTerminalOut);
  write_stdout(g_items == 0 ? "[]\n" : "]\n");
}

void print_object(const JsonObject &o) {
  const std::string out = as_item(o.str());
  int rc = velk_unit_write_line(kTerminalOut, out.data(), out.size());
  if (rc == VELK_UNIT_OK) rc = velk_unit_flush(kTerminalOut);
  if (rc != VELK_UNIT_OK) {
    tellf("standard output: %s", velk_unit_strerror(rc));
    exit(2);
  }
}

// A command under --json that the process ends in the middle of (the
// system ends it on a failed write, a source that ends before its END
// line; the host on a lock call that fails) still gives its object, with
// what it had said so far and why it did not finish; so does a start that
// the system ends (a file that is no library).
Session *g_in_flight = nullptr;
bool g_in_flight_start = false;  // the start, not a command
std::string g_in_flight_word;
volatile sig_atomic_t g_file_too_large = 0;

// SIGXFSZ: a write went past the file size limit.  The write fails all the
// same (EFBIG), and the unit service reports it.
void note_file_too_large(int) { g_file_too_large = 1; }

void give_cut_short_object() {
  Session *s = g_in_flight;
  if (!s) return;
  g_in_flight = nullptr;
  keep_messages(nullptr);
  std::string why = g_in_flight_start ? "the session was cut short at its start: " : "the command was cut short: ";
  struct rlimit limit;
  if (g_file_too_large && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    why += "a file reached the file size limit of this process (ulimit -f), " +
           std::to_string(static_cast<unsigned long long>(limit.rlim_cur)) +
           " bytes; the line on standard error names the file";
  } else {
    why += "the process ended before it was done; standard error tells why";
  }
  s->answer.errors.push_back(why);
  // The reports so far, unless the limit cut them (standard output may be
  // a file under the same limit: the object must stay short).
  std::vector<std::string> reports = take_reports();
  if (g_file_too_large) reports.clear();
  const std::string *word = g_in_flight_start ? nullptr : &g_in_flight_word;
  // Written directly: the unit of standard output may be what failed.
  write_stdout(as_item(object_of(s->answer, word, false, reports).str()) + "\n");
}

// From now until give_up_watch, an end of the process gives the object of
// the command word (nullptr: of the start).
void watch(Session &s, const std::string *word) {
  static const bool armed = atexit(give_cut_short_object) == 0;
  (void)armed;
  // Each time: the start sets SIGXFSZ to be ignored.
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = note_file_too_large;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
  g_in_flight_start = word == nullptr;
  g_in_flight_word = word ? *word : std::string();
  g_in_flight = &s;
}

void give_up_watch() { g_in_flight = nullptr; }

Outcome refuse_missing(const Session &s) {
  const char *name = s.settings.library.c_str();
  complain("there is no library %s; to make one, type INI and a directory size, or run: "
           "velk -y -c 'INI 20' %s", name, name);
  return Outcome::kRefused;
}

// A line with more words than its command takes is refused whole: "DEL
// C001 C002" deletes neither.  A # after the words is no comment either.
bool refuse_extra(const Command &c, const Line &line) {
  if (!c.takes || line.typed.size() <= c.most + 1) return false;
  std::string rest;
  for (size_t i = c.most + 1; i < line.typed.size(); ++i) rest += (rest.empty() ? "" : " ") + line.typed[i];
  const bool one = line.typed.size() == c.most + 2;
  complain("%s takes %s: %s %s left over", c.word, c.takes, rest.c_str(), one ? "is" : "are");
  return true;
}

Outcome dispatch(Session &s, const Command *c, const Line &line) {
  if (!c) {
    say(" UNKNOWN COMMAND %s: TYPE HELP FOR THE LIST OF COMMANDS", line.words[0].c_str());
    return Outcome::kRefused;
  }
  if (refuse_extra(*c, line)) return Outcome::kRefused;
  if (s.library_missing && c->needs_library) return refuse_missing(s);
  if (s.library_missing) {
    // INI makes the library: only now is the file created and connected.
    if (c->run == run_ini && !connect_missing_library(s)) return s.interactive ? Outcome::kFailed : Outcome::kEnd;
  }
  // What the command reads from the user (an insert, an answer) it reads
  // before its lock, which it then holds only while it writes.  Where the
  // session has no library yet, the command is refused under its lock
  // before reading anything.
  if (c->before_lock && (s.has_library || !c->needs_library)) {
    const Outcome read = c->before_lock(s, line);
    if (read != Outcome::kDone) {
      if (c->run == run_ini && !s.has_library) drop_missing_library(s);
      return read;
    }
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
    outcome = Outcome::kRefused;
  } else {
    outcome = c->run(s, line);
  }
  if (c->lock) end_command(s);
  if (c->run == run_ini && !s.has_library) drop_missing_library(s);
  return outcome;
}

}  // namespace

bool is_command_word(const std::string &word) {
  return find_command(upper(word)) != nullptr;
}

std::vector<std::string> command_words() {
  std::vector<std::string> words;
  for (const Command &c : kCommands) words.emplace_back(c.word);
  return words;
}

Outcome carry_out(Session &s, const std::string &typed) {
  Line line;
  const bool closed = parse(typed, line);
  if (line.words.empty()) return Outcome::kDone;
  const Command *c = find_command(line.words[0]);
  s.answer = Answer{};
  set_answer(&s.answer);
  const std::string word = c ? c->word : line.words[0];
  if (voice() == Voice::kJson) watch(s, &word);
  // Under -q the reports that are what a command exists for go to the
  // terminal; every other report of the system stays in the report unit.
  const int64_t luo = VELK_LUNITS.LUO;
  if (voice() == Voice::kQuiet && c && c->prints) VELK_LUNITS.LUO = kTerminalOut;
  Outcome outcome;
  if (!closed) {
    complain("a double quote in this line is not closed: %s", typed.c_str());
    outcome = Outcome::kRefused;
  } else {
    outcome = dispatch(s, c, line);
  }
  drop_insert(s);
  s.ini_ready = false;
  VELK_LUNITS.LUO = luo;
  const bool failed = outcome == Outcome::kFailed || outcome == Outcome::kRefused;
  // Under -q a command that failed still says why, on standard error, so
  // that a Makefile rule does not fail with no reason given.  CHE's "not
  // found" is an answer, not a failure to explain: its exit status is it.
  if (voice() == Voice::kQuiet && failed && s.answer.errors.empty() &&
      !s.answer.message.empty() && !(c && strcmp(c->word, "CHE") == 0)) {
    const std::string why = s.answer.message;
    complain("%s", why.c_str());
  }
  end_status_lines(failed || s.timed_out);
  const std::vector<std::string> reports = take_reports();
  give_up_watch();
  set_answer(nullptr);
  if (voice() == Voice::kJson) {
    print_object(object_of(s.answer, &word, !(failed || s.timed_out), reports));
  }
  if (outcome == Outcome::kFailed) s.failed = true;
  if (outcome == Outcome::kRefused) s.refused = true;
  return outcome;
}

bool start_session(Session &s, std::string &error) {
  s.answer = Answer{};
  set_answer(&s.answer);
  // Registered before watch's handler, so run after it.
  if (s.settings.json_array && !g_array) g_array = atexit(close_array) == 0;
  if (s.settings.json) watch(s, nullptr);
  const bool started = start(s, error);
  end_status_lines(!started);
  give_up_watch();
  set_answer(nullptr);
  return started;
}

int start_failed(Session &s, const std::string &error) {
  keep_messages(&s.answer.errors);
  if (!error.empty()) tell(error);
  keep_messages(nullptr);
  // Under --json the start gives an object too, which says why no command
  // was carried out.
  if (s.settings.json) print_object(object_of(s.answer, nullptr, false, {}));
  return s.timed_out ? kExitTimedOut : 2;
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
  return Outcome::kRefused;
}

Outcome refuse_size(const Line &line, int64_t status, int64_t maxrec) {
  const char *size = line.words.size() > 1 ? line.words[1].c_str() : "";
  if (status == 4) say(" DIRECTORY SIZE %s IS NEGATIVE: GIVE A WHOLE NUMBER", size);
  if (status == 5) say(" DIRECTORY SIZE %s IS NOT A NUMBER: GIVE A WHOLE NUMBER", size);
  if (status == 6) {
    say(" DIRECTORY SIZE %s IS TOO LARGE FOR A LIBRARY OF MAXREC %lld RECORDS", size,
        static_cast<long long>(maxrec));
  }
  return Outcome::kRefused;
}

}  // namespace host
