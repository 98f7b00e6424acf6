// help.cpp -- the help texts and the notice for a topic without help.
//
// The texts are data: one table of lines per topic, written by one
// routine.  An empty string is an empty line.
#include <cstring>

#include "platform/platform.h"
#include "velk.h"

namespace help {
namespace {

// Prints fixed help texts on the unit the caller passes. Each exported routine hands one table to
// write, which sends its strings out in order, one line each, and has them flushed before
// returning. No state is kept between calls, so the routines can be called in any order. FORMAT
// must stay a string literal, because it is joined to the syntax text beside it as an adjacent
// literal.
#define FORMAT "       Command format: "

// One array element is one output line. A comma left out between two strings would silently join
// them into a single line.
constexpr const char *kGeneral[] = {
    " Help can be obtained on the following commands:",
    "",
    " ADD  CHE  DEL  DIR  DUM  EX  GET  INI  NUM  PAC  REP",
    "",
    " Input: HELP <COMMAND>",
    "",
    " For help on all commands, input: HELP *",
};

// The limit of six characters goes with the six-character names that pack copies from directory
// lines, so the two have to change together.
constexpr const char *kAdd[] = {
    "",
    FORMAT "ADD <INSERT NAME>",
    "",
    " The ADD command places an insert into the library.",
    " The insert name must be one to six characters in",
    " length.  LUV, the logical unit from which it is",
    " read, should be assigned to a file in the user's",
    " directory.",
};

constexpr const char *kChe[] = {
    "",
    FORMAT "CHE <INSERT NAME>",
    "",
    " The CHECK command checks to see if an insert is in",
    " the library.  If the file exists, the name of the",
    " file and its length will be returned.",
};

constexpr const char *kDel[] = {
    "",
    FORMAT "DEL <INSERT NAME>",
    "",
    " The DELETE command deletes an insert from the",
    " library.",
};

// Recoverable records are what a pack wins back: copy_lines and write_directory skip directory
// lines whose start is 0 and close up the rest.
constexpr const char *kDir[] = {
    "",
    FORMAT "DIR",
    "",
    " The DIRECTORY command lists the following information:",
    "",
    " A list of the inserts and their lengths.",
    " Number of files in the library.",
    " Number of used directory lines/number allocated.",
    " Number of used library records/number allocated.",
    "",
    " If any inserts have been deleted or replaced, the",
    " command will also show the number of recoverable",
    " directory and library records.",
    "",
    " Note: The number of used library records includes",
    " the directory.",
};

constexpr const char *kDum[] = {
    "",
    FORMAT "DUM",
    "",
    " The DUMP command allows the user to examine the",
    " contents of the entire library.",
    "",
    " Note: For a large library, this will take a",
    " considerable amount of time.",
};

constexpr const char *kExi[] = {
    "",
    FORMAT "EX",
    "",
    " The EXIT command gets the user out of this program.",
};

constexpr const char *kGet[] = {
    "",
    FORMAT "GET <INSERT NAME>",
    "",
    " The GET command gets an insert from the library",
    " and writes it onto logical unit LUU, which should",
    " be assigned to a file in the user's directory.",
};

// The confirmation is asked by VELK_INI itself. Any answer without a Y in the first column gives
// status 2 and leaves the library as it was.
constexpr const char *kIni[] = {
    "",
    FORMAT "INI <DIRECTORY SIZE>",
    "",
    " The INITIALIZE command initializes the library",
    " with the specified number of records allocated",
    " for the directory. If a new library is being",
    " created, the INITIALIZE command MUST be used",
    " before any other command.  If it is used on an",
    " existing library, ALL data in the library will",
    " be lost.  When the command is issued, a message",
    " will ensue, requiring confirmation.",
};

constexpr const char *kNum[] = {
    "",
    FORMAT "NUM",
    "",
    " The NUMBER command returns the number of inserts",
    " in the library.",
};

// pack needs a size above the number of live inserts: with 40 live, a size of 40 gives status 3,
// while 41 goes on to the record limit checks.
constexpr const char *kPac[] = {
    "",
    FORMAT "PAC <DIRECTORY SIZE>",
    "",
    " The PACK command gets rid of empty spaces in the",
    " library by rewriting the library onto a new logical",
    " unit without them.  The repacked library will have",
    " the directory size specified in the command.",
};

constexpr const char *kRep[] = {
    "",
    FORMAT "REP <INSERT NAME>",
    "",
    " The REPLACE command replaces an insert in the",
    " library with an insert read from logical unit",
    " LUV, which should be assigned to a file in the",
    " user's directory.",
};

constexpr const char *kNoHelp[] = {
    " SORRY, HELP IS NOT AVAILABLE FOR THAT TOPIC.",
};

#undef FORMAT

// N is deduced from the table, so lines can be added or removed without a count to maintain. The
// table has to be passed as an array; a plain pointer would lose its length and not match.
template <size_t N>
void write(const int64_t *unit, const char *const (&text)[N]) {
  // Declared before the loop so that its destructor runs after the last line is written and
  // flushes the output.
  platform::CallScope scope;
  const int32_t u = platform::unit_number(*unit);
  // An empty string still makes a call, with length 0, and that call produces the empty line.
  for (const char *line : text) platform::write_line(u, line, std::strlen(line));
}

}  // namespace
}  // namespace help

extern "C" {
void VELK_IFHELP(const int64_t *unit) { help::write(unit, help::kGeneral); }
void VELK_HADD(const int64_t *unit) { help::write(unit, help::kAdd); }
void VELK_HCHE(const int64_t *unit) { help::write(unit, help::kChe); }
void VELK_HDEL(const int64_t *unit) { help::write(unit, help::kDel); }
void VELK_HDIR(const int64_t *unit) { help::write(unit, help::kDir); }
void VELK_HDUM(const int64_t *unit) { help::write(unit, help::kDum); }
void VELK_HEXI(const int64_t *unit) { help::write(unit, help::kExi); }
void VELK_HGET(const int64_t *unit) { help::write(unit, help::kGet); }
void VELK_HINI(const int64_t *unit) { help::write(unit, help::kIni); }
void VELK_HNUM(const int64_t *unit) { help::write(unit, help::kNum); }
void VELK_HPAC(const int64_t *unit) { help::write(unit, help::kPac); }
void VELK_HREP(const int64_t *unit) { help::write(unit, help::kRep); }
// Nothing here checks the topic: the caller picks the routine, and calls this one when no other
// fits.
void VELK_ATHERR(const int64_t *unit) { help::write(unit, help::kNoHelp); }
}
