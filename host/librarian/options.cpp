// options.cpp -- the librarian's option table, its reading into Settings
// and the --help text.
//
// Each option is one row of kOptions, parsed by the host's one option
// parser (shared/opt.h), which also makes the help text and the bash
// completion from it; a new option is one row and one case in apply.
#include "librarian/options.h"

#include <sys/stat.h>

#include <cstring>
#include <iterator>

#include "librarian/commands.h"
#include "shared/environment.h"
#include "shared/fs.h"
#include "shared/lock.h"
#include "velk.h"

namespace host {
namespace {

// The largest MAXREC: the header record holds record numbers in six
// columns, and DIR prints MAXREC in six.
constexpr int64_t kMaxMaxrec = 999999;

// Numbering starts at 1, so no option that apply handles has the id 0. The --version and
// --bash-completion rows carry an action in place of an id and have no case in apply;
// parse_options returns on the matching parser status before it applies anything.
enum Id {
  kCommand = 1, kScriptFile, kSource, kOutput, kMaxrec, kSync, kWait, kQuiet, kJson, kJsonArray, kYes, kNoHistory,
  kCheck, kBail, kCutLongLines
};

// The constant beside each word is what apply finds in g.number and stores as the sync policy, so
// "--sync off" ends as VELK_SYNC_OFF without apply ever comparing the word. Each constant has to
// fit an int, since apply narrows it to one.
constexpr opt::Choice kPolicies[] = {{"full", VELK_SYNC_FULL}, {"ordered", VELK_SYNC_ORDERED}, {"off", VELK_SYNC_OFF}};

using opt::Value;

constexpr opt::Spec kOptions[] = {
    {.id = kCommand, .short_name = "c", .long_name = "command", .value_name = "COMMAND", .value = Value::kCommand,
     .help = "run COMMAND instead of reading standard input;\n"
             "repeatable, and the -c after an INI is its answer"},
    {.id = kScriptFile, .short_name = "f", .long_name = "file", .value_name = "FILE", .value = Value::kFile,
     .help = "read the commands from FILE (- for standard\ninput) instead of standard input"},
    {.id = kSource, .short_name = "s", .long_name = "source", .value_name = "FILE", .value = Value::kFile,
     .help = "read the inserts of ADD and REP from FILE"},
    {.id = kOutput, .short_name = "o", .long_name = "output", .value_name = "FILE", .value = Value::kFile,
     .help = "write what GET copies to FILE (default: standard\noutput)"},
    {.id = kMaxrec, .long_name = "maxrec", .value_name = "N", .value = Value::kNumber,
     .help = "limit on library record numbers, 1 to 999999\n(default 999999)", .min = 1, .max = kMaxMaxrec},
    {.id = kSync, .long_name = "sync", .value_name = "POLICY", .value = Value::kChoice,
     .help = "full (the default): each command that changes the\n"
             "library is on the disk when it is confirmed;\n"
             "ordered: a power cut leaves the library sound but\n"
             "may lose the last commands before it (the end of\n"
             "the session syncs); off: no syncs, a power cut may\n"
             "lose commands or damage the library",
     .choices = kPolicies},
    wait_option(kWait,
                "wait up to SECONDS for another process's command on\n"
                "the library to end (0: fail at once; default 60)",
                false),
    {.id = kQuiet, .short_name = "q", .long_name = "quiet",
     .help = "no status lines or reports, only what a command\n"
             "exists to print (DIR, DUM, NUM's count, HELP, the\n"
             "data of GET); the host's own messages, and why a\n"
             "command failed, still go to standard error; CHE of\n"
             "a missing insert shows only in the exit status"},
    {.id = kJson, .long_name = "json",
     .help = "one JSON object a line for each command instead\n"
             "of the status lines and reports (with --check:\n"
             "the check as one object)"},
    {.id = kJsonArray, .long_name = "json-array",
     .help = "as --json, the objects as the items of one JSON\n"
             "array for the whole session"},
    {.id = kBail, .short_name = "e", .long_name = "bail",
     .help = "end the session at the first command that fails,\n"
             "with its exit status"},
    {.id = kCutLongLines, .long_name = "cut-long-lines",
     .help = "ADD and REP file the first 80 columns of a longer\n"
             "source line, saying how many lines were cut, where\n"
             "they refuse the insert otherwise"},
    {.id = kYes, .short_name = "y", .long_name = "yes",
     .help = "answer yes to INI's question, which is then not\nshown"},
    {.id = kNoHistory, .long_name = "no-history",
     .help = "keep no history of the command lines typed at a\n"
             "terminal (else kept in\n"
             "$XDG_STATE_HOME/velk/history)"},
    {.id = kCheck, .long_name = "check", .value_name = "LIBRARY", .value = Value::kFile,
     .help = "check LIBRARY without changing it: one line for\neach problem found, then a summary"},
    opt::kHelpSpec,
    {.long_name = "version", .help = "show the version and exit", .action = opt::Action::kVersion},
    // Prints completion/velk.bash, made from these tables.
    {.long_name = "bash-completion", .action = opt::Action::kScript},
};

// The about text ends with the "Options:" heading because the option rows are printed after it.
// .more stays empty since the text that follows the options includes the list of tools, which is
// known only at run time and cannot stand in a constexpr table; usage_text adds it.
constexpr opt::Command kLibrarian = {
    .name = "velk",
    .operands = "[LIBRARY]",
    .specs = kOptions,
    .about = "  or:  velk TOOL [ARGUMENT]...\n"
             "Keep an insert library: carry out librarian commands, one a line, read\n"
             "from standard input (or given with -c or -f), on LIBRARY (default\n"
             "$VELK_LIBRARY, else inserts.lib; only INI makes one that does not\n"
             "exist).  After a pack, LIBRARY.bak holds the library as it was before\n"
             "the pack.  Lines whose first non-blank is # are comments.  The host's\n"
             "own messages go to standard error as \"velk: MESSAGE\".\n"
             "\n"
             "Options:\n",
    .more = "",
    .column = 26,
    .environment = kSessionEnvironment,
};

// Puts one option given into s; false with error set when its value is
// refused.
bool apply(Settings &s, const opt::Given &g, std::string &error) {
  const std::string &v = g.value;
  // parse_options calls this once for each option in the order of p.given, so for an option that
  // holds one value the later one replaces the earlier, while each -c adds to the list.
  switch (g.spec->id) {
    case kCommand:
      // A -c is one command: a newline in it would smuggle in a second
      // one (a shell variable holding two lines, say).
      if (v.find_first_of("\n\r") != std::string::npos) {
        error = "a -c command is one line; this one holds a line break: give each command its own -c";
        return false;
      }
      // The order of the -c options is the order of the commands, which lets the -c after an INI
      // serve as its answer.
      s.commands.push_back(v);
      s.from_arguments = true;
      return true;
    case kScriptFile:
      // Here and for --check the result is read from error itself, so error must be empty when
      // apply is called; text left in it by a caller would make a good name fail. An empty name is
      // refused because parse_options takes an empty script to mean that --file was not given.
      if (v.empty()) error = "--file wants the name of a file of commands";
      s.script = v;
      return error.empty();
    case kCheck:
      // An empty name let through would start an ordinary session instead of a check, since
      // parse_options chooses between the two by whether s.check is empty.
      if (v.empty()) error = "--check wants the name of a library";
      s.check = v;
      return error.empty();
    case kSource: s.source = v; return true;
    case kOutput: s.output = v; return true;
    case kMaxrec: s.maxrec = g.number; return true;
    case kSync: s.sync = static_cast<int>(g.number); return true;
    case kWait: s.wait_seconds = g.number; return true;
    case kQuiet: s.quiet = true; return true;
    case kJson: s.json = true; return true;
    // Setting json as well lets a test of json alone cover both forms: -q with --json-array is
    // refused by the same test as -q with --json.
    case kJsonArray: s.json = s.json_array = true; return true;
    case kBail: s.bail = true; return true;
    case kCutLongLines: s.cut_long_lines = true; return true;
    case kYes: s.yes = true; return true;
    case kNoHistory: s.history = false; return true;
  }
  // Reached by an id that has no case above: a row added to kOptions without its case is accepted
  // and has no effect.
  return true;
}

// The LIBRARY operand, if any; false with error set for a usage error.
bool take_library(const std::vector<std::string> &operands, Settings &settings, std::string &error) {
  // The default stands in only for a missing operand. One given as an empty string is kept as it
  // is, and does not fall back to the default.
  if (operands.empty()) settings.library = default_library();
  if (!operands.empty()) {
    settings.library = operands[0];
    // "velk DIR": a command given where the library goes, naming no file.
    // A library of that name is given with a path (./DIR).
    struct stat st;
    const std::string &word = settings.library;
    // All three conditions must hold. With no file DIR here, "velk DIR" is refused; with one, or
    // written as ./DIR, it names the library. lstat looks at the name itself, so even a link that
    // leads nowhere counts as a file of that name.
    if (word.find('/') == std::string::npos && is_command_word(word) && fs::lstat(word.c_str(), &st) != 0) {
      error = "'" + word + "' is a librarian command, not a library: to run it, give -c '" + word +
              "' [LIBRARY]; a library of that name is given with a path (./" + word + ")";
      return false;
    }
  }
  if (operands.size() > 1) {
    const std::string &extra = operands[1];
    error = "only one library may be given, not also '" + extra + "'";
    // "velk lib DIR": a command given where a library goes.
    if (extra.find('\'') == std::string::npos && is_command_word(extra.substr(0, extra.find(' ')))) {
      // Only the text up to the first blank was tested, so an operand quoted as 'GET ABC' is known
      // by its GET and suggested whole as -c 'GET ABC'. An operand holding a single quote gets no
      // suggestion, because it would break the quotes put around it here.
      error += "; to run it, give -c '" + extra + "'";
    }
    return false;
  }
  return true;
}

}  // namespace

// kLibrarian lasts as long as the program, so the reference stays valid for any caller.
const opt::Command &librarian_options() { return kLibrarian; }

// Settings is filled in as the options are applied, so after kError it may hold some of them and
// should not be used for a session.
Parsed parse_options(int argc, char **argv, Settings &settings, std::string &error) {
  opt::Parsed p;
  const opt::Status status = opt::parse(kLibrarian, argc, argv, p);
  // Help, version and completion leave before anything is applied: settings and error are then as
  // the caller passed them.
  switch (status) {
    case opt::Status::kOk: break;
    case opt::Status::kHelp: return Parsed::kHelp;
    case opt::Status::kVersion: return Parsed::kVersion;
    case opt::Status::kScript: return Parsed::kCompletion;
    default: error = opt::message(status, p); return Parsed::kError;
  }
  for (const opt::Given &g : p.given) {
    if (!apply(settings, g, error)) return Parsed::kError;
  }
  if (!take_library(p.operands, settings, error)) return Parsed::kError;
  // The tests of options against each other wait until all are applied, so the order on the
  // command line does not matter: -c before --file is refused just as --file before -c is.
  if (!settings.script.empty() && settings.from_arguments) {
    error = "give the commands with -c or with --file, not both";
    return Parsed::kError;
  }
  if (settings.quiet && settings.json) {
    error = "--quiet and --json do not go together: --json prints only the objects already";
    return Parsed::kError;
  }
  // This covers an empty operand and an empty default alike, and it comes before the choice of
  // kCheck, so it holds for --check too, although that names its own library.
  if (settings.library.empty()) {
    error = "the library name is empty";
    return Parsed::kError;
  }
  // --check decides the result even when commands were given as well; they stay in settings for
  // the caller.
  return settings.check.empty() ? Parsed::kRun : Parsed::kCheck;
}

// The options part is generated from kOptions, but the commands and exit statuses below are
// written by hand and must be edited when either changes. The text after tools begins with a line
// break, so tools has to end with one of its own for a blank line to appear before "Exit status:".
std::string usage_text(const std::string &tools) {
  return opt::help_text(kLibrarian) +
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
         tools +
         "\n"
         "Exit status:\n"
         "  0   every command succeeded (--check: the library is sound)\n"
         "  1   a command ran and failed, or its answer is no, the session going\n"
         "      on (--check: the library is not sound): CHE, DEL or GET of an\n"
         "      insert that is not there, ADD of a name filed already, a full\n"
         "      directory or library, an INI not confirmed, ADD or REP with no\n"
         "      insert source or a line over 80 columns, a file the host refused\n"
         "  2   a usage error (a -c holding a line break, -s and -o naming one\n"
         "      file) or an I/O failure, which ends the session with the unit\n"
         "      service's report\n"
         "  3   a command could not be run as given, the session going on: an\n"
         "      unknown command, words its command does not take, a name or size\n"
         "      missing or refused, a library that does not exist or holds none\n"
         "  16  an insert source ended before the insert's END line\n"
         "  32  an insert source could not be read\n"
         "  75  another process used the library for all of --wait SECONDS: the\n"
         "      command was not carried out, nothing changed, and a session not\n"
         "      on a terminal ended there\n";
}

}  // namespace host
