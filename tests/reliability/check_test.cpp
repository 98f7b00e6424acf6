// check_test.cpp -- the integrity check on small library images, each
// damaged in one way, and on files that are no library at all.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <set>
#include <string>

#include "check.h"
#include "library_records.h"
#include "test_support.h"
#include "velk_runner.h"

namespace host {

// Readable kinds in failure messages.
void PrintTo(Finding f, std::ostream *os);
// gtest finds this function by argument-dependent lookup, so it has to stand in the namespace of
// Finding; in the unnamed namespace below it would not be used.
void PrintTo(Finding f, std::ostream *os) {
  static const char *const kNames[] = {
      "open", "not-regular", "empty", "form", "no-newline", "header", "nlines", "nxtdir",
      "nxtrec", "short", "dir-unreadable", "dir-missing", "deleted-name", "blank-name", "negative-count",
      "outside", "overlap", "leftover", "duplicate", "partial", "busy"};
  *os << kNames[static_cast<int>(f)];
}

}  // namespace host

namespace {

using host::Finding;
using velk_test::dir_line;
using velk_test::header;
using velk_test::legacy_dir_line;
using velk_test::legacy_header;
using velk_test::record;
using velk_test::text_record;

// A sound library: directory of 3, ABC in records 5-6, XY in 7-8, record
// 4 a free directory record.
std::string base(const std::string &dir4 = text_record("")) {
  // The header gives NLINES 2, NXTDIR 4, NXTREC 9 and NDIRSZ 3. The directory is thus records 2 to
  // 4, the text starts at 5, and 9 is the first record past the eight in the file. A case passes
  // dir4 to put something into the free directory record.
  return velk_test::text_records({header(2, 4, 9, 3), dir_line("ABC", 5, 2), dir_line("XY", 7, 2)}) + dir4 +
         velk_test::text_records({"ONE", "END", "TWO", "END"});
}

std::string raw(const std::string &text) {
  std::string out;
  // Takes 80 of every 81 bytes, dropping the newlines: the 648 bytes of base() become 640. An
  // incomplete record at the end is left out.
  for (size_t at = 0; at + 81 <= text.size(); at += 81) out += text.substr(at, 80);
  return out;
}

std::string with_record(std::string image, int n, const std::string &record) {
  // Records count from 1, so record 3 starts at byte 162. The new record must be 81 bytes long
  // itself, or all records after it would shift.
  image.replace(static_cast<size_t>(n - 1) * 81, 81, record);
  return image;
}

// The verdict and the kinds are kept apart because some findings, such as a leftover or a name
// filed twice, are reported on a library that is still sound.
struct Case {
  const char *what;
  std::string image;
  bool sound;
  std::set<Finding> kinds;  // every kind reported
};

// A set drops repeats, so a kind found twice looks the same as once; tests that care about the
// number use count().
std::set<Finding> kinds_of(const host::Report &r) {
  std::set<Finding> k;
  for (const host::Problem &p : r.problems) k.insert(p.kind);
  return k;
}

// The header of base() with a delete note in columns 29-72.
std::string noted_header(const std::string &note) {
  // The header is filled to a full record first, because replace throws when its start lies past
  // the end of the string. Offset 28 is column 29, and the 44 characters of a note end at column
  // 72.
  std::string h = record(header(2, 4, 9, 3));
  h.replace(28, note.size(), note);
  return text_record(h);
}

// A header record with the case mark of a library that keeps case.
std::string case_marked(std::string header) {
  // Offset 72 is column 73, right behind a delete note, so a header can carry both. The record
  // must already be filled that far.
  header[72] = 'K';
  return header;
}

TEST(Check, JudgesEachDamageByItsKind) {
  const std::string good = base();
  std::string no_newline = good;
  // The last byte of record 6, the newline after the END of ABC.
  no_newline[6 * 81 - 1] = 'X';
  // Line 3 torn by a cut while a delete rewrote it: half the new line.
  const std::string torn = with_record(good, 3, text_record(dir_line(" EMPTY", 7, 2)));
  // XY at 8 for 2 lines needs record 9, which NXTREC 9 leaves out; with no lines at 9 it covers
  // nothing and is sound. XY at 6 shares record 6 with ABC in 5-6. The image cut to 640 bytes is 7
  // text records and 73 bytes over, though 640 is also 8 * 80: the length alone does not tell text
  // from raw records.
  const Case cases[] = {
      {"torn line under its delete note",
       with_record(torn, 1, noted_header("DELETING RECORD      3 COUNT      2 LAYOUT 1")), true,
       {Finding::kUnfinishedDelete}},
      {"torn line under its delete note, the header with the case mark",
       with_record(torn, 1, case_marked(noted_header("DELETING RECORD      3 COUNT      2 LAYOUT 1"))), true,
       {Finding::kUnfinishedDelete}},
      {"torn line without a note", torn, false, {Finding::kBlankName}},
      {"delete note that does not read", with_record(torn, 1, noted_header("DELETING RECORD     3x COUNT      2 LAYOUT 1")),
       false, {Finding::kNote, Finding::kBlankName}},
      {"delete note past the lines in use", with_record(good, 1, noted_header("DELETING RECORD      4 COUNT      2 LAYOUT 1")),
       false, {Finding::kNote}},
      {"sound", good, true, {}},
      {"raw 80-byte records", raw(good), true, {}},
      {"legacy header and lines",
       text_record(legacy_header(2, 4, 9, 3)) + text_record(legacy_dir_line("ABC", 5, 2)) + text_record(legacy_dir_line("XY", 7, 2)) + text_record("") +
           good.substr(4 * 81),
       true, {}},
      {"legacy line under a current header", with_record(good, 2, text_record(legacy_dir_line("ABC", 5, 2))), true, {}},
      {"deleted entry", with_record(good, 3, text_record(dir_line(" EMPTY", 0, 2))), true, {}},
      {"insert of no lines at NXTREC", with_record(good, 3, text_record(dir_line("XY", 9, 0))), true, {}},
      {"signs and blanks inside number fields", with_record(good, 2, text_record("ABC    + 0 5    +2")), true, {}},
      {"leftover directory record", base(text_record(dir_line("NEW", 9, 1))), true, {Finding::kLeftover}},
      {"name filed twice", with_record(good, 3, text_record(dir_line("ABC", 7, 2))), true, {Finding::kDuplicate}},
      {"empty file", "", false, {Finding::kEmpty}},
      {"odd size", std::string(100, 'z'), false, {Finding::kForm}},
      {"part of a record after the last", good + "NEW LI", true, {Finding::kPartial}},
      {"text cut inside the records in use", good.substr(0, 640), false, {Finding::kShort, Finding::kPartial}},
      {"letter in the header", with_record(good, 1, text_record("     2      4     x9      3")), false,
       {Finding::kHeader}},
      {"letter in column 80 of the header", with_record(good, 1, text_record(header(2, 4, 9, 3)).substr(0, 79) + "X\n"),
       false, {Finding::kHeader}},
      {"NLINES not NXTDIR - 2", with_record(good, 1, text_record(header(1, 4, 9, 3))), false, {Finding::kNlines}},
      // Records 4 and 5 are then read as directory lines: blank names at
      // start record 0.
      {"NXTDIR past the directory", with_record(good, 1, text_record(header(4, 6, 9, 3))), false,
       {Finding::kNxtdir, Finding::kDeletedName}},
      {"NXTREC inside the directory", with_record(good, 1, text_record(header(2, 4, 4, 3))), false,
       {Finding::kNxtrec, Finding::kOutside}},
      {"NXTREC past the end of the file", with_record(good, 1, text_record(header(2, 4, 20, 3))), false,
       {Finding::kShort}},
      {"text record without its newline", no_newline, false, {Finding::kNoNewline}},
      {"letter in a line count", with_record(good, 3, text_record("XY         7    x2")), false,
       {Finding::kDirUnreadable}},
      {"directory lines past the end of the file", text_record(header(2, 4, 3, 1)) + text_record(dir_line("ABC", 3, 0)), false,
       {Finding::kNxtdir, Finding::kDirMissing}},
      {"start 0 under another name", with_record(good, 3, text_record(dir_line("XY", 0, 2))), false,
       {Finding::kDeletedName}},
      {"live name beginning with a blank", with_record(good, 3, text_record(dir_line(" XY", 7, 2))), false,
       {Finding::kBlankName}},
      {"negative line count", with_record(good, 3, text_record(dir_line("XY", 7, -2))), false,
       {Finding::kNegativeCount}},
      {"insert inside the directory", with_record(good, 3, text_record(dir_line("XY", 3, 2))), false,
       {Finding::kOutside}},
      {"insert past NXTREC", with_record(good, 3, text_record(dir_line("XY", 8, 2))), false, {Finding::kOutside}},
      {"overlapping inserts", with_record(good, 3, text_record(dir_line("XY", 6, 2))), false, {Finding::kOverlap}},
  };
  // The image is passed with its size, so odd lengths and an empty image need no file.
  for (const Case &c : cases) {
    const host::Report r = host::check_image(c.image.data(), c.image.size());
    EXPECT_EQ(r.sound(), c.sound) << c.what;
    // The sets must be equal, so a kind reported beyond the expected ones fails the case as a
    // missing one does.
    EXPECT_EQ(kinds_of(r), c.kinds) << c.what;
  }
}

TEST(Check, ReadsTheHeaderAndEntriesOfBothLayouts) {
  // The second line is a deleted entry, start 0 under the name EMPTY, so this image has one live
  // insert where base() has two.
  const std::string legacy = text_record(legacy_header(2, 4, 9, 3)) + text_record(legacy_dir_line("ABC", 5, 2)) + text_record(" EMPTY    0    2") +
                             text_record("") + base().substr(4 * 81);
  // The case mark (K in column 73) of a library that keeps case, with
  // lower-case text: read in either layout, no damage.
  std::string marked = base();
  marked[72] = 'K';
  marked.replace(5 * 81, 3, "one");
  std::string marked_legacy = legacy;
  // The mark has the same column in both layouts.
  marked_legacy[72] = 'K';
  const struct {
    std::string image;
    bool current;
    size_t live;
    bool keeps_case;
  } layouts[] = {{base(), true, 2, false},
                 {legacy, false, 1, false},
                 {marked, true, 2, true},
                 {marked_legacy, false, 1, true}};
  for (const auto &l : layouts) {
    const host::Report r = host::check_image(l.image.data(), l.image.size());
    // The numbers compared below mean something only once the header was read, so the test stops
    // here if it was not.
    ASSERT_TRUE(r.header_read);
    EXPECT_TRUE(r.sound());
    EXPECT_EQ(r.problems.size(), 0u);
    EXPECT_EQ(r.keeps_case, l.keeps_case);
    EXPECT_EQ(r.current_layout, l.current);
    EXPECT_EQ(r.nlines, 2);
    EXPECT_EQ(r.nxtdir, 4);
    EXPECT_EQ(r.nxtrec, 9);
    EXPECT_EQ(r.ndirsz, 3);
    // Both images have two directory lines in use, and whichever is not live must be counted as
    // deleted: 0 for base(), 1 for the legacy one.
    EXPECT_EQ(r.deleted, static_cast<int64_t>(2 - l.live));
    // Fatal, because live[0] is read next and an empty list has no such element.
    ASSERT_EQ(r.live.size(), l.live);
    // Names come back filled with blanks to six characters.
    EXPECT_EQ(r.live[0].name, "ABC   ");
    EXPECT_EQ(r.live[0].record, 2);
    EXPECT_EQ(r.live[0].start, 5);
    EXPECT_EQ(r.live[0].count, 2);
  }
}

TEST(Check, ReportsEveryOverlapAgainstTheEntryReachingFurthest) {
  // A covers 5-8; B (6-6) and C (7-8) both lie inside it.
  const std::string image = text_record(header(3, 5, 9, 3)) + text_record(dir_line("A", 5, 4)) + text_record(dir_line("B", 6, 1)) +
                            text_record(dir_line("C", 7, 2)) + text_record("L1") + text_record("L2") + text_record("L3") + text_record("END");
  const host::Report r = host::check_image(image.data(), image.size());
  // Comparing neighbours only would find one: C starts at 7, just after B ends at 6. A reaches to
  // 8 and has to be remembered past B for the overlap with C to show.
  EXPECT_EQ(r.count(Finding::kOverlap), 2u);
}

TEST(Check, CountsRunsOfRecordsAsOneProblem) {
  std::string image = base(text_record(dir_line("NEW", 9, 1)));
  image += text_record("");
  // The new header agrees with itself, NLINES 1 being NXTDIR 3 - 2, and NXTREC 10 counts the ninth
  // record appended above.
  image.replace(0, 81, text_record(header(1, 3, 10, 4)));  // records 3 and 4 now unused
  // Byte 4 * 81 - 1 is the newline that ends record 4.
  image.replace(4 * 81 - 1, 1, "X");          // record 4 damaged: no newline
  image.replace(5 * 81 - 1, 1, "X");          // record 5 too
  const host::Report r = host::check_image(image.data(), image.size());
  // Two damaged records side by side make one problem, whose range is checked below.
  ASSERT_EQ(r.count(Finding::kNoNewline), 1u);
  // The problem is looked up by its kind, since the changed header can bring others into the list
  // at any place.
  for (const host::Problem &p : r.problems) {
    if (p.kind == Finding::kNoNewline) {
      EXPECT_EQ(p.first, 4);
      EXPECT_EQ(p.last, 5);
    }
  }
}

class CheckFile : public velk_test::ScratchDirTest {};

TEST_F(CheckFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
  // No process writes to this FIFO, so a check that opened it and waited would never return.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
  EXPECT_EQ(host::check_file(path("fifo").c_str()).count(Finding::kNotRegular), 1u);
  EXPECT_EQ(host::check_file(path("dir").c_str()).count(Finding::kNotRegular), 1u);
  EXPECT_EQ(host::check_file(path("missing").c_str()).count(Finding::kOpen), 1u);
}

TEST_F(CheckFile, NotesALibraryInUseAndChangesNothing) {
  const std::string image = base();
  velk_test::write_file(path("lib"), image);
  int fd = open(path("lib").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open file, not to the process. The check opens the library anew
  // and so meets this lock although the same process holds it.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  // The lock is held until the close below, so a check that waited for it would hang the test.
  const host::Report r = host::check_file(path("lib").c_str());
  close(fd);
  // Being in use is reported but does not count against the library.
  EXPECT_TRUE(r.sound());
  EXPECT_EQ(r.count(Finding::kBusy), 1u);
  EXPECT_EQ(velk_test::read_file(path("lib")), image);
}

TEST_F(CheckFile, PrintsOneLinePerProblemThenASummary) {
  velk_test::write_file(path("good"), base(text_record(dir_line("NEW", 9, 1))));
  // Two faults in one image: XY moves to records 6-7, over ABC in 5-6, and NXTREC 20 claims 19
  // records where the file has 8.
  velk_test::write_file(path("bad"), with_record(with_record(base(), 3, text_record(dir_line("XY", 6, 2))), 1, text_record(header(2, 4, 20, 3))));
  for (const char *name : {"good", "bad"}) {
    FILE *out = tmpfile();
    ASSERT_NE(out, nullptr);
    const int status = host::check_library(path(name).c_str(), out);
    // Besides going back to the start, this is the step that C requires between writing to a
    // stream and reading from it.
    rewind(out);
    std::string text;
    // An int and not a char, so that a byte of 255 is not taken for the end of the file.
    for (int c; (c = fgetc(out)) != EOF;) text += static_cast<char>(c);
    fclose(out);
    // The report names the file as it was given, here with its full path.
    const std::string p = path(name);
    if (std::string(name) == "good") {
      // A leftover is printed and counted in the summary, yet the status stays 0.
      EXPECT_EQ(status, 0);
      EXPECT_EQ(text, p + ": record 4: leftover: unused directory record not blank (an ADD or INI "
                          "interrupted; the next ADD or PAC writes over it)\n" +
                          p + ": sound: 8 text records; 2 of 3 directory lines in use; 2 inserts, 0 deleted; "
                              "1 leftover\n");
    } else {
      // The header's problem comes before that of the directory line, and the summary counts both.
      EXPECT_EQ(status, 1);
      EXPECT_EQ(text, p + ": the file holds 8 records, but records 1 to 19 are in use (NXTREC 20)\n" +
                          p + ": record 3: insert \"XY    \" (records 6-7) overlaps insert \"ABC   \" of record 2 "
                              "(records 5-6)\n" +
                          p + ": NOT SOUND: 2 problems\n");
    }
  }
}

// velk --check: the report on standard output, the status, the file as it
// was; a FIFO answered at once.
TEST_F(CheckFile, VelkCheckReportsAndExitsWithTheVerdict) {
  const std::string good = base(text_record(dir_line("NEW", 9, 1)));
  // Only NXTREC is wrong here, so the summary counts one problem.
  const std::string bad = with_record(base(), 1, text_record(header(2, 4, 20, 3)));
  velk_test::write_file(path("good"), good);
  velk_test::write_file(path("bad"), bad);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  const struct {
    const char *file;
    int exit;
    std::string out;
  } runs[] = {
      {"good", 0,
       "good: record 4: leftover: unused directory record not blank (an ADD or INI interrupted; the next ADD or "
       "PAC writes over it)\ngood: sound: 8 text records; 2 of 3 directory lines in use; 2 inserts, 0 deleted; "
       "1 leftover\n"},
      {"bad", 1,
       "bad: the file holds 8 records, but records 1 to 19 are in use (NXTREC 20)\nbad: NOT SOUND: 1 problem\n"},
      {"fifo", 1, "fifo: not a regular file\nfifo: NOT SOUND: 1 problem\n"},
      {"missing", 1, "missing: cannot open: No such file or directory\nmissing: NOT SOUND: 1 problem\n"},
  };
  for (const auto &run : runs) {
    // The names are relative to the directory velk runs in, so the report shows good: and not a
    // full path.
    const velk_test::Result r = velk_test::run_velk({dir(), {"--check", run.file}});
    EXPECT_EQ(r.exit_code, run.exit) << run.file;
    EXPECT_EQ(r.out, run.out) << run.file;
    // Even a file that cannot be opened is a finding, told on standard output with status 1, so
    // standard error stays empty.
    EXPECT_EQ(r.err, "") << run.file;
  }
  // The leftover record is only reported: a check does not tidy the library.
  EXPECT_EQ(velk_test::read_file(path("good")), good);
  EXPECT_EQ(velk_test::read_file(path("bad")), bad);
}

}  // namespace
