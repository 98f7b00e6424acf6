// opt.cpp -- the option parser, its messages, the --help text and the bash
// completion script, all driven by the commands' tables (opt.h).
#include "shared/opt.h"

#include <cstdio>
#include <cstring>

#include "shared/voice.h"

namespace host::opt {
namespace {

// A row without help text stays out of the help, the synopsis, the completion script and the
// matching of shortened long names; find_short does not ask, so its short name works as usual.
bool hidden(const Spec &s) { return s.help == nullptr; }

// The option whose long name is word, else the only one it begins; names
// gets the candidates when there are several.  A hidden option is only
// ever its whole name.
const Spec *find_long(const Command &c, const std::string &word, std::string &names, int &matches) {
  // names is only appended to, so the caller hands it in empty.
  matches = 0;
  const Spec *found = nullptr;
  for (const Spec &s : c.specs) {
    if (!s.long_name) continue;
    // A whole name wins at once, even after candidates were counted: with --in and --input in the
    // table, "--in" is not ambiguous. names may hold leftovers then, which parse_long reads only
    // when nothing was found.
    if (word == s.long_name) {
      matches = 1;
      return &s;
    }
    if (!hidden(s) && strncmp(s.long_name, word.c_str(), word.size()) == 0) {
      names += std::string(names.empty() ? "" : ", ") + "--" + s.long_name;
      found = &s;
      ++matches;
    }
  }
  return matches == 1 ? found : nullptr;
}

// The option with the longest short name that text starts with.
const Spec *find_short(const Command &c, const char *text) {
  const Spec *found = nullptr;
  for (const Spec &s : c.specs) {
    // A row without a short name counts as length 0 and cannot match. With short names L and Lx,
    // the text "Lxfoo" gives Lx; of two equally long matches the earlier row stays.
    const size_t n = s.short_name ? strlen(s.short_name) : 0;
    if (n > 0 && strncmp(text, s.short_name, n) == 0 && (!found || n > strlen(found->short_name))) found = &s;
  }
  return found;
}

// Takes the value of s: checks a number or a choice and records it, or
// notes the action asked for.
Status take(const Spec &s, const std::string &typed, const std::string &value, Parsed &p, Status &asked) {
  // The entry points at the table's row, as p.spec does, so the table must outlive the Parsed.
  // number stays 0 unless the value is a number or a choice.
  Given g{&s, value, 0};
  bool ok = true;
  if (s.value == Value::kNumber) ok = parse_number(value, s.min, s.max, g.number);
  if (s.value == Value::kChoice) {
    ok = false;
    // Unlike a long option name, a choice word cannot be shortened.
    for (const Choice &choice : s.choices) {
      if (value == choice.word) {
        g.number = choice.value;
        ok = true;
      }
    }
  }
  if (!ok) {
    p.typed = typed;
    p.spec = &s;
    p.value = value;
    return Status::kBadValue;
  }
  // Entries keep the order of the command line, and an option given twice has two of them.
  if (s.action == Action::kGive) {
    p.given.push_back(std::move(g));
  } else if (asked == Status::kOk) {  // the first of --help, --version, ... wins
    // The action is only noted and kOk returned, so parsing goes on and a later mistake outranks
    // it: "--help --bogus" ends as kUnknown if there is no such option.
    asked = s.action == Action::kHelp ? Status::kHelp : s.action == Action::kVersion ? Status::kVersion : Status::kScript;
  }
  return Status::kOk;
}

// s is null for an unknown or ambiguous option; message() reads p.spec only for a missing or bad
// value, where it is set.
Status fail(Status status, const std::string &typed, const Spec *s, Parsed &p) {
  p.typed = typed;
  p.spec = s;
  return status;
}

// One "--NAME[=VALUE]" argument; i moves on past a value taken from the
// next argument.
Status parse_long(const Command &c, int argc, char **argv, int &i, Parsed &p, Status &asked) {
  const std::string arg = argv[i] + 2;
  const size_t eq = arg.find('=');
  // Only the first '=' divides, so "--name=a=b" has the value "a=b"; without one, npos makes
  // substr take the whole argument.
  const std::string word = arg.substr(0, eq);
  int matches = 0;
  std::string names;
  const Spec *s = find_long(c, word, names, matches);
  if (!s) {
    p.names = names;
    return fail(matches > 1 ? Status::kAmbiguous : Status::kUnknown, "--" + word, nullptr, p);
  }
  // Messages show the full name even when a shortened one was typed.
  const std::string typed = std::string("--") + s->long_name;
  if (s->value == Value::kFlag) {
    return eq == std::string::npos ? take(*s, typed, "", p, asked) : fail(Status::kUnwantedValue, typed, s, p);
  }
  // "--name=" gives an empty value here and does not reach for the next argument.
  if (eq != std::string::npos) return take(*s, typed, arg.substr(eq + 1), p, asked);
  if (i + 1 >= argc) return fail(Status::kMissingValue, typed, s, p);
  // The next argument is the value whatever it looks like, even "--" or "-x". Moving i, which is
  // parse's own loop index, keeps it from being read again as an option or operand.
  return take(*s, typed, argv[++i], p, asked);
}

// One "-X..." argument: flags bundled, a value at once or next.
Status parse_short(const Command &c, int argc, char **argv, int &i, Parsed &p, Status &asked) {
  const char *arg = argv[i];
  for (size_t at = 1; arg[at];) {
    const Spec *s = find_short(c, arg + at);
    // Only the character that failed is named: in "-ab" with a known flag a and no b, the message
    // is about "-b", and a is already recorded.
    if (!s) return fail(Status::kUnknown, std::string("-") + arg[at], nullptr, p);
    const std::string typed = std::string("-") + s->short_name;
    at += strlen(s->short_name);
    if (s->value == Value::kFlag) {
      const Status status = take(*s, typed, "", p, asked);
      if (status != Status::kOk) return status;
      continue;
    }
    // All the rest of the argument is the value, a leading '=' included: "-c=x" gives "=x".
    if (arg[at]) return take(*s, typed, arg + at, p, asked);
    if (i + 1 >= argc) return fail(Status::kMissingValue, typed, s, p);
    return take(*s, typed, argv[++i], p, asked);
  }
  return Status::kOk;
}

// "a, b or c".
std::string either(std::span<const Choice> choices) {
  std::string text;
  for (size_t i = 0; i < choices.size(); ++i) {
    // The last word is joined by " or ", the others by commas; a single word stands alone.
    text += i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ";
    text += choices[i].word;
  }
  return text;
}

// The left part of an option's help line: "  -c, --command COMMAND".
std::string left_of(const Spec &s) {
  // The four blanks stand in for "  -c", so long names line up below those that have a one-letter
  // short name.
  std::string left = s.short_name ? std::string("  -") + s.short_name : std::string("    ");
  if (s.long_name) left += std::string(s.short_name ? ", " : "  ") + "--" + s.long_name;
  if (s.value_name) left += std::string(" ") + s.value_name;
  return left;
}

// The last word of the command's name: "velk expand" gives "expand", a name without a blank is
// kept whole.
std::string tool_word(const Command &c) {
  const char *blank = strrchr(c.name, ' ');
  return blank ? blank + 1 : c.name;
}

// The spellings of s joined by '|', as a bash case pattern ("-c|--command").
std::string pattern_of(const Spec &s) {
  std::string names;
  if (s.short_name) names += std::string("-") + s.short_name;
  if (s.long_name) names += std::string(names.empty() ? "" : "|") + "--" + s.long_name;
  return names;
}

// One arm of "case $prev": after any of pattern, reply completes the value.
std::string prev_arm(const std::string &pattern, const std::string &reply) {
  // An empty pattern must give no arm, as a bare ")" would break the script. reply has to be empty
  // or end in "; ", since "return" follows it directly; an empty one offers no completions.
  return pattern.empty() ? "" : "        " + pattern + ") " + reply + "return ;;\n";
}

std::string compgen_words(const std::string &words, const std::string &cur) {
  return "COMPREPLY=($(compgen -W \"" + words + "\" -- \"" + cur + "\")); ";
}

// The arm of "case $tool" for c: every spelling of its visible options,
// and how the value after an option that takes one is completed.
std::string completion_arm(const Command &c) {
  // The first four collect names or patterns, and each kind of value shares one arm; choices
  // collects finished arms, because each option has its own words.
  std::string options, files, nothing, commands, choices;
  auto add = [](std::string &to, const std::string &pattern) { to += (to.empty() ? "" : "|") + pattern; };
  for (const Spec &s : c.specs) {
    if (hidden(s)) continue;
    const std::string pattern = pattern_of(s);
    for (char ch : pattern) options += ch == '|' ? ' ' : ch;
    options += ' ';
    switch (s.value) {
      case Value::kFlag: break;
      case Value::kFile: add(files, pattern); break;
      case Value::kText:
      case Value::kNumber: add(nothing, pattern); break;
      case Value::kCommand: add(commands, pattern); break;
      case Value::kChoice: {
        std::string words;
        for (const Choice &choice : s.choices) words += (words.empty() ? "" : " ") + std::string(choice.word);
        choices += prev_arm(pattern, compgen_words(words, "$cur"));
        break;
      }
    }
  }
  // pop_back on an empty string is undefined, hence the test.
  if (!options.empty()) options.pop_back();
  // ${cur^^} puts the typed word in capitals, so lower-case typing finds command words written in
  // capitals.
  return "      options=\"" + options + "\"\n      case $prev in\n" +
         prev_arm(commands, compgen_words("$_velk_commands", "${cur^^}")) + choices + prev_arm(nothing, "") +
         prev_arm(files, "COMPREPLY=($(compgen -f -- \"$cur\")); ") + "      esac\n      ;;\n";
}

}  // namespace

// Digits only: a sign, a blank or an empty text is refused. n is left as it was on failure.
bool parse_number(const std::string &text, int64_t min, int64_t max, int64_t &n) {
  int64_t v = 0;
  if (text.empty()) return false;
  for (char ch : text) {
    // With max 86400, "8640000" stops at its seventh digit, when v is 864000; "864000" runs to the
    // end and is refused by the range check below. This needs max * 10 + 9 to fit in int64_t.
    if (ch < '0' || ch > '9' || v > max) return false;  // v > max: no overflow on the way
    v = v * 10 + (ch - '0');
  }
  if (v < min || v > max) return false;
  n = v;
  return true;
}

// Options and operands may be mixed. The first mistake ends the parse, with out holding what came
// before it; a noted action is returned only once every argument has passed.
Status parse(const Command &c, int argc, char **argv, Parsed &out) {
  out = Parsed{};
  Status asked = Status::kOk;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    // A lone "-" is an operand, and so is everything after "--".
    if (!options || arg[0] != '-' || arg[1] == '\0') {
      out.operands.emplace_back(arg);
      continue;
    }
    if (strcmp(arg, "--") == 0) {
      options = false;
      continue;
    }
    const Status status =
        arg[1] == '-' ? parse_long(c, argc, argv, i, out, asked) : parse_short(c, argc, argv, i, out, asked);
    if (status != Status::kOk) return status;
  }
  return asked;
}

// A row needs at least one of its two names, as short_name is used unchecked when there is no long
// one.
std::string name_of(const Spec &s) {
  return s.long_name ? std::string("--") + s.long_name : std::string("-") + s.short_name;
}

std::string message(Status status, const Parsed &p) {
  const std::string quoted = "option '" + p.typed + "'";
  switch (status) {
    case Status::kUnknown: return "unknown " + quoted;
    case Status::kAmbiguous: return quoted + " is ambiguous: it may be " + p.names;
    // Every option that takes a value must have a value_name, which is appended without a check.
    case Status::kMissingValue: return quoted + " needs " + p.spec->value_name;
    case Status::kUnwantedValue: return quoted + " takes no value";
    case Status::kBadValue: {
      const Spec &s = *p.spec;
      if (s.value == Value::kChoice) return p.typed + " wants " + either(s.choices) + ", not '" + p.value + "'";
      // take() refuses only choices and numbers, so this is a number: "--wait wants a number of
      // seconds from 0 to 86400, not 'x'".
      return p.typed + " wants a number" + (s.unit ? std::string(" of ") + s.unit : "") + " from " +
             std::to_string(s.min) + " to " + std::to_string(s.max) + ", not '" + p.value + "'";
    }
    case Status::kOk:
    case Status::kHelp:
    case Status::kVersion:
    case Status::kScript: break;
  }
  return "";
}

int usage_error(const Command &c, const std::string &what) {
  set_speaker(c.name);
  tell(what);
  fprintf(stderr, "Try '%s --help' for more information.\n", c.name);
  return 2;
}

// Returns -1 when the command should go on, else the status to exit with: 0 after the help, 2
// after a mistake.
int parse_arguments(const Command &c, int argc, char **argv, Parsed &out) {
  const Status status = parse(c, argc, argv, out);
  switch (status) {
    case Status::kOk: return -1;
    case Status::kHelp:
      fputs(help_text(c).c_str(), stdout);
      return 0;
    default: return usage_error(c, message(status, out));
  }
}

std::string synopsis(const Command &c) {
  std::string text;
  bool others = false;
  for (const Spec &s : c.specs) {
    // Rows left out here do not lead to "[OPTION]..." either; only visible ones with in_usage
    // false do.
    if (hidden(s) || s.action != Action::kGive) continue;
    if (!s.in_usage) {
      others = true;
      continue;
    }
    // The short name is preferred; a row with only a long one gives "[--wait SECONDS] ", its blank
    // parting it from what follows.
    text += std::string("[") + (s.short_name ? "-" + std::string(s.short_name) : "--" + std::string(s.long_name)) +
            (s.value_name ? std::string(" ") + s.value_name : "") + "]" + (s.repeatable ? "... " : " ");
  }
  if (others) text += "[OPTION]... ";
  return text + c.operands;
}

std::string help_text(const Command &c) {
  std::string text = std::string("Usage: ") + c.name + " " + synopsis(c) + "\n" + c.about;
  // One row: the left part, then the help from c.column on, its
  // continuation lines starting in the same column.
  auto row = [&](std::string left, const char *help) {
    // "      --wait SECONDS" is 20 characters: with column 24 it gets four blanks, with column 20
    // just one, so the help never touches the left part.
    left.resize(left.size() < c.column ? c.column : left.size() + 1, ' ');
    text += left;
    for (const char *ch = help; *ch; ++ch) {
      text += *ch;
      if (*ch == '\n') text += std::string(c.column, ' ');
    }
    text += "\n";
  };
  for (const Spec &s : c.specs) {
    if (!hidden(s)) row(left_of(s), s.help);
  }
  if (!c.environment.empty()) text += "Environment:\n";
  for (const EnvNote &e : c.environment) row(std::string("  ") + e.name, e.help);
  return text + c.more;
}

std::string bash_completion(const Command &main, std::span<const Command *const> tools,
                            const std::vector<std::string> &command_words) {
  // Blanks join the words because compgen -W splits on them and the script looks for " TOOL "
  // among the tools.
  std::string words, tool_words;
  for (const std::string &w : command_words) words += (words.empty() ? "" : " ") + w;
  for (const Command *t : tools) tool_words += (tool_words.empty() ? "" : " ") + tool_word(*t);
  std::string script =
      "# bash completion for velk, the librarian of insert libraries.\n"
      "#\n"
      "# Made by 'velk --bash-completion' from the option tables of the librarian\n"
      "# and the tools; a test compares the two, so change the tables, not this.\n"
      "#\n"
      "# Completes the options and their value words, the tool words as the first\n"
      "# argument, the options of each tool, the librarian's commands in the\n"
      "# argument of -c, and file names everywhere else.\n"
      "\n"
      "_velk_commands=\"" + words + "\"\n"
      "_velk_tools=\"" + tool_words + "\"\n"
      "\n"
      "_velk() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} tool= options\n"
      "  # A tool chosen by the first argument has options of its own.\n"
      "  if [[ $COMP_CWORD -gt 1 && \" $_velk_tools \" == *\" ${COMP_WORDS[1]} \"* ]]; then\n"
      "    tool=${COMP_WORDS[1]}\n"
      "  fi\n"
      "  case $tool in\n"
      "    '')\n" + completion_arm(main);
  // The label must be the same word as in _velk_tools, from which the script sets $tool; the main
  // command's arm is the one for an empty $tool. Each arm sets $options, used after esac, unless
  // an option's value was completed and the function has returned.
  for (const Command *t : tools) script += "    " + tool_word(*t) + ")\n" + completion_arm(*t);
  return script +
         "  esac\n"
         "\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
         "  elif [[ -z $tool && $COMP_CWORD -eq 1 ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$_velk_tools\" -- \"$cur\") $(compgen -f -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "\n"
         "complete -o filenames -F _velk velk\n";
}

}  // namespace host::opt
