// help_test.cpp -- the help texts and the notice for a topic without help,
// line for line.
#include <string>
#include <vector>

#include "command_test.h"

namespace {

using namespace velk_cmd;

// Each help routine takes the address of a unit word and writes to that unit, so its text can be
// caught in a file apart from the terminal.
class CommandHelp : public CommandTest {
 protected:
  // What routine writes to a unit of its own, as lines.
  std::vector<std::string> text_of_routine(void (*routine)(const int64_t *), int64_t unit_word) {
    // The unit is opened under its 32-bit number, while the routine is handed the whole word and
    // has to find the same unit from it.
    const int32_t unit = static_cast<int32_t>(unit_word & 0xFFFFFFFF);
    const std::string file = path("help" + std::to_string(unit));
    EXPECT_EQ(velk_unit_open_write(unit, file.c_str(), 0), VELK_UNIT_OK);
    routine(&unit_word);
    std::vector<std::string> lines;
    // Read while the unit is still open, so the text must be in the file by the time the routine
    // returns.
    const std::string all = read_file(file);
    size_t at = 0;
    // Each newline ends one line, so a leading newline gives an empty first line and the final one
    // adds nothing: "\nA\n" becomes "" and "A".
    while (at < all.size()) {
      size_t nl = all.find('\n', at);
      // A last line without its newline is reported as a failure, since its text alone would look
      // right in the comparison.
      if (nl == std::string::npos) {
        ADD_FAILURE() << "a line without its newline";
        break;
      }
      lines.push_back(all.substr(at, nl - at));
      at = nl + 1;
    }
    // Frees the unit number, so that the next routine can be tried on the same unit and file.
    velk_unit_close(unit);
    return lines;
  }
};

// The second line of every command's text, after an empty line; the command and its operand are
// appended to it.
const std::string kFormat = "       Command format: ";

// One row of the expected texts. The name serves to tell which routine failed, and the lines are
// held without their newlines, "" standing for an empty line.
struct Text {
  const char *routine_name;
  void (*routine)(const int64_t *);
  std::vector<std::string> lines;
};

// The table is built at the first call, which a test makes, so kFormat has been constructed by
// then.
const std::vector<Text> &texts() {
  // The general text lists eleven commands, and each has a row here; a new command needs its name
  // in that list as well as a row of its own. Command texts open with an empty line, the format
  // and another empty line, while the general text and the notice start at once. Every line that
  // is not empty begins with a blank, which is part of the text.
  static const std::vector<Text> all = {
      {"VELK_IFHELP", VELK_IFHELP,
       {" Help can be obtained on the following commands:", "",
        " ADD  CHE  DEL  DIR  DUM  EX  GET  INI  NUM  PAC  REP", "", " Input: HELP <COMMAND>", "",
        " For help on all commands, input: HELP *"}},
      {"VELK_HADD", VELK_HADD,
       {"", kFormat + "ADD <INSERT NAME>", "", " The ADD command places an insert into the library.",
        " The insert name must be one to six characters in", " length.  LUV, the logical unit from which it is",
        " read, should be assigned to a file in the user's", " directory."}},
      {"VELK_HCHE", VELK_HCHE,
       {"", kFormat + "CHE <INSERT NAME>", "", " The CHECK command checks to see if an insert is in",
        " the library.  If the file exists, the name of the", " file and its length will be returned."}},
      {"VELK_HDEL", VELK_HDEL,
       {"", kFormat + "DEL <INSERT NAME>", "", " The DELETE command deletes an insert from the", " library."}},
      {"VELK_HDIR", VELK_HDIR,
       {"", kFormat + "DIR", "", " The DIRECTORY command lists the following information:", "",
        " A list of the inserts and their lengths.", " Number of files in the library.",
        " Number of used directory lines/number allocated.", " Number of used library records/number allocated.",
        "", " If any inserts have been deleted or replaced, the", " command will also show the number of recoverable",
        " directory and library records.", "", " Note: The number of used library records includes",
        " the directory."}},
      {"VELK_HDUM", VELK_HDUM,
       {"", kFormat + "DUM", "", " The DUMP command allows the user to examine the",
        " contents of the entire library.", "", " Note: For a large library, this will take a",
        " considerable amount of time."}},
      {"VELK_HEXI", VELK_HEXI,
       {"", kFormat + "EX", "", " The EXIT command gets the user out of this program."}},
      {"VELK_HGET", VELK_HGET,
       {"", kFormat + "GET <INSERT NAME>", "", " The GET command gets an insert from the library",
        " and writes it onto logical unit LUU, which should", " be assigned to a file in the user's directory."}},
      {"VELK_HINI", VELK_HINI,
       {"", kFormat + "INI <DIRECTORY SIZE>", "", " The INITIALIZE command initializes the library",
        " with the specified number of records allocated", " for the directory. If a new library is being",
        " created, the INITIALIZE command MUST be used", " before any other command.  If it is used on an",
        " existing library, ALL data in the library will", " be lost.  When the command is issued, a message",
        " will ensue, requiring confirmation."}},
      {"VELK_HNUM", VELK_HNUM,
       {"", kFormat + "NUM", "", " The NUMBER command returns the number of inserts", " in the library."}},
      {"VELK_HPAC", VELK_HPAC,
       {"", kFormat + "PAC <DIRECTORY SIZE>", "", " The PACK command gets rid of empty spaces in the",
        " library by rewriting the library onto a new logical", " unit without them.  The repacked library will have",
        " the directory size specified in the command."}},
      {"VELK_HREP", VELK_HREP,
       {"", kFormat + "REP <INSERT NAME>", "", " The REPLACE command replaces an insert in the",
        " library with an insert read from logical unit", " LUV, which should be assigned to a file in the",
        " user's directory."}},
      {"VELK_ATHERR", VELK_ATHERR, {" SORRY, HELP IS NOT AVAILABLE FOR THAT TOPIC."}},
  };
  return all;
}

TEST_F(CommandHelp, EachRoutineWritesItsTextLineForLine) {
  for (const Text &t : texts()) {
    SCOPED_TRACE(t.routine_name);
    // Unit 31 is none of the fixture's units, so text sent to LUO by mistake would be missing here
    // and turn up on the terminal below.
    EXPECT_EQ(text_of_routine(t.routine, 31), t.lines);
  }
  EXPECT_EQ(terminal(), std::vector<std::string>{});  // nothing on LUO
}

TEST_F(CommandHelp, TheUnitIsTheLowThirtyTwoBitsOfItsWord) {
  // The word is 7 * 4294967296 + 32 = 30064771104. Its low half is 32, the unit the helper opens;
  // a routine that took the whole word as the unit number would miss it.
  const int64_t word = (int64_t{7} << 32) | 32;
  EXPECT_EQ(text_of_routine(VELK_ATHERR, word),
            std::vector<std::string>{" SORRY, HELP IS NOT AVAILABLE FOR THAT TOPIC."});
}

TEST_F(CommandHelp, TwoTextsOnOneUnitFollowEachOther) {
  // Opened here and not through text_of_routine, which closes the unit after one text; the second
  // routine must find it open and write on from where the first stopped.
  ASSERT_EQ(velk_unit_open_write(33, path("both").c_str(), 0), VELK_UNIT_OK);
  const int64_t unit = 33;
  VELK_HEXI(&unit);
  VELK_ATHERR(&unit);
  // The notice follows directly on the last line of the EXIT text, with no empty line between
  // them.
  EXPECT_EQ(read_file(path("both")), "\n" + kFormat + "EX\n\n The EXIT command gets the user out of this program.\n" +
                                         " SORRY, HELP IS NOT AVAILABLE FOR THAT TOPIC.\n");
}

}  // namespace
