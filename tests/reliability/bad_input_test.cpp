// bad_input_test.cpp -- the bad-input catalogue (docs/bad-input.md): each
// row of the table is a case below, under the same name.  Each gets a
// clear status or message, never a crash or a hang, and leaves the library
// as it was unless the command was meant to change it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "check.h"
#include "library_records.h"
#include "test_support.h"
#include "velk_runner.h"

namespace {

using HostResult = velk_test::Result;
using velk_test::text_record;
using velk_test::read_file;
using velk_test::write_file;

// The library as its readers see it: records 1 to NXTREC - 1.
std::string in_use(const std::string &path) {
  // NXTREC names the first record not in use, and a text record takes 81 bytes, 80 columns and a
  // newline, so 9 keeps 8 * 81 = 648 bytes. At 0 or less nothing is kept: without that test, 0 - 1
  // would become a huge size_t and substr would return the whole file, leftovers included.
  const host::Report r = host::check_file(path.c_str());
  return read_file(path).substr(0, static_cast<size_t>(r.nxtrec > 0 ? r.nxtrec - 1 : 0) * 81);
}

// Fixture whose library is built by the program itself. SetUp keeps the bytes of that library in
// base_, the reference that the cases compare with after a command and the image they damage on
// purpose.
class BadInput : public velk_test::ScratchDirTest {
 protected:
  void SetUp() override {
    // The base class goes first, since path() and dir() come from it and are used from the next
    // line on.
    velk_test::ScratchDirTest::SetUp();
    write_file(path("abc.txt"), "ONE\nEND\n");
    // Three -c texts make two commands: the Y answers the question that INI asks before it clears
    // a library.
    const HostResult r = velk({"lib", "-c", "INI 5", "-c", "Y", "-c", "ADD ABC abc.txt"});
    // A fatal failure here keeps the test body from running, so no case is judged against a
    // library that was not built.
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    base_ = read_file(path("lib"));
  }

  // Without -c among args the commands are read from input, as if typed. The last argument is for
  // files closed by their permission bits, which do not stop root.
  HostResult velk(const std::vector<std::string> &args, const std::string &input = "", bool unprivileged = false) {
    return velk_test::run_velk({dir(), args, input, -1, unprivileged});
  }

  std::string base_;  // "lib": a directory of 5 and ABC (ONE, END)
};

// ---- command lines ------------------------------------------------------

TEST_F(BadInput, CommandLines) {
  // Exit 1 goes with a name that is not found, 3 with a command that cannot be carried out as
  // typed. Control bytes are written as octal escapes because these end after three digits:
  // "A\001C" is three characters, where a hexadecimal escape would take the C as another digit.
  const struct {
    const char *row;
    std::string typed;
    int exit;
    std::string says;  // its status line: standard output, or standard error after err when it failed
    std::string err = "";  // the host's messages on standard error
  } rows[] = {
      {"a line of blanks", "     \n", 0, ""},
      {"a line of tabs", "\t\t\n", 0, ""},
      {"tabs between words", "CHE\tABC\n", 0, " INSERT ABC FOUND: 2 LINES\n"},
      {"control bytes in a name", "CHE A\001C\n", 1, " INSERT A?C NOT FOUND\n"},
      {"control bytes as the command", "\033[2J\n", 3, " UNKNOWN COMMAND ?[2J: TYPE HELP FOR THE LIST OF COMMANDS\n"},
      {"bytes above 127 in a name", "CHE \303\251T\n", 1, " INSERT \303\251T NOT FOUND\n"},
      {"bytes above 127 as the command", "\377\376\n", 3, " UNKNOWN COMMAND \377\376: TYPE HELP FOR THE LIST OF COMMANDS\n"},
      {"a 20-character command word", "ABCDEFGHIJKLMNOPQRST\n", 3,
       " UNKNOWN COMMAND ABCDEFGHIJKLMNOPQRST: TYPE HELP FOR THE LIST OF COMMANDS\n"},
      {"a 20-character name", "CHE ABCDEFGHIJKLMNOP\n", 1, " INSERT ABCDEF NOT FOUND\n",
       "velk: CHE ABCDEFGHIJKLMNOP: an insert name has at most six characters: CHE uses insert ABCDEF\n"},
      {"a name past column 20", "CHE                 ABC\n", 3, " CHE NEEDS AN INSERT NAME: CHE <INSERT NAME>\n"},
      {"no name", "DEL\n", 3, " DEL NEEDS AN INSERT NAME: DEL <INSERT NAME>\n"},
      {"a second name", "DEL ABC ABD\n", 3, "", "velk: DEL takes one name: ABD is left over\n"},
      {"a word after a command that takes none", "num extra\n", 3, "", "velk: NUM takes no words: extra is left over\n"},
      {"a word after the size", "PAC 400 now\n", 3, "", "velk: PAC takes one directory size: now is left over\n"},
      {"a # after the words", "CHE ABC # note\n", 3, "", "velk: CHE takes one name: # note are left over\n"},
      {"an 18-digit size", "INI 123456789012345678\n", 3,
       " DIRECTORY SIZE 123456789012345678 IS TOO LARGE FOR A LIBRARY OF MAXREC 999999 RECORDS\n"},
      {"a 19-digit size", "PAC 9999999999999999999\n", 3,
       " DIRECTORY SIZE 9999999999999999999 IS TOO LARGE FOR A LIBRARY OF MAXREC 999999 RECORDS\n"},
      {"a minus sign", "INI -5\n", 3, " DIRECTORY SIZE -5 IS NEGATIVE: GIVE A WHOLE NUMBER\n"},
      {"a plus sign", "PAC +3\n", 3, " DIRECTORY SIZE +3 IS NOT A NUMBER: GIVE A WHOLE NUMBER\n"},
      {"a sign after the digits", "INI 5-\n", 3, " DIRECTORY SIZE 5- IS NEGATIVE: GIVE A WHOLE NUMBER\n"},
  };
  // The library is not written again between rows, so every row relies on the rows before it
  // having left the library alone.
  for (const auto &row : rows) {
    const HostResult r = velk({"lib"}, row.typed);
    EXPECT_EQ(r.exit_code, row.exit) << row.row;
    // A failing command must leave standard output empty: its status line moves to the other
    // stream.
    EXPECT_EQ(r.out, row.exit == 0 ? row.says : "") << row.row;
    // On failure the order counts too. For the 20-character name the host's remark about six
    // characters comes first, then INSERT ABCDEF NOT FOUND.
    EXPECT_EQ(r.err, row.exit == 0 ? row.err : row.err + row.says) << row.row;
    EXPECT_EQ(read_file(path("lib")), base_) << row.row;
  }
}

TEST_F(BadInput, ALongNameIsFiledUnderItsFirstSixCharacters) {
  // The GET asks for the shortened name in the same run, so it succeeds only if ADD filed the
  // insert under ABCDEF.
  const HostResult r = velk({"lib", "-c", "ADD ABCDEFGHIJKLMNOP abc.txt", "-c", "GET ABCDEF got.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Searched for, not compared whole, because the output also holds the status lines of both
  // commands.
  EXPECT_NE(r.out.find(" INSERT NAME GREATER THAN 6 CHARACTERS\n NAME WILL BE TRUNCATED. SPECIFIED NAME IS: "
                       "ABCDEFGHIJKLMNOP\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(path("got.txt")), text_record("ONE") + text_record("END"));
}

// ---- insert sources -------------------------------------------------------

std::string upper(std::string s) {
  // Only a to z change, whatever the locale. Bytes above 127 must stay as they are, and toupper on
  // a negative char would be undefined.
  for (char &c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// What ADD files for binary source bytes: each line without its newline
// (and a carriage return before it), in upper case, cut or filled to 80.
std::string filed_bytes(const std::string &source) {
  std::string out;
  size_t at = 0;
  // Each turn takes one line and moves past its newline. A source that ends in a newline stops
  // there without an empty record more, and one that does not still yields its last line:
  // "one\r\nEND" gives ONE and END.
  while (at < source.size()) {
    size_t nl = source.find('\n', at);
    std::string line = source.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    // One carriage return at most is dropped, and only at the end of the line; one inside the line
    // is text and is filed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out += text_record(upper(line));
    at = nl == std::string::npos ? source.size() : nl + 1;
  }
  return out;
}

// How many lines of source are longer than 80 columns (a carriage return
// before the newline dropped).
int long_lines(const std::string &source) {
  int n = 0;
  size_t at = 0;
  while (at < source.size()) {
    size_t nl = source.find('\n', at);
    // A last line without a newline ends at the end of the source; at then becomes size + 1, which
    // ends the loop.
    if (nl == std::string::npos) nl = source.size();
    size_t length = nl - at;
    // The length is tested first because an empty line at the very start has no byte before nl.
    // With 80 characters and a carriage return the length goes from 81 to 80, so the line is not
    // counted.
    if (length > 0 && source[nl - 1] == '\r') --length;
    if (length > 80) ++n;
    at = nl + 1;
  }
  return n;
}

TEST_F(BadInput, InsertSources) {
  std::string all_bytes;
  for (int i = 0; i < 4 * 256; ++i) all_bytes += static_cast<char>(i % 256);
  // The end of standard error when ADD refuses the source: after the refusal the GET still runs
  // and finds no NEW.
  const std::string refused = ": insert NEW not filed (--cut-long-lines files the first 80 columns)\n"
                              " INSERT NEW NOT FOUND: NOTHING COPIED\n";
  const std::string cut = "velk: source: " + std::to_string(long_lines(all_bytes)) + " lines cut to 80 columns in insert NEW\n";
  // Exit 1 means that ADD refused a long line, 16 that the source ran out before an END. Sources
  // holding a NUL are built with an explicit length, 8 bytes for the first, since a plain literal
  // would end at the NUL.
  const struct {
    const char *row;
    std::string source;
    bool cut;  // with --cut-long-lines
    int exit;
    std::string filed;  // what GET copies; empty: nothing filed
    std::string err = "";
  } rows[] = {
      {"CRLF line ends", "line one\r\nEND\r\n", false, 0, text_record("LINE ONE") + text_record("END")},
      {"NUL bytes", std::string("a\0b\nEND\n", 8), false, 0, text_record(std::string("A\0B", 3)) + text_record("END")},
      {"80 columns and a CR", std::string(80, 'x') + "\r\nEND\n", false, 0, text_record(std::string(80, 'X')) + text_record("END")},
      {"a line of 10,000 characters", std::string(10000, 'x') + "\nEND\n", false, 1, "",
       "velk: source: line 1: 10000 columns, more than 80" + refused},
      {"a line of 10,000 characters, cut", std::string(10000, 'x') + "\nEND\n", true, 0,
       text_record(std::string(80, 'X')) + text_record("END"), "velk: source: 1 line cut to 80 columns in insert NEW\n"},
      {"no final newline", "one\nEND", false, 0, text_record("ONE") + text_record("END")},
      {"binary bytes, then END", all_bytes + "\nEND\n", false, 1, "", "velk: source: line 2: 255 columns, more than 80" + refused},
      {"binary bytes, then END, cut", all_bytes + "\nEND\n", true, 0, filed_bytes(all_bytes + "\nEND\n"), cut},
      {"no END line", "no end here\n", false, 16, ""},
      {"binary bytes without END", all_bytes, false, 1, "", "velk: source: line 2: 255 columns, more than 80" + refused},
      {"binary bytes without END, cut", all_bytes, true, 16, "", cut},
  };
  for (const auto &row : rows) {
    // A row that succeeds files NEW, so the library is put back before the next one.
    write_file(path("lib"), base_);
    write_file(path("source"), row.source);
    // A copy left by an earlier row must not pass for this row's. The result is ignored because
    // often there is nothing to remove.
    unlink(path("got").c_str());
    std::vector<std::string> args = {"lib", "-c", "ADD NEW source", "-c", "GET NEW got"};
    if (row.cut) args.push_back("--cut-long-lines");
    const HostResult r = velk(args);
    EXPECT_EQ(r.exit_code, row.exit) << row.row << "\n" << r.out << r.err;
    // This holds for every row, also where ADD stopped in the middle of an insert.
    EXPECT_TRUE(host::check_file(path("lib").c_str()).sound()) << row.row;
    if (row.exit == 0) {
      EXPECT_EQ(read_file(path("got")), row.filed) << row.row;
      EXPECT_EQ(r.err, row.err) << row.row;
    } else if (row.exit == 1) {
      EXPECT_EQ(r.out, "") << row.row;
      EXPECT_EQ(r.err, row.err) << row.row;
      // A refused line must not leave even an unused record changed, so the whole file is compared
      // here.
      EXPECT_EQ(read_file(path("lib")), base_) << row.row;
    } else {
      // No line from GET is expected: the run ends at STOP 16, before its second command.
      EXPECT_EQ(r.out, " END OF FILE REACHED WHILE ADDING INSERT NEW\n") << row.row;
      EXPECT_EQ(r.err, row.err + "STOP 16\n") << row.row;
      // Lines copied before the source ran out may remain past NXTREC, so only the records in use
      // are compared. They include the header, which shows that NXTREC itself did not move.
      EXPECT_EQ(in_use(path("lib")), base_) << row.row;
    }
  }
}

// REP refuses a long line as ADD does, and a refused insert is read to its
// END all the same: the next ADD from the source reads the next insert.
TEST_F(BadInput, ALongLineRefusesOneInsertOfTheSource) {
  // The first insert has a line one column too long, with its END behind it. Had reading stopped
  // at that line, the ADD below would start at the END and not at NEXT.
  write_file(path("two"), "short\n" + std::string(81, 'y') + "\nEND\nNEXT\nEND\n");
  const HostResult r = velk({"lib", "-s", "two", "-c", "REP ABC", "-c", "ADD NEW", "-c", "GET ABC got"});
  // The refused REP decides the status although the ADD and the GET after it succeed.
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.out, " INSERT NEW ADDED: 2 LINES\n INSERT ABC COPIED TO got: 2 LINES\n");
  EXPECT_EQ(r.err, "velk: two: line 2: 81 columns, more than 80: insert ABC not filed "
                   "(--cut-long-lines files the first 80 columns)\n");
  // The refused REP has not touched the insert it was to replace.
  EXPECT_EQ(read_file(path("got")), text_record("ONE") + text_record("END"));
}

TEST_F(BadInput, ASourceThatIsNoFileIsRefusedBeforeAnythingIsRead) {
  ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
  // Both commands report, so a source that cannot be read does not end the run as a source without
  // END does.
  const HostResult r = velk({"lib", "-c", "ADD NEW folder", "-c", "ADD NEW missing.txt"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "velk: cannot read insert source folder: Is a directory\n"
                   "velk: cannot read insert source missing.txt: No such file or directory\n");
  EXPECT_EQ(read_file(path("lib")), base_);
}

// ---- library files ----------------------------------------------------------

std::string with_bytes(std::string s, size_t at, const std::string &bytes) {
  // Bytes are overwritten and none inserted, so the records after the damage keep their places as
  // long as the new bytes end inside the image.
  s.replace(at, bytes.size(), bytes);
  return s;
}

TEST_F(BadInput, LibraryFiles) {
  // base_: header, 5 directory records (ABC at record 7, 2 lines), ONE, END.
  // Each of the four commands is refused where the file holds no library.
  std::string no_library;
  // One line each for DIR, GET ABC, GET XYZ and DUM below.
  for (int i = 0; i < 4; ++i) no_library += " NO LIBRARY IN lib YET: TYPE INI <DIRECTORY SIZE> FIRST\n";
  // Cut at 300 bytes, three whole records remain (243 bytes), too few for ABC in 7-8. With NXTREC
  // at 50 the GETs still work, and DUM fails at record 9, the first one the file lacks. In the
  // last row XYZ takes record 8, which ABC also covers: the copies are made, and only the check
  // objects.
  const struct {
    const char *row;
    std::string bytes;
    int exit;
    std::string out_has, err;  // err: the whole of standard error
    host::Finding finding;     // what the check says
  } rows[] = {
      {"an empty file", "", 3, " YOU ARE CREATING A NEW INSERT. THE FIRST COMMAND MUST BE INI.\n", no_library,
       host::Finding::kEmpty},
      {"truncated in the middle of a record", base_.substr(0, 300), 2, " NUMBER OF INSERTS:      1\n",
       "velk: lib: not sound, so the command is refused: the file holds 3 records, but insert \"ABC   \" needs "
       "records 7-8 (velk --check lib tells more)\n",
       host::Finding::kShort},
      {"an odd size", std::string(100, 'z'), 2, "",
       "velk: lib: connect failed: the file is not a library of 80-column records\n",
       host::Finding::kForm},
      {"a letter in a header field", with_bytes(base_, 16, "x"), 3,
       " YOU ARE CREATING A NEW INSERT. THE FIRST COMMAND MUST BE INI.\n",
       "velk: lib is not empty, but its header cannot be read: an INI would wipe it; "
       "to see what it holds, run: velk check lib\n" + no_library,
       host::Finding::kHeader},
      {"a letter in a directory field", with_bytes(base_, 81 + 16, "x"), 2, "",
       "velk: lib: read of record 2 failed: not a number in a directory field\n",
       host::Finding::kDirUnreadable},
      {"NXTREC past the end of the file", with_bytes(base_, 14, "    50"), 2, " ONE",
       // GET's status lines go to standard error, since its copy goes to
       // standard output.
       " INSERT ABC COPIED: 2 LINES\n INSERT XYZ NOT FOUND: NOTHING COPIED\n"
       "velk: lib: read of record 9 failed: no such record\n",
       host::Finding::kShort},
      {"overlapping entries", with_bytes(with_bytes(base_, 2 * 81, "XYZ        8     1"), 0, "     2      4"), 0, "ONE", " INSERT ABC COPIED: 2 LINES\n INSERT XYZ COPIED: 1 LINE\n",
       host::Finding::kOverlap},
  };
  for (const auto &row : rows) {
    // Every row brings its own image, so no damage carries over to the next.
    write_file(path("lib"), row.bytes);
    const HostResult r = velk({"lib", "-c", "DIR", "-c", "GET ABC", "-c", "GET XYZ", "-c", "DUM"});
    EXPECT_EQ(r.exit_code, row.exit) << row.row << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(row.out_has), std::string::npos) << row.row << "\n" << r.out;
    EXPECT_EQ(r.err, row.err) << row.row;
    // All four commands only read, so even a damaged library must come through byte for byte.
    EXPECT_EQ(read_file(path("lib")), row.bytes) << row.row;
    const host::Report check = host::check_file(path("lib").c_str());
    // The expected kind must occur once; other kinds may stand beside it.
    EXPECT_EQ(check.count(row.finding), 1u) << row.row;
    EXPECT_EQ(check.sound(), false) << row.row;
  }
}

TEST_F(BadInput, LibrariesThatCannotBeOpened) {
  ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  // Mode 0 keeps out the owner as well, but not root, which is why the runs below are made
  // unprivileged.
  ASSERT_EQ(chmod(path("lib").c_str(), 0), 0);
  // nobody must reach the files (when the tests run as root).
  ASSERT_EQ(chmod(dir().c_str(), 0755), 0);
  const std::string not_library = "the file is not a library of 80-column records\n";
  const struct {
    const char *row;
    const char *file;
    std::string err;
  } rows[] = {
      {"a directory", "folder", "velk: folder: connect failed: " + not_library},
      {"a FIFO", "fifo", "velk: fifo: connect failed: " + not_library},
      {"an unreadable file", "lib", "velk: lib: connect failed: Permission denied\n"},
  };
  for (const auto &row : rows) {
    // Nothing writes to the FIFO, so an open that waited for a writer would hang here.
    const HostResult r = velk({row.file, "-c", "DIR"}, "", true);
    EXPECT_EQ(r.exit_code, 2) << row.row;
    EXPECT_EQ(r.out, "") << row.row;
    EXPECT_EQ(r.err, row.err) << row.row;
  }
  // Opened up again first, since the read below may run as an ordinary user.
  ASSERT_EQ(chmod(path("lib").c_str(), 0644), 0);
  EXPECT_EQ(read_file(path("lib")), base_);
}

}  // namespace
