// opt.h -- the one option parser of velk: each command (the librarian and
// every tool) describes its options as a table of Specs, and one function
// parses any of them, returning one of a few statuses that one function
// words.  The --help text and the bash completion script come from the
// same tables.
//
// The rules, the same in every command:
//   - a long option is "--NAME", its value "--NAME=VALUE" or the next
//     argument; NAME may be cut to any beginning that names no other
//     option (an exact name always wins);
//   - a short option is "-X" (X may be more than one letter, as "-MF": the
//     longest that matches wins); flags may be bundled ("-qy"), and a value
//     follows at once ("-sFILE") or is the next argument;
//   - options and operands may come in any order; "--" ends the options,
//     and "-" alone is an operand;
//   - a usage error is "NAME: MESSAGE" and "Try 'NAME --help' for more
//     information." on standard error, exit status 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host::opt {

// What an option's value is, which also says how the shell completes it.
enum class Value {
  kFlag,     // no value
  kFile,     // text: a file name
  kText,     // text that is no file name (a suffix, a make target)
  kCommand,  // text: a librarian command line, completed with its words
  kNumber,   // a whole number from Spec::min to Spec::max, digits only
  kChoice,   // one of Spec::choices
};

// What an option asks for beyond itself.
enum class Action {
  kGive,     // handed to the command in Parsed::given
  kHelp,     // print the --help text and exit 0
  kVersion,  // print the version and exit 0
  kScript,   // print the bash completion script (hidden)
};

struct Choice {
  const char *word;
  int value;
};

struct Spec {
  int id = 0;                          // the command's own name for the option
  const char *short_name = nullptr;    // after "-" ("o", "MF"), or none
  const char *long_name = nullptr;     // after "--", or none
  const char *value_name = nullptr;    // in the help ("FILE"); none for a flag
  Value value = Value::kFlag;
  const char *help = nullptr;          // lines split by '\n'; none: hidden
  int64_t min = 0, max = 0;            // kNumber: the range
  const char *unit = nullptr;          // kNumber: "seconds" in "a number of seconds"
  std::span<const Choice> choices{};   // kChoice
  bool in_usage = false;               // named in the usage line, else under [OPTION]...
  bool repeatable = false;             // "..." after it in the usage line
  Action action = Action::kGive;
};

// -h, --help: a row of every command's table.
inline constexpr Spec kHelpSpec{.short_name = "h", .long_name = "help", .help = "show this help and exit",
                                .action = Action::kHelp};

// A variable of the environment that a command reads, for its --help.
struct EnvNote {
  const char *name;  // "VELK_LIBRARY"
  const char *help;  // lines split by '\n'
};

struct Command {
  const char *name;              // "velk", "velk check": what messages start with
  const char *operands;          // after the options in the usage line
  std::span<const Spec> specs;
  const char *about;             // the --help text between the usage line and the options
  const char *more;              // the --help text after the options (may be empty)
  size_t column;                 // where the options' help texts start
  std::span<const EnvNote> environment{};  // after the options, under "Environment:"
};

enum class Status {
  kOk,
  kHelp,
  kVersion,
  kScript,
  kUnknown,       // no such option
  kAmbiguous,     // a cut long name that fits more than one
  kMissingValue,  // an option without its value at the end of the arguments
  kUnwantedValue, // "--flag=VALUE"
  kBadValue,      // a number out of range, a word not among the choices
};

// One option as given.
struct Given {
  const Spec *spec;
  std::string value;   // as given
  int64_t number = 0;  // kNumber: its value; kChoice: the Choice's value
};

struct Parsed {
  std::vector<Given> given;           // in the order given
  std::vector<std::string> operands;  // in the order given
  // What went wrong (a status past kScript): the option as typed ("--wai",
  // "-x") and its spec when one is known.
  std::string typed;
  const Spec *spec = nullptr;
  std::string value;  // kBadValue: the value refused
  std::string names;  // kAmbiguous: the options it may be
};

// Parses argv[1..argc-1] by c's table.  The first status past kScript ends
// the parse; otherwise --help, --version or the hidden script option wins
// when given (the first of them), else kOk.
Status parse(const Command &c, int argc, char **argv, Parsed &out);

// The message of a status past kScript, without the command's name.
std::string message(Status status, const Parsed &p);

// A usage error: "NAME: what" and the "Try ..." line on standard error.
// Returns 2, the exit status of a usage error.
int usage_error(const Command &c, const std::string &what);

// For the tools: parses argv by c's table, then prints the help (exit
// status 0) or the usage error (2) that the status asks for.  Returns -1
// to go on, else the exit status.
int parse_arguments(const Command &c, int argc, char **argv, Parsed &out);

// The option's name as messages give it: "--NAME", else "-X".
std::string name_of(const Spec &s);

// Reads a whole number of digits only from min to max.
bool parse_number(const std::string &text, int64_t min, int64_t max, int64_t &n);

// The arguments of c's usage line: the options named in it, [OPTION]...
// for the others, then the operands ("[--json] LIBRARY").
std::string synopsis(const Command &c);

// The --help text: the usage line, about, the options, the environment
// variables, more.
std::string help_text(const Command &c);

// The bash completion script of velk: main's options and the command words
// of -c's value, the tool words as the first argument, and each tool's
// options; file names everywhere else.
std::string bash_completion(const Command &main, std::span<const Command *const> tools,
                            const std::vector<std::string> &command_words);

}  // namespace host::opt
