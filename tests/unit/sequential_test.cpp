// sequential_test.cpp -- sequential units: line ends, short and long
// lines, a missing source, rewinding, replacing and appending, and the
// preconnected standard streams.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "velk_state.h"

namespace {

using namespace velk_test;

// Exercises line reading and writing through two sets of calls that share the same units. The
// platform functions serve the system's own routines: they connect an unconnected unit on first
// use, and apart from read_line, which stores a result code, a failure ends the process. The
// velk_unit_ functions serve the host and return a result code. Tests prepare a file, go through
// one set or both, then compare the lines or the file. Output from platform::write_line may stay
// pending, so flush_all or a host write has to come before the file is read.
class PlatformSequential : public VelkTest {
 protected:
  // The next line of unit through read_line, width columns; the result
  // code is stored in *result.
  static std::string next(int32_t unit, int *result, int width = 80) {
    // Filled with # so that a column read_line neither stored nor blanked stands out in the
    // comparison.
    std::string line(static_cast<size_t>(width), '#');
    *result = platform::read_line(unit, line.data(), width);
    return line;
  }
};

TEST_F(PlatformSequential, LinesEndAtNewlineOrCrLfAndAreBlankFilledOrCut) {
  const std::string longer(100, 'x');
  write_file("fort.33", "AB\r\nshort\n" + longer + "\n\nmid\rdle\n\r\nlast");
  // The 100 x's give one line cut to 80, and the 20 left over are dropped, not returned as the
  // next line. A carriage return without a newline after it is ordinary text, as in mid\rdle, and
  // the last line counts although no newline ends it.
  const std::vector<std::string> expected = {
      record("AB"), record("short"), std::string(80, 'x'), record(""), record("mid\rdle"), record(""), record("last"),
  };
  int result = 99;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(next(33, &result), expected[i]) << "line " << i + 1;
    EXPECT_EQ(result, 0) << "line " << i + 1;
  }
  next(33, &result);
  EXPECT_EQ(result, -1);
  next(33, &result);
  EXPECT_EQ(result, -1);  // and stays at the end
}

TEST_F(PlatformSequential, ANarrowLayoutReadsOnlyItsColumns) {
  write_file("fort.33", "yes please\nno\n");
  int result = 99;
  // The rest of the line, lease, is skipped, so the next read starts at no.
  EXPECT_EQ(next(33, &result, 5), "yes p");
  EXPECT_EQ(next(33, &result, 5), "no   ");
  EXPECT_EQ(result, 0);
}

TEST_F(PlatformSequential, TheHostSeesWholeLengthsAndCutLines) {
  write_file("in", std::string(100, 'y') + "\r\nab\n");
  ASSERT_EQ(velk_unit_open_read(40, "in"), VELK_UNIT_OK);
  // Room for ten characters and the terminating null. The length reported is that of the whole
  // line without its line end, 100 here, so a host can tell that a line was cut by comparing it
  // with the buffer.
  char buf[11];
  size_t length = 0;
  ASSERT_EQ(velk_unit_read_line(40, buf, sizeof buf, &length), VELK_UNIT_OK);
  EXPECT_STREQ(buf, std::string(10, 'y').c_str());
  EXPECT_EQ(length, 100u);
  ASSERT_EQ(velk_unit_read_line(40, buf, sizeof buf, &length), VELK_UNIT_OK);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(velk_unit_read_line(40, buf, sizeof buf, &length), VELK_UNIT_EOF);
  // A buffer of size 0 cannot hold even the terminating null. That is refused as a bad argument
  // although the unit is at its end.
  EXPECT_EQ(velk_unit_read_line(40, buf, 0, &length), VELK_UNIT_EINVAL);
}

TEST_F(PlatformSequential, ACrLfSplitAcrossReadsIsOneLineEnd) {
  // Line endings that fall on any boundary of the input window: try every
  // split near the common buffer sizes.
  for (size_t first : {4095u, 4096u, 8191u, 65535u, 65536u}) {
    const std::string file = std::string(first, 'z') + "\r\nnext\r\n";
    write_file("fort.33", file);
    // Connected anew in each round, since the unit still stands at the end of the previous round's
    // file.
    ASSERT_EQ(velk_unit_open_read(33, nullptr), VELK_UNIT_OK);
    std::vector<char> buf(first + 8);
    size_t length = 0;
    ASSERT_EQ(velk_unit_read_line(33, buf.data(), buf.size(), &length), VELK_UNIT_OK);
    EXPECT_EQ(length, first) << first;
    EXPECT_EQ(std::string(buf.data()), std::string(first, 'z')) << first;
    ASSERT_EQ(velk_unit_read_line(33, buf.data(), buf.size(), &length), VELK_UNIT_OK);
    EXPECT_STREQ(buf.data(), "next") << first;
    EXPECT_EQ(velk_unit_read_line(33, buf.data(), buf.size(), &length), VELK_UNIT_EOF);
  }
}

TEST_F(PlatformSequential, AMissingSourceIsAnErrorAndIsNotCreated) {
  int result = 0;
  next(33, &result);
  // Errors are positive and the end of the file is -1, so this tells a missing file from an empty
  // one.
  EXPECT_GT(result, 0);
  EXPECT_FALSE(file_exists("fort.33"));

  char buf[8];
  EXPECT_GT(velk_unit_read_line(34, buf, sizeof buf, nullptr), 0);
  EXPECT_FALSE(file_exists("fort.34"));
  EXPECT_EQ(velk_unit_open_read(35, "absent"), VELK_UNIT_EOPEN);
  EXPECT_FALSE(file_exists("absent"));

  EXPECT_EXIT(platform::read_line_or_end(36, buf, 8), ::testing::ExitedWithCode(2),
              "^velk: fort\\.36: read failed: [^\n]+\n$");
  EXPECT_FALSE(file_exists("fort.36"));
}

TEST_F(PlatformSequential, TheEndOfAFileEndsARoutineThatDoesNotAskForIt) {
  write_file("fort.33", "only\n");
  char line[80];
  platform::read_line_or_end(33, line, 80);
  EXPECT_EQ(std::string(line, 80), record("only"));
  // The exit test runs in a child process, so the test itself survives the routine that ends
  // there.
  EXPECT_EXIT(platform::read_line_or_end(33, line, 80), ::testing::ExitedWithCode(2),
              "^velk: fort\\.33: read failed: end of file\n$");
}

TEST_F(PlatformSequential, RewindReturnsToTheFirstLine) {
  write_file("fort.33", "one\ntwo\n");
  int result = 0;
  next(33, &result);
  next(33, &result);
  // The third read runs into the end, so the rewind has to clear that condition as well as move
  // back to the first line.
  next(33, &result);
  ASSERT_EQ(result, -1);
  platform::rewind_or_end(33);
  EXPECT_EQ(next(33, &result), record("one"));
  EXPECT_EQ(velk_unit_rewind(33), VELK_UNIT_OK);
  EXPECT_EQ(next(33, &result), record("one"));
  EXPECT_EQ(next(33, &result), record("two"));

  // Unlike a read, a rewind does not connect the unit: one that was never connected is an error.
  EXPECT_EQ(velk_unit_rewind(37), VELK_UNIT_ENOTCONN);
  EXPECT_EXIT(platform::rewind_or_end(37), ::testing::ExitedWithCode(2), "^velk: [^)]*: rewind failed: ");
}

TEST_F(PlatformSequential, WritingAnUnconnectedUnitReplacesItsFile) {
  write_file("fort.34", "old line\nold line\n");
  // The first write connects the unit and empties the old file; the second goes on from there and
  // does not replace it again.
  platform::write_line(34, "new", 3);
  platform::write_line(34, "", 0);  // a record with no characters is an empty line
  platform::flush_all();
  EXPECT_EQ(read_file("fort.34"), "new\n\n");
}

// A run of lines of one length is what as many write_line calls write, and
// a run of none is no call at all: an unconnected unit's file stays, and a
// unit that has written nothing yet takes nothing.
TEST_F(PlatformSequential, ARunOfLinesIsThatManyLineWrites) {
  write_file("fort.35", "kept\n");
  // The arguments are the unit, the text, the length of a line and the number of lines. With a
  // count of 0 the text may be null, and fort.35 is not emptied as a first write would do.
  platform::write_lines(35, nullptr, 15, 0);
  platform::flush_all();
  EXPECT_EQ(read_file("fort.35"), "kept\n");

  ASSERT_EQ(velk_unit_open_write(36, "run", 0), VELK_UNIT_OK);
  platform::write_lines(36, nullptr, 3, 0);
  // The length of 3 leaves out the newline, but the text holds one after each line, so three lines
  // take 12 characters.
  const char run[] = "one\ntwo\nsix\n";
  platform::write_lines(36, run, 3, 3);
  platform::write_line(36, "end", 3);
  platform::flush_all();
  EXPECT_EQ(read_file("run"), "one\ntwo\nsix\nend\n");
}

TEST_F(PlatformSequential, TheHostMayAppendAndEachLineIsHandedOverAtOnce) {
  write_file("log", "a\n");
  ASSERT_EQ(velk_unit_open_write(41, "log", 1), VELK_UNIT_OK);
  ASSERT_EQ(velk_unit_write_line(41, "b", 1), VELK_UNIT_OK);
  // Read with no flush in between: a host line is in the file when its call returns.
  EXPECT_EQ(read_file("log"), "a\nb\n");
  // The system's own lines on the same unit come first.
  platform::write_line(41, "c", 1);
  ASSERT_EQ(velk_unit_write_line(41, "d", 1), VELK_UNIT_OK);
  EXPECT_EQ(read_file("log"), "a\nb\nc\nd\n");

  // A last argument of 0 replaces the file, where 1 above added to it.
  ASSERT_EQ(velk_unit_open_write(41, "log", 0), VELK_UNIT_OK);
  ASSERT_EQ(velk_unit_write_line(41, "fresh", 5), VELK_UNIT_OK);
  EXPECT_EQ(read_file("log"), "fresh\n");
}

TEST_F(PlatformSequential, AFileThatCannotBeCreatedIsReportedAsSuch) {
  // Assigning a name does not open anything, so it succeeds; the missing directory is noticed when
  // the unit is connected.
  ASSERT_EQ(velk_unit_assign(44, "no/such/dir"), VELK_UNIT_OK);
  EXPECT_EQ(velk_unit_open_write(44, nullptr, 0), VELK_UNIT_EOPEN);
  EXPECT_EXIT(platform::write_line(44, "x", 1), ::testing::ExitedWithCode(2),
              "^velk: no/such/dir: write failed: No such file or directory\n$");
}

TEST_F(PlatformSequential, AHostLineToAFileThatCannotBeCreatedSaysSo) {
  ASSERT_EQ(velk_unit_assign(44, "no/such/dir"), VELK_UNIT_OK);
  EXPECT_EQ(velk_unit_write_line(44, "x", 1), VELK_UNIT_EOPEN);
  // The failed write leaves no half-made connection behind.
  EXPECT_EQ(velk_unit_connected(44, nullptr, 0), VELK_UNIT_NONE);
}

TEST_F(PlatformSequential, AUnitConnectedOneWayIsNotUsedTheOther) {
  write_file("in", "line\n");
  ASSERT_EQ(velk_unit_open_read(42, "in"), VELK_UNIT_OK);
  // The unit keeps the direction it was connected in. A write does not reconnect it, which would
  // have emptied the file being read.
  EXPECT_NE(velk_unit_write_line(42, "x", 1), VELK_UNIT_OK);
  EXPECT_EXIT(platform::write_line(42, "x", 1), ::testing::ExitedWithCode(2),
              "^velk: in: write failed: [^\n]+\n$");
  EXPECT_EQ(read_file("in"), "line\n");

  ASSERT_EQ(velk_unit_open_write(43, "out", 0), VELK_UNIT_OK);
  int result = 0;
  next(43, &result);
  EXPECT_GT(result, 0);
}

TEST_F(PlatformSequential, UnitsFiveSixAndZeroAreTheStandardStreams) {
  EXPECT_EQ(velk_unit_connected(5, nullptr, 0), VELK_UNIT_READ);
  EXPECT_EQ(velk_unit_connected(6, nullptr, 0), VELK_UNIT_WRITE);
  EXPECT_EQ(velk_unit_connected(0, nullptr, 0), VELK_UNIT_WRITE);
  // The second argument is the child's standard input. Its first line is exactly ten characters
  // before the carriage return, so it fills the ten columns read and comes out again with a plain
  // newline.
  ChildResult r = run_in_child(
      [] {
        char line[80];
        platform::read_line_or_end(5, line, 10);
        platform::write_line(6, line, 10);
        platform::write_line(0, "to stderr", 9);
        platform::flush_all();
      },
      "from stdin\r\nsecond\n");
  EXPECT_EQ(r.exit_code(), 0);
  EXPECT_EQ(r.out, "from stdin\n");
  EXPECT_EQ(r.err, "to stderr\n");
}

}  // namespace
