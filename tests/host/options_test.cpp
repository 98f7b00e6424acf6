// options_test.cpp -- the exit statuses the system ends the process with
// (2, 16, 32), the options (the one parser of the librarian and the tools,
// their --help texts and the completion script made from their tables),
// and the HELP forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "harness.h"
#include "librarian/options.h"
#include "shared/opt.h"
#include "test_support.h"
#include "texts.h"
#include "tools/tools.h"
#include "velk.h"

#ifndef VELK_COMPLETION_SCRIPT
#error "VELK_COMPLETION_SCRIPT must name completion/velk.bash"
#endif

namespace velk_host_test {
namespace {

// The record count adds up as the directory size, one more record and the lines held: 5 + 1 + 3 =
// 9 for an insert A whose closing END is counted as a line.
const std::string kDirOfA =
    "\n"
    " NAME     LENGTH\n"
    "\n"
    " A            3\n"
    "\n"
    " NUMBER OF INSERTS:      1\n"
    "      1 DIRECTORY LINE USED/     5 ALLOCATED.\n"
    "      9 LIBRARY RECORDS USED/999999 ALLOCATED.\n";

// A write that the file-size limit refuses ends the session with the unit
// service's report; the library then reads as it did before the command.
TEST(ExitStatus, WriteFailureEnds2AndLeavesTheLibraryAsItWas) {
  Scratch s;
  s.write("two.txt", kTwoInserts);
  std::string big;
  // With END this makes 41 lines. At 81 bytes a stored record (80 columns and a newline) they need
  // over 3000 bytes, far more than the 1000 the limit below leaves.
  for (int i = 0; i < 40; ++i) big += "line " + std::to_string(i) + "\n";
  s.write("big.txt", big + "END\n");
  // These two runs fix the state that the later DIR must show again. They are assertions because
  // the comparison means nothing if A was not stored first.
  ASSERT_EQ(run(s, kFresh + "ADD A two.txt\n").exit_code, 0);
  ASSERT_EQ(run(s, "DIR\n").out, kDirOfA);

  Invocation o;
  o.input = "ADD BIG big.txt\nNUM\n";
  // Not a whole number of records: the failing write is cut mid-record.
  o.file_size_limit = static_cast<long>(s.read("inserts.lib").size()) + 1000;
  // The limit is set from the library's present size, so what is already there fits and only
  // growth is refused: 1000 bytes are 12 records of 81 and 28 bytes of a thirteenth.
  Result r = run(s, o);
  EXPECT_EQ(r.exit_code, 2);
  // NUM follows the failing ADD in the same input, so empty output shows that the session ended at
  // the failure and did not go on to the next command.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("velk: inserts.lib: "), std::string::npos) << r.err;

  // DIR compares the directory and the record counts, GET the text of A itself, so neither a
  // half-made entry for BIG nor a damaged line of A would pass.
  Result after = run(s, "DIR\nGET A\n");
  EXPECT_EQ(after.out, kDirOfA + copied("FIRST LINE") + copied(" SECOND LINE") + copied("END"));
  EXPECT_EQ(after.exit_code, 0) << after.err;
}

TEST(Options, UsageErrorsEnd2AndTouchNothing) {
  // The rows cover unknown names, values that are missing, out of range or not digits, values
  // given to flags, a second library and an empty name. 1000000 is one past the 999999 records
  // that DIR reports as allocated.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},       {"-x"},           {"-s"},          {"--maxrec", "0"},
      {"--maxrec", "1000000"}, {"--maxrec", "12a"}, {"a.lib", "b.lib"}, {"--help=yes"},
      {""},              {"--c", "NUM"},  {"--co"},       {"-h=1"},
  };
  for (const auto &args : cases) {
    // Each row gets its own directory, so a file created by one wrongly accepted command line is
    // charged to that row alone.
    Scratch s;
    Result r = run(s, "NUM\n", args);
    EXPECT_EQ(r.exit_code, 2) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    // A search with rfind from position 0 can match only at the start, so this tests the prefix
    // and not merely that the text occurs somewhere.
    EXPECT_EQ(r.err.rfind("velk: ", 0), 0u) << r.err;
    EXPECT_TRUE(s.files().empty()) << args[0];
  }
}

// A command word alone where the library goes ("velk DIR") names no
// library: refused, with how to run it, unless a file of that name exists
// or the name is given with a path.
TEST(Options, ACommandWordAsTheLibraryIsRefusedUnlessItIsAFile) {
  const std::string again = "Try 'velk --help' for more information.\n";
  // The words are a short name, the same in lower case and a long name in mixed case. The message
  // must repeat each as it was typed, not in a normal form.
  for (const std::string word : {"DIR", "dir", "Check"}) {
    Scratch s;
    Result r = run(s, "", {word});
    EXPECT_EQ(r.exit_code, 2) << word;
    EXPECT_EQ(r.err, "velk: '" + word + "' is a librarian command, not a library: to run it, give -c '" + word +
                         "' [LIBRARY]; a library of that name is given with a path (./" + word + ")\n" + again)
        << word;
    EXPECT_TRUE(s.files().empty()) << word;
  }
  // The order matters here: the name with a path first creates a library called DIR, and only
  // because that file now exists is the bare word DIR accepted in the next run.
  Scratch s;
  EXPECT_EQ(run(s, "INI 5\nY\n", {"./DIR"}).exit_code, 0);
  EXPECT_EQ(s.files(), std::vector<std::string>{"DIR"});
  Result r = run(s, "NUM\n", {"DIR"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, " THE LIBRARY HOLDS 0 INSERTS\n");
}

// A command typed where the library goes ("velk lib DIR") is a usage
// error that says how to run it; another second word is only refused.
TEST(Options, ACommandGivenAsASecondLibrarySaysHowToRunIt) {
  const std::string again = "Try 'velk --help' for more information.\n";
  // The second word counts as a command when its first word is one, in either case and by its long
  // name too, so 'get a a.txt' is offered whole. DIRT only begins like DIR and gets no such hint.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"lib", "DIR"}, "velk: only one library may be given, not also 'DIR'; to run it, give -c 'DIR'\n"},
      {{"lib", "get a a.txt"},
       "velk: only one library may be given, not also 'get a a.txt'; to run it, give -c 'get a a.txt'\n"},
      {{"lib", "Directory"},
       "velk: only one library may be given, not also 'Directory'; to run it, give -c 'Directory'\n"},
      {{"lib", "other.lib"}, "velk: only one library may be given, not also 'other.lib'\n"},
      {{"lib", "DIRT"}, "velk: only one library may be given, not also 'DIRT'\n"},
  };
  for (const auto &row : rows) {
    Scratch s;
    Result r = run(s, "", row.args);
    EXPECT_EQ(r.exit_code, 2) << row.args[1];
    EXPECT_EQ(r.out, "") << row.args[1];
    EXPECT_EQ(r.err, row.err + again) << row.args[1];
    // The first word, lib, would be a valid library name by itself. No file may appear, since the
    // refusal must come before that library is opened or created.
    EXPECT_TRUE(s.files().empty()) << row.args[1];
  }
}

TEST(Options, HelpDocumentsTheExitStatuses) {
  Scratch s;
  Result r = run(s, "", {"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("Usage: velk [OPTION]... [LIBRARY]\n", 0), 0u);
  // The leading newline and blanks tie each status to the start of its own line. Without them a
  // bare number could be found anywhere in the text.
  for (const char *line : {"\n  0   every command succeeded", "\n  1   a command ran and failed",
                           "\n  2   a usage error", "\n  3   a command could not be run as given", "\n  16  ",
                           "\n  32  ", "\n  75  ", "--bail", "--cut-long-lines", "--json-array", "--source FILE",
                           "--output FILE", "--command COMMAND", "--maxrec N", "--check LIBRARY"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(s.files().empty());
}

TEST(Options, CheckJudgesALibraryWithoutChangingIt) {
  Scratch s;
  s.write("src.txt", kTwoInserts);
  // The -c commands run in the order given, so the y answers the question INI asks, and ADD A
  // takes its lines from the file named by -s.
  ASSERT_EQ(run(s, "", {"-s", "src.txt", "-c", "INI 5", "-c", "y", "-c", "ADD A", "lib"}).exit_code, 0);
  const std::string before = s.read("lib");

  Result sound = run(s, "", {"--check", "lib"});
  EXPECT_EQ(sound.exit_code, 0) << sound.out << sound.err;
  EXPECT_NE(sound.out.find("sound"), std::string::npos) << sound.out;
  EXPECT_EQ(s.read("lib"), before);

  // NLINES says two directory lines are in use, NXTDIR one.
  std::string damaged = before;
  // One digit is overwritten in place, so the header keeps its length and the two counts disagree
  // while everything else stays readable. The change goes to a copy, which leaves lib sound.
  damaged[5] = '2';
  s.write("bad", damaged);
  Result unsound = run(s, "", {"--check", "bad"});
  // An unsound library is status 1, a check that ran and failed. Status 2 is kept for a command
  // line that is wrong, such as --check without its library below.
  EXPECT_EQ(unsound.exit_code, 1) << unsound.out << unsound.err;
  EXPECT_EQ(s.read("bad"), damaged);

  EXPECT_EQ(run(s, "", {"--check"}).exit_code, 2);
}

TEST(Options, AFileWhoseHeaderCannotBeReadIsNotOfferedToIni) {
  Scratch s;
  // One whole text record, with a letter where the layout digit goes.
  const std::string file = std::string("NOT A HEADER") + std::string(67, ' ') + "Z\n";
  s.write("lib", file);
  Result r = run(s, "", {"-c", "DIR", "lib"});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_NE(r.out.find(" YOU ARE CREATING A NEW INSERT. THE FIRST COMMAND MUST BE INI.\n"), std::string::npos);
  // The whole of standard error is compared, so the warning that INI would wipe the file must come
  // before the usual advice to type INI.
  EXPECT_EQ(r.err, "velk: lib is not empty, but its header cannot be read: an INI would wipe it; "
                   "to see what it holds, run: velk check lib\n"
                   " NO LIBRARY IN lib YET: TYPE INI <DIRECTORY SIZE> FIRST\n");
  EXPECT_EQ(s.read("lib"), file);

  // A new, empty library gets the notice alone.
  Result fresh = run(s, "", {"-c", "HELP", "new.lib"});
  EXPECT_EQ(fresh.err, "");
}

TEST(Options, Version) {
  Scratch s;
  Result r = run(s, "", {"--version"});
  EXPECT_EQ(r.out, std::string("velk ") + VELK_VERSION_STRING + "\n");
  EXPECT_EQ(r.exit_code, 0);
}

// Long options may be cut to any prefix that names one option; -h is --help.
TEST(Options, AbbreviationsAndShortHelp) {
  Scratch s;
  const std::string help = run(s, "", {"--help"}).out;
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(run(s, "", {"-h"}).out, help);
  EXPECT_EQ(run(s, "", {"--he"}).out, help);
  EXPECT_EQ(run(s, "", {"--vers"}).out, std::string("velk ") + VELK_VERSION_STRING + "\n");

  Result ambiguous = run(s, "", {"--c", "NUM"});
  EXPECT_EQ(ambiguous.exit_code, 2);
  // The search text stops after --check, so further names may follow it in the message, but these
  // three must come first and in this order.
  EXPECT_NE(ambiguous.err.find("velk: option '--c' is ambiguous: it may be --command, --cut-long-lines, --check"),
            std::string::npos)
      << ambiguous.err;

  s.write("two.txt", kTwoInserts);
  // Both ways of giving a value are mixed with cut names: joined by '=' and as the next word.
  // --com is enough to tell --command from the other names in --c, which the run above shows to be
  // ambiguous.
  Result r = run(s, "", {"--sou=two.txt", "--comm", "INI 5", "--comm=y", "--com", "ADD A", "--max", "50", "lib"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" INSERT A ADDED: 3 LINES\n"), std::string::npos) << r.out;
  EXPECT_TRUE(s.files() == std::vector<std::string>({"lib", "two.txt"}));
}

// A table of every kind of option, for the parser alone.
namespace sample {
// The numbers are part of the expected texts below, where "8=7(7)" is kCount, so a new name
// belongs at the end, or those texts must change with it.
enum { kFlag = 1, kOther, kFile, kRule, kRuleFile, kLong, kLonger, kCount, kMode, kSecret };
constexpr host::opt::Choice kModes[] = {{"up", 1}, {"down", 2}};
// The names overlap on purpose: M begins MF, and list begins listing and lister. lister has no
// help text, which makes it a hidden option. An ambiguity message lists its candidates in the
// order of this table.
constexpr host::opt::Spec kSpecs[] = {
    {.id = kFlag, .short_name = "q", .long_name = "quiet", .help = "x"},
    {.id = kOther, .short_name = "y", .help = "x"},
    {.id = kFile, .short_name = "o", .long_name = "output", .value_name = "FILE", .value = host::opt::Value::kFile,
     .help = "x"},
    {.id = kRule, .short_name = "M", .help = "x"},
    {.id = kRuleFile, .short_name = "MF", .value_name = "FILE", .value = host::opt::Value::kFile, .help = "x"},
    {.id = kLong, .long_name = "list", .help = "x"},
    {.id = kLonger, .long_name = "listing", .help = "x"},
    {.id = kCount, .long_name = "count", .value_name = "N", .value = host::opt::Value::kNumber, .help = "x",
     .min = 1, .max = 500},
    {.id = kMode, .long_name = "mode", .value_name = "WAY", .value = host::opt::Value::kChoice, .help = "x",
     .choices = kModes},
    host::opt::kHelpSpec,
    {.id = kSecret, .long_name = "lister"},
};
constexpr host::opt::Command kCommand = {"velk sample", "FILE...", kSpecs, "", "", 20};
}  // namespace sample

// The options given and the operands are compared only when the status is not past kScript. In the
// rows for refusals those two fields are not checked.
struct ParseCase {
  std::vector<std::string> args;
  host::opt::Status status;
  std::string given;     // "id=value" of each option given, blank-separated
  std::vector<std::string> operands;
  std::string message;   // for a status past kScript
};

// A flag has an empty value and gives "1=", a file gives "3=out". A number or a choice also shows
// what its text was converted to, as in "9=down(2)".
std::string given_text(const host::opt::Parsed &p) {
  std::string text;
  for (const host::opt::Given &g : p.given) {
    text += (text.empty() ? "" : " ") + std::to_string(g.spec->id) + "=" + g.value;
    if (g.spec->value == host::opt::Value::kNumber || g.spec->value == host::opt::Value::kChoice) {
      text += "(" + std::to_string(g.number) + ")";
    }
  }
  return text;
}

TEST(OptionParser, SpellsAndRefusesOptionsOneWay) {
  using host::opt::Status;
  // An -o takes the next word even if it begins with '-', and -Mq falls back to M and q because no
  // name Mq exists. The hidden lister is accepted in full, but --liste is unknown and --lis does
  // not offer it. An unknown option after --help wins over the help.
  const ParseCase cases[] = {
      // Bundled flags, a value joined or next, the longest short name.
      {{"-qy", "a"}, Status::kOk, "1= 2=", {"a"}, ""},
      {{"-qoout", "-o", "-x"}, Status::kOk, "1= 3=out 3=-x", {}, ""},
      {{"-MFdeps", "-MF", "d2", "-Mq"}, Status::kOk, "5=deps 5=d2 4= 1=", {}, ""},
      // A long name cut short, an exact name winning over a longer one.
      {{"--qu", "--list", "--listi", "--out=f", "--cou", "7"}, Status::kOk, "1= 6= 7= 3=f 8=7(7)", {}, ""},
      {{"--mode", "down"}, Status::kOk, "9=down(2)", {}, ""},
      // Operands anywhere; "--" ends the options; "-" and "" are operands.
      {{"a", "-q", "-", "", "--", "-y", "--quiet"}, Status::kOk, "1=", {"a", "-", "", "-y", "--quiet"}, ""},
      {{"--help", "--bogus"}, Status::kUnknown, "", {}, "unknown option '--bogus'"},
      {{"-q", "--help", "x"}, Status::kHelp, "1=", {"x"}, ""},
      {{"-qz"}, Status::kUnknown, "1=", {}, "unknown option '-z'"},
      {{"--lister", "--listin"}, Status::kOk, "10= 7=", {}, ""},
      {{"--liste"}, Status::kUnknown, "", {}, "unknown option '--liste'"},
      {{"--lis"}, Status::kAmbiguous, "", {}, "option '--lis' is ambiguous: it may be --list, --listing"},
      {{"--output"}, Status::kMissingValue, "", {}, "option '--output' needs FILE"},
      {{"--ou"}, Status::kMissingValue, "", {}, "option '--output' needs FILE"},
      {{"-MF"}, Status::kMissingValue, "", {}, "option '-MF' needs FILE"},
      {{"--quiet=yes"}, Status::kUnwantedValue, "", {}, "option '--quiet' takes no value"},
      {{"--count", "0"}, Status::kBadValue, "", {}, "--count wants a number from 1 to 500, not '0'"},
      {{"--count=501"}, Status::kBadValue, "", {}, "--count wants a number from 1 to 500, not '501'"},
      {{"--mode", "Up"}, Status::kBadValue, "", {}, "--mode wants up or down, not 'Up'"},
  };
  for (const ParseCase &c : cases) {
    // The strings in words own the characters that argv points to, so the list is complete before
    // the first pointer is taken: growing it later could move them. The first word stands for the
    // program name.
    std::vector<std::string> words = {"sample"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    host::opt::Parsed p;
    const Status status = host::opt::parse(sample::kCommand, static_cast<int>(argv.size()), argv.data(), p);
    const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(status, c.status) << what;
    EXPECT_EQ(host::opt::message(status, p), c.message) << what;
    // This relies on the order of the Status values, with the refusals placed after kScript. A new
    // status has to go on the right side of it.
    if (static_cast<int>(status) > static_cast<int>(Status::kScript)) continue;
    EXPECT_EQ(given_text(p), c.given) << what;
    EXPECT_EQ(p.operands, c.operands) << what;
  }
}

TEST(OptionParser, NumbersAreDigitsInTheirRange) {
  // Leading zeros are allowed, signs, blanks and exponents are not. 86401 is one past the limit,
  // and the long run of nines does not fit an int64_t, so it must be refused and not wrap round.
  const struct {
    const char *text;
    bool ok;
    int64_t n;
  } cases[] = {{"0", true, 0},       {"86400", true, 86400},     {"007", true, 7},  {"86401", false, 0},
               {"", false, 0},       {"-1", false, 0},           {"+1", false, 0},  {" 1", false, 0},
               {"1e3", false, 0},    {"99999999999999999999999", false, 0}};
  for (const auto &c : cases) {
    int64_t n = -1;
    EXPECT_EQ(host::opt::parse_number(c.text, 0, 86400, n), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(n, c.n) << c.text;
    }
  }
}

// Every --help fits 80 columns and names each option of the table it is
// made from; the librarian's lists every tool with its usage line.
TEST(OptionParser, HelpTextsFitAndNameEveryOption) {
  Scratch s;
  std::vector<std::pair<std::vector<std::string>, const host::opt::Command *>> commands = {
      {{"--help"}, &host::librarian_options()}};
  for (const host::opt::Command *t : host::tool_options()) {
    const std::string name = t->name;
    // The word after the blank in a table's name is what the command line needs: "velk sample"
    // would give "sample". A name without a blank would be used whole, since npos + 1 is 0.
    commands.push_back({{name.substr(name.find(' ') + 1), "--help"}, t});
  }
  const std::string main_help = run(s, "", {"--help"}).out;
  for (const auto &[args, table] : commands) {
    const Result r = run(s, "", args);
    EXPECT_EQ(r.exit_code, 0) << args[0];
    EXPECT_EQ(r.out.rfind(std::string("Usage: ") + table->name + " " + host::opt::synopsis(*table) + "\n", 0), 0u)
        << r.out;
    size_t at = 0;
    // Here at is the start of a line and nl its newline, so the difference is the length in bytes
    // without the newline, and exactly 80 still passes.
    for (size_t nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1) {
      EXPECT_LE(nl - at, 80u) << args[0] << ": " << r.out.substr(at, nl - at);
    }
    for (const host::opt::Spec &spec : table->specs) {
      // An option without help text must not be named at all. The search finds parts of words too,
      // so a hidden name that begins a shown one would fail here.
      if (!spec.help) {
        EXPECT_EQ(r.out.find(host::opt::name_of(spec)), std::string::npos) << "hidden " << host::opt::name_of(spec);
        continue;
      }
      EXPECT_NE(r.out.find(host::opt::name_of(spec) + (spec.value_name ? std::string(" ") + spec.value_name : "")),
                std::string::npos)
          << args[0] << ": " << host::opt::name_of(spec);
    }
    // The tables are told apart by address, which leaves out the librarian's own entry: its help
    // is the text being searched for the tools' usage lines.
    if (table != &host::librarian_options()) {
      EXPECT_NE(main_help.find(std::string("  ") + table->name + " " + host::opt::synopsis(*table)), std::string::npos)
          << table->name;
    }
  }
}

// completion/velk.bash is what the program makes from its tables; with
// VELK_REWRITE_EXPECTED=1 it is written from them instead.
TEST(OptionParser, TheCompletionScriptIsMadeFromTheTables) {
  Scratch s;
  const Result r = run(s, "", {"--bash-completion"});
  // A failed run stops the test here, before the rewrite below could replace the script with
  // incomplete output.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const char *rewrite = std::getenv("VELK_REWRITE_EXPECTED");
  // Unset, empty and "0" all mean that the script is only compared.
  if (rewrite && *rewrite && std::string(rewrite) != "0") {
    // The stream is a temporary that closes at the end of this statement, so the comparison below
    // reads the finished file.
    std::ofstream(VELK_COMPLETION_SCRIPT, std::ios::binary | std::ios::trunc) << r.out;
  }
  EXPECT_EQ(velk_test::read_file(VELK_COMPLETION_SCRIPT), r.out)
      << "completion/velk.bash is not what velk --bash-completion makes: rewrite it with VELK_REWRITE_EXPECTED=1";
  for (const host::opt::Command *t : host::tool_options()) {
    const std::string name = t->name;
    EXPECT_NE(r.out.find("\n    " + name.substr(name.find(' ') + 1) + ")\n"), std::string::npos) << name;
  }
  // The command words stand here as a fixed text, so a new command has to be added both to this
  // line and to the topics of the HELP test.
  EXPECT_NE(r.out.find("_velk_commands=\"ADD CHE DEL DIR DUM EX GET HELP INI NUM PAC REP\"\n"), std::string::npos);
}

std::string lower(std::string text) {
  // Only the letters A to Z are changed, whatever the locale.
  for (char &c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// HELP is answered on a new library too, before any INI.
std::string help(const Scratch &s, const std::string &topic, int *status = nullptr) {
  Result r = run(s, "HELP " + topic + "\n");
  if (status) *status = r.exit_code;
  // The notice is removed only from the very start of the output. If it is absent, or found later
  // on, the output is returned whole.
  const size_t notice = r.out.find(kNotice);
  return notice == 0 ? r.out.substr(kNotice.size()) : r.out;
}

TEST(Help, LongNamesAndStarGiveTheCommandTexts) {
  // The order of the rows counts, because their texts are joined and compared with the answer to
  // HELP *. An empty second name means that no long name is tried.
  const std::vector<std::pair<std::string, std::string>> topics = {
      {"ADD", ""},          {"CHE", "CHECK"},  {"DEL", "DELETE"},   {"DIR", "DIRECTORY"},
      {"DUM", "DUMP"},      {"EX", "EXIT"},    {"GET", ""},         {"INI", "INITIALIZE"},
      {"NUM", "NUMBER"},    {"PAC", "PACK"},   {"REP", "REPLACE"},
  };
  Scratch s;
  std::string all;
  for (const auto &[word, long_name] : topics) {
    const std::string text = help(s, word);
    EXPECT_EQ(text.rfind("\n       Command format: " + word, 0), 0u) << text;
    if (!long_name.empty()) {
      EXPECT_EQ(help(s, long_name), text) << long_name;
    }
    EXPECT_EQ(help(s, lower(word)), text);
    all += text;
  }
  int status = -1;
  // HELP * must be exactly the single texts one after another, with no heading or separator
  // between them.
  EXPECT_EQ(help(s, "*", &status), all);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace velk_host_test
