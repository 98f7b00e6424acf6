// options.cpp -- the option table, its parser and the --help text.
//
// Each option is one row of kOptions; the parser and the help text are
// both driven by the table, so a new option is one row and one small
// apply function.
#include "librarian/options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "librarian/commands.h"
#include "shared/lock.h"
#include "tools/tools.h"
#include "velk.h"

namespace host {
namespace {

// The largest MAXREC: the header record holds record numbers in six
// columns, and DIR prints MAXREC in six.
constexpr int64_t kMaxMaxrec = 999999;

// Where the help texts of the options start.
constexpr size_t kHelpColumn = 26;

using Apply = bool (*)(Settings &, const char *value, std::string &error);

struct Option {
  char short_name;         // 0 when there is none
  const char *long_name;   // without the leading "--"
  const char *value_name;  // nullptr for an option without a value
  const char *help;
  Apply apply;             // nullptr for --help and --version
  Parsed action;           // what the option asks for when apply is nullptr
};

// A -c is one command: a newline in it would smuggle in a second one (a
// shell variable holding two lines, say).
bool apply_command(Settings &s, const char *value, std::string &error) {
  if (strpbrk(value, "\n\r")) {
    error = "a -c command is one line; this one holds a line break: give each command its own -c";
    return false;
  }
  s.commands.emplace_back(value);
  s.from_arguments = true;
  return true;
}

bool apply_script(Settings &s, const char *value, std::string &error) {
  if (*value == '\0') {
    error = "--file wants the name of a file of commands";
    return false;
  }
  s.script = value;
  return true;
}

bool apply_quiet(Settings &s, const char *, std::string &) {
  s.quiet = true;
  return true;
}

bool apply_json(Settings &s, const char *, std::string &) {
  s.json = true;
  return true;
}

bool apply_yes(Settings &s, const char *, std::string &) {
  s.yes = true;
  return true;
}

bool apply_source(Settings &s, const char *value, std::string &) {
  s.source = value;
  return true;
}

bool apply_output(Settings &s, const char *value, std::string &) {
  s.output = value;
  return true;
}

bool apply_maxrec(Settings &s, const char *value, std::string &error) {
  int64_t n = 0;
  bool ok = *value != '\0';
  for (const char *p = value; ok && *p; ++p) {
    ok = *p >= '0' && *p <= '9' && n <= kMaxMaxrec;
    n = n * 10 + (*p - '0');
  }
  if (!ok || n < 1 || n > kMaxMaxrec) {
    error = std::string("--maxrec wants a number from 1 to 999999, not '") + value + "'";
    return false;
  }
  s.maxrec = n;
  return true;
}

bool apply_check(Settings &s, const char *value, std::string &error) {
  if (*value == '\0') {
    error = "--check wants the name of a library";
    return false;
  }
  s.check = value;
  return true;
}

bool apply_sync(Settings &s, const char *value, std::string &error) {
  static const struct {
    const char *word;
    int policy;
  } kPolicies[] = {{"full", VELK_SYNC_FULL}, {"ordered", VELK_SYNC_ORDERED}, {"off", VELK_SYNC_OFF}};
  for (const auto &p : kPolicies) {
    if (strcmp(value, p.word) == 0) {
      s.sync = p.policy;
      return true;
    }
  }
  error = std::string("--sync wants full, ordered or off, not '") + value + "'";
  return false;
}

bool apply_wait(Settings &s, const char *value, std::string &error) {
  return parse_wait(value, s.wait_seconds, error);
}

const Option kOptions[] = {
    {'c', "command", "COMMAND", "run COMMAND instead of reading standard input;\n"
     "repeatable, and the -c after an INI is its answer",
     apply_command, Parsed::kRun},
    {'f', "file", "FILE", "read the commands from FILE (- for standard\n"
     "input) instead of standard input", apply_script, Parsed::kRun},
    {'s', "source", "FILE", "read the inserts of ADD and REP from FILE", apply_source,
     Parsed::kRun},
    {'o', "output", "FILE", "write what GET copies to FILE (default: standard\noutput)",
     apply_output, Parsed::kRun},
    {0, "maxrec", "N", "limit on library record numbers, 1 to 999999\n(default 999999)",
     apply_maxrec, Parsed::kRun},
    {0, "sync", "POLICY", "full (the default): each command that changes the\n"
     "library is on the disk when it is confirmed;\n"
     "ordered: a power cut leaves the library sound but\n"
     "may lose the last commands before it (the end of\n"
     "the session syncs); off: no syncs, a power cut may\n"
     "lose commands or damage the library",
     apply_sync, Parsed::kRun},
    {0, "wait", "SECONDS", "wait up to SECONDS for another process's command on\n"
     "the library to end (0: fail at once; default 60)", apply_wait, Parsed::kRun},
    {'q', "quiet", nullptr, "no status lines or reports, only what a command\n"
     "exists to print (DIR, DUM, NUM's count, HELP, the\n"
     "data of GET); the host's own messages, and why a\n"
     "command failed, still go to standard error; CHE of\n"
     "a missing insert shows only in the exit status", apply_quiet, Parsed::kRun},
    {0, "json", nullptr, "one JSON object a line for each command instead\n"
     "of the status lines and reports (with --check:\n"
     "the check as one object)", apply_json, Parsed::kRun},
    {'y', "yes", nullptr, "answer yes to INI's question, which is then not\n"
     "shown", apply_yes, Parsed::kRun},
    {0, "check", "LIBRARY", "check LIBRARY without changing it: one line for\n"
     "each problem found, then a summary", apply_check, Parsed::kRun},
    {'h', "help", nullptr, "show this help and exit", nullptr, Parsed::kHelp},
    {0, "version", nullptr, "show the version and exit", nullptr, Parsed::kVersion},
};

// The value getopt_long returns for kOptions[i]: its letter, or a number
// past every letter for an option without one.
int option_value(size_t i) {
  return kOptions[i].short_name ? kOptions[i].short_name : 256 + static_cast<int>(i);
}

const Option *find_value(int value) {
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    if (option_value(i) == value) return &kOptions[i];
  }
  return nullptr;
}

// The long options whose names start with the word of arg ("--ma=5": "ma").
std::string matches_of(const char *arg) {
  std::string word(arg + 2);
  word.erase(std::min(word.find('='), word.size()));
  std::string names;
  for (const Option &o : kOptions) {
    if (strncmp(o.long_name, word.c_str(), word.size()) == 0) {
      names += std::string(names.empty() ? "" : ", ") + "--" + o.long_name;
    }
  }
  return names;
}

// Why getopt_long refused argv[optind - 1]: code is what it returned (':'
// for a missing value, '?' for anything else).
std::string refusal(int code, const char *arg) {
  const Option *o = find_value(optopt);
  const bool long_form = arg[0] == '-' && arg[1] == '-';
  if (code == ':' && o) {
    const std::string name = long_form ? std::string("--") + o->long_name : std::string("-") + o->short_name;
    return "option '" + name + "' needs " + o->value_name;
  }
  if (o && !o->value_name) return std::string("option '--") + o->long_name + "' takes no value";
  if (!long_form) return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
  const std::string names = matches_of(arg);
  if (names.find(',') != std::string::npos) {
    return std::string("option '") + arg + "' is ambiguous: it may be " + names;
  }
  return std::string("unknown option '") + arg + "'";
}

}  // namespace

Parsed parse_options(int argc, char **argv, Settings &settings, std::string &error) {
  // Both tables are built from kOptions.  A leading ':' makes a missing
  // value its own return code; opterr 0 keeps getopt's messages out, so
  // that every usage error is worded here.
  std::string shorts = ":";
  std::vector<option> longs;
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const Option &o = kOptions[i];
    if (o.short_name) shorts += std::string(1, o.short_name) + (o.value_name ? ":" : "");
    longs.push_back({o.long_name, o.value_name ? required_argument : no_argument, nullptr,
                     option_value(i)});
  }
  longs.push_back({nullptr, 0, nullptr, 0});
  opterr = 0;
  optind = 0;  // 0, not 1: glibc then starts over completely
  Parsed asked = Parsed::kRun;
  for (;;) {
    const int code = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (code == -1) break;
    const Option *o = code == '?' || code == ':' ? nullptr : find_value(code);
    if (!o) {
      error = refusal(code, argv[optind - 1]);
      return Parsed::kError;
    }
    if (!o->apply) {
      // --help and --version win over what follows, as they always have.
      if (asked == Parsed::kRun) asked = o->action;
      continue;
    }
    if (!o->apply(settings, optarg, error)) return Parsed::kError;
  }
  if (asked != Parsed::kRun) return asked;
  if (optind < argc) {
    settings.library = argv[optind++];
    // "velk DIR": a command given where the library goes, naming no file.
    // A library of that name is given with a path (./DIR).
    struct stat st;
    const std::string &word = settings.library;
    if (word.find('/') == std::string::npos && is_command_word(word) && lstat(word.c_str(), &st) != 0) {
      error = "'" + word + "' is a librarian command, not a library: to run it, give -c '" + word +
              "' [LIBRARY]; a library of that name is given with a path (./" + word + ")";
      return Parsed::kError;
    }
  }
  if (optind < argc) {
    error = std::string("only one library may be given, not also '") + argv[optind] + "'";
    // "velk lib DIR": a command given where a library goes.
    const std::string extra = argv[optind];
    if (extra.find('\'') == std::string::npos && is_command_word(extra.substr(0, extra.find(' ')))) {
      error += "; to run it, give -c '" + extra + "'";
    }
    return Parsed::kError;
  }
  if (!settings.script.empty() && settings.from_arguments) {
    error = "give the commands with -c or with --file, not both";
    return Parsed::kError;
  }
  if (settings.quiet && settings.json) {
    error = "--quiet and --json do not go together: --json prints only the objects already";
    return Parsed::kError;
  }
  if (settings.library.empty()) {
    error = "the library name is empty";
    return Parsed::kError;
  }
  return settings.check.empty() ? Parsed::kRun : Parsed::kCheck;
}

std::string usage_text() {
  std::string text =
      "Usage: velk [OPTION]... [LIBRARY]\n"
      "  or:  velk TOOL [ARGUMENT]...\n"
      "Keep an insert library: carry out librarian commands, one a line, read\n"
      "from standard input (or given with -c or -f), on LIBRARY (default\n"
      "inserts.lib; only INI makes one that does not exist).  After a pack,\n"
      "LIBRARY.bak holds the library as it was before the pack.  Lines whose\n"
      "first non-blank is # are comments.  The host's own messages go to\n"
      "standard error as \"velk: MESSAGE\".\n"
      "\n"
      "Options:\n";
  for (const Option &o : kOptions) {
    std::string left = o.short_name ? std::string("  -") + o.short_name + ", " : "      ";
    left += std::string("--") + o.long_name;
    if (o.value_name) left += std::string(" ") + o.value_name;
    left.resize(left.size() < kHelpColumn ? kHelpColumn : left.size() + 1, ' ');
    text += left;
    // Continuation lines of a help text start in the same column.
    for (const char *p = o.help; *p; ++p) {
      text += *p;
      if (*p == '\n') text += std::string(kHelpColumn, ' ');
    }
    text += "\n";
  }
  text +=
      "\n"
      "Commands (three letters or the long name, in any case):\n"
      "  ADD NAME [FILE]  CHE NAME  DEL NAME  DIR  DUM  GET NAME [FILE]  INI SIZE\n"
      "  NUM  PAC SIZE  REP NAME [FILE]  HELP [COMMAND | *]  EX\n"
      "ADD and REP with FILE read the insert from FILE (going on after the last\n"
      "insert read when FILE is the source already); GET with FILE writes to FILE,\n"
      "replacing it when the copy is complete.  Both stay connected for the next\n"
      "commands.  GET with - (or without FILE, when neither -o nor an earlier GET\n"
      "named one) writes the insert alone to standard output, its status line to\n"
      "standard error.  A file word may be double-quoted to hold blanks.\n"
      "\n" +
      tools_help() +
      "\n"
      "Exit status:\n"
      "  0   every command succeeded (--check: the library is sound)\n"
      "  1   a command failed (the session went on): a failure status, CHE of an\n"
      "      insert that is not there, an unknown command, ADD or REP with no\n"
      "      insert source, HELP on a topic without help, a library command on a\n"
      "      LIBRARY that does not exist, a file or a name the host refused\n"
      "      (--check: the library is not sound)\n"
      "  2   a usage error (a -c holding a line break, -s and -o naming one\n"
      "      file) or an I/O failure, which ends the session with the unit\n"
      "      service's report\n"
      "  16  an insert source ended before the insert's END line\n"
      "  32  an insert source could not be read\n"
      "  75  another process used the library for all of --wait SECONDS: the\n"
      "      command was not carried out, nothing changed, and a session not\n"
      "      on a terminal ended there\n";
  return text;
}

}  // namespace host
