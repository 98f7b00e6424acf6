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

#include "tools/expand.h"
#include "shared/environment.h"
#include "shared/lock.h"
#include "shared/whole_file.h"
#include "shared/voice.h"
#include "tools/tools.h"

namespace host {
namespace {

using expand::Form;

enum {
  kLibrary = 1, kOutput, kFixed, kFree, kStrip, kKeepMissing, kMark, kRuleOnly, kRuleFile, kTarget, kList, kWait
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
     .help = "leave the INCLUDE line of an insert that no\n"
             "LIBRARY holds as it is, instead of failing"},
    {.id = kMark, .long_name = "mark",
     .help = "a comment line before and after each insert,\nnaming it and its library"},
    {.id = kRuleOnly, .short_name = "M",
     .help = "write the make rule 'TARGET: SOURCE... LIBRARY...'\n"
             "instead of the source"},
    {.id = kRuleFile, .short_name = "MF", .value_name = "FILE", .value = Value::kFile,
     .help = "write the make rule to FILE (with the source as\nwell, unless -M)"},
    {.id = kTarget, .short_name = "MT", .value_name = "TARGET", .value = Value::kText,
     .help = "the target of the rule (repeatable; default:\n"
             "OUTPUT, else the first SOURCE's name with .o for\n"
             "its suffix)"},
    {.id = kList, .long_name = "list",
     .help = "instead of the source, one line for each insert\n"
             "that each SOURCE uses: SOURCE, NAME and LIBRARY,\n"
             "by tabs"},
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
    "quotes, alone on its line but for blanks and a ! comment; comment lines are\n"
    "never INCLUDE lines.  Names are looked up in upper case; a name of more than\n"
    "six characters is an error.  Every other line is copied byte for byte; the\n"
    "lines of an insert end as the INCLUDE line ends (LF or CR LF).\n"
    "\n"
    "Exit status: 0 success, 1 an insert missing, a cycle of inserts or a bad\n"
    "name (SOURCE:LINE: on standard error; nothing written), 2 a usage error,\n"
    "a file that cannot be read or written or a LIBRARY that is not sound, 75 a\n"
    "LIBRARY in use by another process for all of --wait.\n";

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
  bool list = false;
  int64_t wait_seconds = kDefaultWaitSeconds;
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
    case kList: r.list = true; break;
    case kWait: r.wait_seconds = g.number; break;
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
  for (const std::string &s : r.sources) {
    if (s == "-") return usage("a SOURCE is a file: standard input cannot be read as one");
  }
  if (r.libraries.empty()) r.libraries = default_search_list();
  return -1;
}

bool read_source(const std::string &path, std::string &text, std::string &error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + strerror(errno);
    return false;
  }
  text.clear();
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

bool write_all(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes data to standard output (path empty) or whole to a new file that
// takes path's name once complete.
bool deliver(const std::string &path, const std::string &data, std::string &error) {
  if (path.empty()) {
    if (write_all(STDOUT_FILENO, data)) return true;
    error = std::string("standard output: ") + strerror(errno);
    return false;
  }
  NewFile file;
  RemovedOnSignal interrupted;
  if (!create_beside(path, file, error)) return false;
  interrupted.arm(file.path);
  if (!write_all(file.fd, data)) {
    error = path + ": " + strerror(errno);
    discard(file);
    return false;
  }
  if (!install(file, "", error)) return false;
  if (!error.empty()) tell(error);  // installed all the same
  error.clear();
  return true;
}

// A file name in a make rule: blanks and # escaped, $ doubled.
std::string make_word(const std::string &name) {
  std::string w;
  for (char c : name) {
    if (c == ' ' || c == '\t' || c == '#') w += '\\';
    if (c == '$') w += '$';
    w += c;
  }
  return w;
}

std::string make_rule(const Request &r, const std::vector<expand::Shelf> &shelves) {
  std::string target;
  if (!r.targets.empty()) {
    for (const std::string &t : r.targets) {
      if (!target.empty()) target += ' ';
      target += t;
    }
  } else if (!r.output.empty() && !r.rule_only && !r.list) {
    target = make_word(r.output);
  } else {
    std::string base = r.sources[0].substr(r.sources[0].find_last_of('/') + 1);
    const size_t dot = base.find_last_of('.');
    target = make_word((dot == std::string::npos || dot == 0 ? base : base.substr(0, dot)) + ".o");
  }
  std::string rule = target + ":";
  auto add = [&rule](const std::string &name) {
    rule += ' ';
    rule += make_word(name);
  };
  for (const std::string &s : r.sources) add(s);
  for (const expand::Shelf &shelf : shelves) {
    if (shelf.consulted) add(shelf.label);
  }
  rule += '\n';
  return rule;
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
  if (output.empty() || stat(output.c_str(), &out) != 0) return "";
  for (const std::vector<std::string> *names : {&r.libraries, &r.sources}) {
    for (const std::string &in : *names) {
      struct stat st;
      if (stat(in.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino) return in;
    }
  }
  return "";
}

int run(const Request &r) {
  for (const std::string *output : {&r.output, &r.rule_file}) {
    const std::string in = input_named_by(*output, r);
    if (!in.empty()) return failure(*output + " is an input (" + in + "): it would be replaced; nothing written");
  }
  std::vector<expand::Shelf> shelves(r.libraries.size());
  std::string error;
  for (size_t i = 0; i < r.libraries.size(); ++i) {
    if (!expand::open_shelf(r.libraries[i], shelves[i], error, r.wait_seconds)) {
      failure(error);
      return shelves[i].view->timed_out() ? kExitTimedOut : 2;
    }
  }
  std::string text, list;
  std::vector<std::string> errors;
  for (const std::string &path : r.sources) {
    Form form = r.form;
    if (!r.form_given && !expand::form_of(path, form)) {
      return failure("cannot tell the form of " + path + " from its name: give --fixed-form or --free-form");
    }
    std::string source;
    if (!read_source(path, source, error)) return failure(error);
    expand::Outcome o;
    o.text.swap(text);
    expand::expand_source(path, source, form, r.settings, shelves, o);
    text.swap(o.text);
    errors.insert(errors.end(), o.errors.begin(), o.errors.end());
    if (r.list) list += use_list(path, o);
  }
  if (!errors.empty()) {
    for (const std::string &e : errors) tell_line(e);
    return 1;
  }
  const bool want_rule = r.rule_only || !r.rule_file.empty();
  const std::string rule = want_rule ? make_rule(r, shelves) : std::string();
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
  Request r;
  const int status = parse(argc, argv, r);
  return status >= 0 ? status : run(r);
}

}  // namespace host
