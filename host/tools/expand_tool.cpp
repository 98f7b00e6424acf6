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
#include "shared/lock.h"
#include "shared/fs.h"
#include "shared/whole_file.h"
#include "tools/tools.h"

namespace host {
namespace {

using expand::Form;

const char kHelp[] =
    "Usage: velk expand [-L LIBRARY]... [-o OUTPUT] [OPTION]... SOURCE...\n"
    "Replace each INCLUDE line of the Fortran SOURCEs with the lines of the insert\n"
    "it names, taken from the LIBRARYs, and write the compile-ready source to\n"
    "standard output or OUTPUT.  Inserts may include others, to any depth.\n"
    "\n"
    "  -L LIBRARY             look inserts up in LIBRARY; repeated, the first that\n"
    "                         holds a name wins (default: inserts.lib)\n"
    "  -o OUTPUT              write to OUTPUT, which appears only when complete\n"
    "                         (never one of the LIBRARYs or SOURCEs)\n"
    "  --fixed-form           read every SOURCE as fixed form\n"
    "  --free-form            read every SOURCE as free form (default: the form\n"
    "                         follows the name: .f .for .ftn .fpp fixed,\n"
    "                         .f90 .f95 .f03 .f08 free, in either case)\n"
    "  --strip-extension EXT  look a name ending in EXT up without it (repeatable)\n"
    "  --keep-missing         leave the INCLUDE line of an insert that no LIBRARY\n"
    "                         holds as it is, instead of failing\n"
    "  --mark                 a comment line before and after each insert, naming\n"
    "                         it and its library\n"
    "  -M                     write the make rule 'TARGET: SOURCE... LIBRARY...'\n"
    "                         instead of the source\n"
    "  -MF FILE               write the make rule to FILE (with the source as well,\n"
    "                         unless -M)\n"
    "  -MT TARGET             the target of the rule (repeatable; default: OUTPUT,\n"
    "                         else the first SOURCE's name with .o for its suffix)\n"
    "  --list                 instead of the source, one line for each insert that\n"
    "                         each SOURCE uses: SOURCE, NAME and LIBRARY, by tabs\n"
    "  --wait SECONDS         wait up to SECONDS for a command that writes a\n"
    "                         LIBRARY (0: fail at once; default 60)\n"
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

int usage(const std::string &what) {
  fprintf(stderr, "velk expand: %s\nTry 'velk expand --help' for more information.\n", what.c_str());
  return 2;
}

int failure(const std::string &what) {
  fprintf(stderr, "velk expand: %s\n", what.c_str());
  return 2;
}

// Parses the arguments into r.  Returns -1 to go on, else the exit status.
int parse(int argc, char **argv, Request &r) {
  bool options = true;
  std::string missing;  // an option given without its value
  for (int i = 1; i < argc && missing.empty(); ++i) {
    const std::string a = argv[i];
    // An option with a value takes it joined (-LLIB, --strip-extension=.inc)
    // or as the next argument.
    auto value = [&](const std::string &flag, std::string &into) {
      const bool long_flag = flag[1] == '-';
      if (a.size() > flag.size() && a.compare(0, flag.size(), flag) == 0 &&
          (!long_flag || a[flag.size()] == '=')) {
        into = a.substr(flag.size() + (long_flag ? 1 : 0));
        return true;
      }
      if (a != flag) return false;
      if (i + 1 < argc) into = argv[++i];
      else missing = flag;
      return true;
    };
    std::string v;
    if (!options || a == "-" || a.empty() || a[0] != '-') {
      r.sources.push_back(a);
    } else if (a == "--") {
      options = false;
    } else if (a == "--help" || a == "-h") {
      fputs(kHelp, stdout);
      return 0;
    } else if (a == "--fixed-form" || a == "--free-form") {
      r.form_given = true;
      r.form = a == "--fixed-form" ? Form::kFixed : Form::kFree;
    } else if (a == "--mark") {
      r.settings.mark = true;
    } else if (a == "--keep-missing") {
      r.settings.keep_missing = true;
    } else if (a == "--list") {
      r.list = true;
    } else if (a == "-M") {
      r.rule_only = true;
    } else if (value("-MF", r.rule_file) || value("-o", r.output)) {
      // taken
    } else if (value("-MT", v)) {
      r.targets.push_back(v);
    } else if (value("-L", v)) {
      r.libraries.push_back(v);
    } else if (value("--strip-extension", v)) {
      r.settings.strip.push_back(v);
    } else if (value("--wait", v)) {
      std::string why;
      if (missing.empty() && !parse_wait(v.c_str(), r.wait_seconds, why)) return usage(why);
    } else {
      return usage("unknown option " + a);
    }
  }
  if (!missing.empty()) return usage(missing + " needs a value");
  if (r.sources.empty()) return usage("give at least one SOURCE");
  if (r.list && r.rule_only) return usage("-M and --list cannot be used together");
  if (!r.targets.empty() && !r.rule_only && r.rule_file.empty()) return usage("-MT needs -M or -MF");
  for (const std::string &s : r.sources) {
    if (s == "-") return usage("a SOURCE is a file: standard input cannot be read as one");
  }
  if (r.libraries.empty()) r.libraries.push_back("inserts.lib");
  return -1;
}

bool read_source(const std::string &path, std::string &text, std::string &error) {
  const int fd = fs::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  text.clear();
  const bool ok = fd >= 0 && fs::read_rest(fd, text);
  if (!ok) error = path + ": " + strerror(errno);
  if (fd >= 0) fs::close(fd);
  return ok;
}

// Writes data to standard output (path empty) or whole to path: a new
// file that takes path's name once complete, or into a FIFO or device.
bool deliver(const std::string &path, const std::string &data, std::string &error) {
  if (path.empty()) {
    if (fs::write_all(STDOUT_FILENO, data.data(), data.size())) return true;
    error = std::string("standard output: ") + strerror(errno);
    return false;
  }
  return write_whole(path, data, error);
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
    for (const std::string &e : errors) fprintf(stderr, "%s\n", e.c_str());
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

int run_expand_tool(int argc, char **argv) {
  Request r;
  const int status = parse(argc, argv, r);
  return status >= 0 ? status : run(r);
}

}  // namespace host
