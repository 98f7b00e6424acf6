// expand_tool.cpp -- velk expand: its arguments, the sources and
// libraries it reads, and what it writes: the expanded source, the make
// rule of what the expansion read (-M, -MF) or the inserts each source
// uses (--list).  Nothing is written until every source has been expanded
// without an error, and a file is written whole under a name of its own
// and then given its name, so that a failed run leaves no OUTPUT.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "tools/expand.h"
#include "shared/environment.h"
#include "shared/lock.h"
#include "shared/fs.h"
#include "shared/whole_file.h"
#include "shared/voice.h"
#include "tools/tools.h"

namespace host {
namespace {

using expand::Form;

enum {
  kLibrary = 1, kOutput, kFixed, kFree, kStrip, kKeepMissing, kMark, kRuleOnly, kRuleFile, kTarget, kPhony, kList,
  kMaxLines, kWait,
  kLineDirectives, kCpp, kCppProgram, kDefine, kUndefine, kCppInclude
};

using opt::Value;

constexpr opt::Spec kOptions[] = {
    {.id = kLibrary, .short_name = "L", .value_name = "LIBRARY", .value = Value::kFile,
     .help = "look inserts up in LIBRARY; repeated, the first\n"
             "that holds a name wins (default: $VELK_PATH,\n"
             "else $VELK_LIBRARY, else inserts.lib)",
     .in_usage = true, .repeatable = true},
    {.id = kOutput, .short_name = "o", .value_name = "OUTPUT", .value = Value::kFile,
     .help = "write to OUTPUT, which appears only when complete\n"
             "(never one of the LIBRARYs or SOURCEs)",
     .in_usage = true},
    {.id = kFixed, .long_name = "fixed-form", .help = "read every SOURCE as fixed form"},
    {.id = kFree, .long_name = "free-form",
     .help = "read every SOURCE as free form (default: the\n"
             "form follows the name: .f .for .ftn .fpp fixed,\n"
             ".f90 .f95 .f03 .f08 free, in either case)"},
    {.id = kStrip, .long_name = "strip-extension", .value_name = "EXT", .value = Value::kText,
     .help = "look a name ending in EXT up without it\n(repeatable)"},
    {.id = kKeepMissing, .long_name = "keep-missing",
     .help = "leave an INCLUDE line that names no insert a\n"
             "LIBRARY holds (missing, too long, no name) as\n"
             "it is, instead of failing"},
    {.id = kMark, .long_name = "mark",
     .help = "a comment line before and after each insert,\nnaming it and its library"},
    {.id = kLineDirectives, .long_name = "line-directives",
     .help = "a line directive '# LINE \"FILE\"' before and\n"
             "after each insert, so that compiler messages\n"
             "name LIBRARY(NAME) and its line, or the SOURCE's"},
    {.id = kCpp, .long_name = "cpp",
     .help = "run each SOURCE through cpp -traditional first,\n"
             "as gfortran -cpp does: INCLUDE lines of branches\n"
             "it drops are not looked at"},
    {.id = kCppProgram, .long_name = "cpp-program", .value_name = "PROGRAM", .value = Value::kFile,
     .help = "run PROGRAM as cpp (default: cpp, found on PATH);\nimplies --cpp"},
    {.id = kDefine, .short_name = "D", .value_name = "NAME[=VALUE]", .value = Value::kText,
     .help = "define NAME for cpp (repeatable; needs --cpp)"},
    {.id = kUndefine, .short_name = "U", .value_name = "NAME", .value = Value::kText,
     .help = "undefine NAME for cpp (repeatable; needs --cpp)"},
    {.id = kCppInclude, .short_name = "I", .value_name = "DIR", .value = Value::kFile,
     .help = "a directory for cpp's #include (repeatable;\nneeds --cpp; INCLUDE lines name inserts only)"},
    {.id = kRuleOnly, .short_name = "M",
     .help = "write the make rule 'TARGET: SOURCE... LIBRARY...'\n"
             "instead of the source"},
    {.id = kRuleFile, .short_name = "MF", .value_name = "FILE", .value = Value::kFile,
     .help = "write the make rule to FILE (with the source as\nwell, unless -M)"},
    {.id = kTarget, .short_name = "MT", .value_name = "TARGET", .value = Value::kText,
     .help = "the target of the rule (repeatable; default:\n"
             "OUTPUT, else the first SOURCE's name with .o for\n"
             "its suffix)"},
    {.id = kPhony, .short_name = "MP",
     .help = "add an empty rule 'LIBRARY:' for each LIBRARY in\n"
             "the rule, so that make goes on when one is gone"},
    {.id = kList, .long_name = "list",
     .help = "instead of the source, one line for each insert\n"
             "that each SOURCE uses: SOURCE, NAME and LIBRARY,\n"
             "by tabs"},
    {.id = kMaxLines, .long_name = "max-lines", .value_name = "N", .value = Value::kNumber,
     .help = "read at most N lines, source and insert lines\n"
             "together, over all SOURCEs (default 1000000)",
     .min = 1, .max = 1000000000, .unit = "lines"},
    wait_option(kWait, "wait up to SECONDS for a command that writes a\nLIBRARY (0: fail at once; default 60)", false),
    opt::kHelpSpec,
};

// The --help text around the options.
const char kAbout[] =
    "Replace each INCLUDE line of the Fortran SOURCEs with the lines of the insert\n"
    "it names, taken from the LIBRARYs, and write the compile-ready source to\n"
    "standard output or OUTPUT.  Inserts may include others, to any depth.\n"
    "\n";
const char kMore[] =
    "\n"
    "An INCLUDE line is INCLUDE in any case and the name in single or double\n"
    "quotes (a quote doubled inside stands for itself: 'A''B' names A'B), alone\n"
    "on its line but for blanks and a ! comment; comment lines are never INCLUDE\n"
    "lines; in fixed form blanks inside the keyword are ignored (INC LUDE).\n"
    "A name with a / is looked up by its last component ('sub/abc.inc' as\n"
    "ABC with --strip-extension .inc): it is never opened as a file.  Names\n"
    "are looked up in upper case; a name of more than six characters is an\n"
    "error.  Every other line is copied byte for byte; the lines of an insert\n"
    "end as the INCLUDE line ends (LF or CR LF).  Code that uses cpp needs\n"
    "--cpp (or cpp run first), else the INCLUDE lines of every branch count.\n"
    "\n"
    "Limits: the SOURCEs are read whole first, at most 64 MiB together; the\n"
    "expansion reads at most --max-lines lines, an insert once each time it is\n"
    "included; the first 100 errors of a SOURCE are told.  -M and --list read\n"
    "each insert once and make no text.  In the make rule blanks and # are\n"
    "escaped with \\, $ doubled and wildcards in a SOURCE or LIBRARY escaped; a\n"
    "name that make cannot read as itself (a control character, : ; | = ( ) \\,\n"
    "a leading ~, in a target a tab, % or a wildcard) is refused.\n"
    "\n"
    "Exit status: 0 success, 1 an insert missing, a cycle of inserts or a bad\n"
    "name (SOURCE:LINE: on standard error; nothing written), 2 a usage error,\n"
    "a file that cannot be read or written, a LIBRARY that is not sound, a\n"
    "limit reached, a name the make rule cannot hold or memory run out (nothing\n"
    "written), 75 a LIBRARY in use by another process for all of --wait.\n";

struct Request {
  std::vector<std::string> libraries;
  std::vector<std::string> sources;
  std::string output;  // empty: standard output
  bool form_given = false;
  Form form = Form::kFixed;
  expand::Settings settings;
  bool rule_only = false;  // -M
  std::string rule_file;   // -MF
  std::vector<std::string> targets;
  bool phony = false;  // -MP
  bool list = false;
  int64_t wait_seconds = kDefaultWaitSeconds;
  bool cpp = false;
  expand::Preprocessor preprocessor;
};

int failure(const std::string &what) {
  tell(what);
  return 2;
}

// Puts one option given into r.
void apply(const opt::Given &g, Request &r) {
  switch (g.spec->id) {
    case kLibrary: r.libraries.push_back(g.value); break;
    case kOutput: r.output = g.value; break;
    case kFixed:
    case kFree:
      r.form_given = true;
      r.form = g.spec->id == kFixed ? Form::kFixed : Form::kFree;
      break;
    case kStrip: r.settings.strip.push_back(g.value); break;
    case kKeepMissing: r.settings.keep_missing = true; break;
    case kMark: r.settings.mark = true; break;
    case kRuleOnly: r.rule_only = true; break;
    case kRuleFile: r.rule_file = g.value; break;
    case kTarget: r.targets.push_back(g.value); break;
    case kPhony: r.phony = true; break;
    case kList: r.list = true; break;
    case kMaxLines: r.settings.max_lines = static_cast<uint64_t>(g.number); break;
    case kWait: r.wait_seconds = g.number; break;
    case kLineDirectives: r.settings.line_directives = true; break;
    case kCpp: r.cpp = true; break;
    case kCppProgram:
      r.cpp = true;
      r.preprocessor.program = g.value;
      break;
    case kDefine: r.preprocessor.options.push_back("-D" + g.value); break;
    case kUndefine: r.preprocessor.options.push_back("-U" + g.value); break;
    case kCppInclude: r.preprocessor.options.push_back("-I" + g.value); break;
  }
}

// Parses the arguments into r.  Returns -1 to go on, else the exit status.
int parse(int argc, char **argv, Request &r) {
  opt::Parsed args;
  if (const int done = opt::parse_arguments(expand_options, argc, argv, args); done >= 0) return done;
  for (const opt::Given &g : args.given) apply(g, r);
  r.sources = args.operands;
  auto usage = [](const std::string &what) { return opt::usage_error(expand_options, what); };
  if (r.sources.empty()) return usage("give at least one SOURCE");
  if (r.list && r.rule_only) return usage("-M and --list cannot be used together");
  if (!r.targets.empty() && !r.rule_only && r.rule_file.empty()) return usage("-MT needs -M or -MF");
  if (r.phony && !r.rule_only && r.rule_file.empty()) return usage("-MP needs -M or -MF");
  if (!r.preprocessor.options.empty() && !r.cpp) return usage("-D, -U and -I need --cpp");
  if (r.cpp && r.preprocessor.program.empty()) return usage("--cpp-program needs a PROGRAM");
  for (const std::string &o : r.preprocessor.options) {
    if (o.size() == 2) return usage(o + " needs a value");
  }
  for (const std::string &s : r.sources) {
    if (s == "-") return usage("a SOURCE is a file: standard input cannot be read as one");
  }
  if (r.libraries.empty()) r.libraries = default_search_list();
  return -1;
}

// Writes data to standard output (path empty) or whole to path: a new
// file that takes path's name once complete, or into a FIFO or device.  A
// file that holds data already is left as it is, its time stamp too, so
// that make compiles again only what an expansion changed.
bool deliver(const std::string &path, const std::string &data, std::string &error) {
  if (path.empty()) {
    if (fs::write_all(STDOUT_FILENO, data.data(), data.size())) return true;
    error = std::string("standard output: ") + strerror(errno);
    return false;
  }
  WholeWrite how;
  how.keep_same = true;
  return write_whole(path, data, error, how);
}

// A file name as one word of a make rule, read back by make as that name:
// blanks and # escaped with a backslash, $ doubled, and in a prerequisite
// the wildcard characters escaped.  False, with why set, for a name that
// make would read as something else however it is written: a control
// character (a newline ends the rule), a character that ends the word or
// the list or begins a recipe, an assignment or an archive member (: ; |
// = ( )), a backslash (before a blank or at the end it would be read as
// an escape), a leading ~ (a home directory), and in a target a tab
// (read escaped as a blank), % (a pattern rule) or a wildcard, which make
// expands there and does not take escaped.
bool make_word(const std::string &name, bool target, std::string &word, std::string &why) {
  std::string what;  // what make cannot read, when not empty
  if (!name.empty() && name[0] == '~') what = "a leading ~";
  word.clear();
  std::string shown;  // the name for the message, control characters as '?'
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool control = (u < 32 && c != '\t') || u == 127;
    shown += control ? '?' : c;
    if (!what.empty()) continue;
    if (c == '\n') {
      what = "a newline";
    } else if (control) {
      what = "a control character";
    } else if (std::strchr(":;|=()\\", c) != nullptr) {
      what = std::string("'") + c + "'";
    } else if (target && c == '\t') {
      what = "a tab";
    } else if (target && c == '%') {
      what = "'%'";
    } else if (target && std::strchr("*?[", c) != nullptr) {
      what = "a wildcard";
    } else {
      if (c == ' ' || c == '\t' || c == '#' || (!target && std::strchr("*?[", c) != nullptr)) word += '\\';
      if (c == '$') word += '$';
      word += c;
    }
  }
  if (what.empty()) return true;
  why = "cannot write the make rule: the name " + shown + " holds " + what + ", which make cannot read in a " +
        (target ? "target" : "prerequisite") + "; nothing written";
  return false;
}

// The make rule of the run, or false with why set when a name cannot be
// written in one.
bool make_rule(const Request &r, const std::vector<expand::Shelf> &shelves, std::string &rule,
               std::string &why) {
  std::vector<std::string> targets = r.targets;
  if (targets.empty() && !r.output.empty() && !r.rule_only && !r.list) targets.push_back(r.output);
  if (targets.empty()) {
    std::string base = r.sources[0].substr(r.sources[0].find_last_of('/') + 1);
    const size_t dot = base.find_last_of('.');
    targets.push_back((dot == std::string::npos || dot == 0 ? base : base.substr(0, dot)) + ".o");
  }
  rule.clear();
  std::string word;
  for (const std::string &t : targets) {
    if (!make_word(t, true, word, why)) return false;
    rule += (rule.empty() ? "" : " ") + word;
  }
  rule += ":";
  std::vector<std::string> libraries;
  for (const expand::Shelf &shelf : shelves) {
    if (shelf.consulted) libraries.push_back(shelf.label);
  }
  for (const std::vector<std::string> *names : {&r.sources, &std::as_const(libraries)}) {
    for (const std::string &p : *names) {
      if (!make_word(p, false, word, why)) return false;
      rule += " " + word;
    }
  }
  rule += '\n';
  // -MP: a library that is gone (renamed, a search list changed) is then
  // a target with no recipe, which make takes as changed, and not an error
  // that stops the build before the rule is written anew.  The SOURCEs get
  // none: the rule is theirs.
  for (const std::string &l : r.phony ? libraries : std::vector<std::string>{}) {
    if (!make_word(l, true, word, why)) return false;
    rule += "\n" + word + ":\n";
  }
  return true;
}

std::string use_list(const std::string &source, const expand::Outcome &o) {
  std::string text;
  for (const expand::Use &u : o.uses) text += source + "\t" + u.name + "\t" + u.shelf->label + "\n";
  return text;
}

// The input that an output file names as well, if any: writing it would
// replace a library or a source with the expansion.
std::string input_named_by(const std::string &output, const Request &r) {
  struct stat out;
  if (output.empty() || fs::stat(output.c_str(), &out) != 0) return "";
  for (const std::vector<std::string> *names : {&r.libraries, &r.sources}) {
    for (const std::string &in : *names) {
      struct stat st;
      if (fs::stat(in.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino) return in;
    }
  }
  return "";
}

int run(const Request &r) {
  for (const std::string *output : {&r.output, &r.rule_file}) {
    const std::string in = input_named_by(*output, r);
    if (!in.empty()) return failure(*output + " is an input (" + in + "): it would be replaced; nothing written");
  }
  // The sources are read before any library is opened: a source that
  // never ends (a pipe nobody writes) then holds no library's lock.
  std::vector<std::string> sources(r.sources.size());
  std::vector<Form> forms(r.sources.size(), r.form);
  std::string error;
  size_t read_so_far = 0;
  for (size_t i = 0; i < r.sources.size(); ++i) {
    const std::string &path = r.sources[i];
    if (!r.form_given && !expand::form_of(path, forms[i])) {
      return failure("cannot tell the form of " + path + " from its name: give --fixed-form or --free-form");
    }
    const size_t room = expand::kMaxSourceBytes - read_so_far;
    if (r.cpp ? !expand::preprocess(r.preprocessor, path, room, sources[i], error)
              : !expand::read_source(path, room, sources[i], error)) {
      return failure(error);
    }
    read_so_far += sources[i].size();
  }
  std::vector<expand::Shelf> shelves(r.libraries.size());
  for (size_t i = 0; i < r.libraries.size(); ++i) {
    if (!expand::open_shelf(r.libraries[i], shelves[i], error, r.wait_seconds)) {
      failure(error);
      return shelves[i].view->timed_out() ? kExitTimedOut : 2;
    }
  }
  // -M and --list need the names only: no text is made.
  expand::Settings settings = r.settings;
  settings.names_only = r.rule_only || r.list;
  settings.cpp_output = r.cpp;
  std::string text, list;
  std::vector<std::string> errors;
  uint64_t lines = 0;
  for (size_t i = 0; i < r.sources.size(); ++i) {
    const std::string &path = r.sources[i];
    expand::Outcome o;
    o.text.swap(text);
    o.lines = lines;
    expand::expand_source(path, sources[i], forms[i], settings, shelves, o);
    std::string().swap(sources[i]);
    text.swap(o.text);
    lines = o.lines;
    if (!o.stopped.empty()) return failure(o.stopped);
    errors.insert(errors.end(), o.errors.begin(), o.errors.end());
    if (r.list) list += use_list(path, o);
  }
  if (!errors.empty()) {
    for (const std::string &e : errors) tell_line(e);
    return 1;
  }
  const bool want_rule = r.rule_only || !r.rule_file.empty();
  std::string rule;
  if (want_rule && !make_rule(r, shelves, rule, error)) return failure(error);
  if (!r.rule_file.empty() && !deliver(r.rule_file, rule, error)) return failure(error);
  const std::string &main_text = r.list ? list : r.rule_only ? rule : text;
  if (!(r.rule_only && !r.rule_file.empty()) && !deliver(r.output, main_text, error)) {
    return failure(error);
  }
  return 0;
}

}  // namespace

constinit const opt::Command expand_options = {
    .name = "velk expand", .operands = "SOURCE...", .specs = kOptions,
    .about = kAbout, .more = kMore, .column = 29, .environment = kExpandEnvironment};

int run_expand_tool(int argc, char **argv) {
  try {
    Request r;
    const int status = parse(argc, argv, r);
    return status >= 0 ? status : run(r);
  } catch (const std::bad_alloc &) {
    // Nothing has been written: every output is made whole first.
    tell("out of memory; nothing written");
    return 2;
  }
}

}  // namespace host
