// direct_test.cpp -- direct-access units: the two file forms, files that
// are refused, records past the end, coalesced writes, reconnecting, names,
// and the lock between processes.
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "os_layer.h"
#include "platform/platform.h"
#include "velk_state.h"

namespace {

using namespace velk_test;

// Direct-access units are driven here through platform calls and the public velk_unit_ functions,
// mostly on unit 19, whose file is fort.19 unless a name is given. VelkTest closes units and takes
// back names around each test, so a test starts with unit 19 unconnected in an empty directory.
// Writes may be held back, so the tests hand them over with a flush, sync or close before they
// compare the file's bytes.
class PlatformDirect : public VelkTest {
 protected:
  // Record rec of a direct unit as a string; "<error>" when it cannot be read.
  static std::string get(int32_t unit, int64_t rec) {
    const char *r = nullptr;
    // A nonzero status is the only sign of failure. On success r points at the record's 80
    // columns, which are copied by length, without counting on a terminating null.
    if (platform::read_record(unit, rec, &r) != 0) return "<error>";
    return std::string(r, 80);
  }
  // The text is cut or blank-filled to 80 columns first, so a short text can't make write_record
  // read past its end.
  static void put(int32_t unit, int64_t rec, const std::string &text) {
    platform::write_record(unit, rec, record(text).c_str());
  }
};

const std::string kBlankRecord(80, ' ');

// Writing record 4 after record 1 makes the file four records long: 2 and 3 come into being as
// blanks, and the file ends up 4 * 81 = 324 bytes.
TEST_F(PlatformDirect, ANewFileIsWrittenAsTextRecordsWithBlanksInTheGaps) {
  platform::open_direct_or_end(19);
  ASSERT_TRUE(file_exists("fort.19"));
  EXPECT_EQ(read_file("fort.19"), "");
  EXPECT_EQ(get(19, 1), "<error>");  // an empty file has no record 1

  put(19, 1, "FIRST");
  put(19, 4, "FOURTH");
  EXPECT_EQ(get(19, 4), record("FOURTH"));  // seen before it is handed over
  EXPECT_EQ(get(19, 2), kBlankRecord);
  EXPECT_EQ(get(19, 5), "<error>");  // past the end: an error, not blanks
  EXPECT_EQ(get(19, 0), "<error>");
  EXPECT_EQ(get(19, -1), "<error>");
  platform::flush_all();
  EXPECT_EQ(read_file("fort.19"), text_records({"FIRST", "", "", "FOURTH"}));
}

// Two raw records make 160 bytes, which is no multiple of 81. The form found at connect also
// governs what is added: after record 4 is written the file has 4 * 80 = 320 bytes, with record 3
// blank and no newlines.
TEST_F(PlatformDirect, AnExistingRawFileStaysRaw) {
  const std::string raw = record("ONE") + record("TWO");
  write_file("fort.19", raw);
  platform::open_direct_or_end(19);
  EXPECT_EQ(get(19, 1), record("ONE"));
  EXPECT_EQ(get(19, 2), record("TWO"));
  EXPECT_EQ(get(19, 3), "<error>");

  put(19, 1, "UNO");
  put(19, 4, "FOUR");
  platform::flush_all();
  EXPECT_EQ(read_file("fort.19"), record("UNO") + record("TWO") + kBlankRecord + record("FOUR"));
}

TEST_F(PlatformDirect, AnExistingTextFileIsReadInPlace) {
  write_file("fort.19", text_records({"HEADER", "LINE 2"}));
  platform::open_direct_or_end(19);
  EXPECT_EQ(get(19, 2), record("LINE 2"));
  put(19, 2, "CHANGED");
  platform::flush_all();
  EXPECT_EQ(read_file("fort.19"), text_records({"HEADER", "CHANGED"}));
}

TEST_F(PlatformDirect, ASizeThatIsAMultipleOfBothFormsIsRawWithoutNewlines) {
  // 6480 bytes: 81 raw records or 80 text records; no newline after
  // column 80, so raw.
  std::string raw;
  // Offset 80, where a text file would have its first newline, holds the R of "R2".
  for (int i = 1; i <= 81; ++i) raw += record("R" + std::to_string(i));
  write_file("fort.19", raw);
  platform::open_direct_or_end(19);
  // Read as text, the file would have only 80 records, so reading record 81 tells the two forms
  // apart.
  EXPECT_EQ(get(19, 81), record("R81"));
  EXPECT_EQ(get(19, 82), "<error>");
}

TEST_F(PlatformDirect, AFileOfNeitherFormIsRefusedAndLeftAsItWas) {
  const std::string good = text_records({"A", "B"});
  const std::string cases[] = {
      "x",                        // far too short
      std::string(79, ' '),       // one short of a raw record
      std::string(100, 'z'),
  };
  // A refusal must leave no trace: the unit stays unconnected and the file keeps its bytes.
  for (const std::string &contents : cases) {
    write_file("lib", contents);
    EXPECT_EQ(velk_unit_open_direct(21, "lib"), VELK_UNIT_EFORM) << contents.size() << " bytes";
    EXPECT_EQ(velk_unit_connected(21, nullptr, 0), VELK_UNIT_NONE);
    EXPECT_EQ(read_file("lib"), contents);
  }
}

// What a power cut leaves of a file whose size reached the disk before its
// data: NUL bytes alone, no whole number of records.  It connects as
// holding no record, so that the header read tells the host to make a
// library, and no write ever lands in it; a NUL-free file of that size
// is still refused.
TEST_F(PlatformDirect, AFileOfNulBytesAloneHoldsNoRecordAndIsNeverWritten) {
  for (size_t size : {size_t{1}, size_t{100}, size_t{1000}}) {
    const std::string zeros(size, '\0');
    write_file("fort.19", zeros);
    platform::open_direct_or_end(19);
    const char *r = nullptr;
    EXPECT_NE(platform::read_record(19, 1, &r), 0) << size << " bytes";
    EXPECT_EXIT(platform::write_record(19, 1, record("H").c_str()), ::testing::ExitedWithCode(2),
                "^velk: fort\\.19: write of record 1 failed: the file holds NUL bytes alone, no library");
    EXPECT_EQ(read_file("fort.19"), zeros);
    ASSERT_EQ(velk_unit_close(19), VELK_UNIT_OK);
  }
  std::string almost(1000, '\0');
  almost[999] = 'x';
  write_file("lib", almost);
  EXPECT_EQ(velk_unit_open_direct(21, "lib"), VELK_UNIT_EFORM);
}

// The first case has 161 bytes: record 1 with its newline, then all 80 columns of record 2 but no
// newline, so only one record counts. The second has 162 + 5 bytes, and two count.
TEST_F(PlatformDirect, PartOfARecordAfterTheLastWholeTextRecordIsNoPartOfTheLibrary) {
  // What a write past the end leaves when the process is killed in it.
  const std::string good = text_records({"A", "B"});
  const struct {
    std::string contents;
    std::vector<std::string> whole;
  } cases[] = {
      {good.substr(0, 161), {"A"}},  // record 2 without its newline
      {good + "extra", {"A", "B"}},  // bytes after the last record
  };
  for (const auto &c : cases) {
    write_file("fort.19", c.contents);
    platform::open_direct_or_end(19);
    const int64_t next = static_cast<int64_t>(c.whole.size()) + 1;
    EXPECT_EQ(get(19, next - 1), record(c.whole.back())) << c.contents.size() << " bytes";
    const char *r = nullptr;
    EXPECT_NE(platform::read_record(19, next, &r), 0) << "the cut record is not a record";
    // The new record goes where the fragment starts and must replace it wholly. In the second case
    // "extra" begins at offset 162 and the file ends at 243 bytes.
    platform::write_record(19, next, record("C").c_str());
    platform::flush_all();
    std::vector<std::string> after = c.whole;
    after.push_back("C");
    EXPECT_EQ(read_file("fort.19"), text_records(after)) << c.contents.size() << " bytes";
    // Without the close, the next case's open would keep this connection and its record count
    // instead of examining the new contents.
    ASSERT_EQ(velk_unit_close(19), VELK_UNIT_OK);
  }
}

TEST_F(PlatformDirect, ARefusedFileEndsARoutineWithOneLineAndStatus2) {
  write_file("fort.19", std::string(100, 'z'));
  EXPECT_EXIT(platform::open_direct_or_end(19), ::testing::ExitedWithCode(2),
              "^velk: fort\\.19: connect failed: the file is not a library of 80-column records\n$");
  EXPECT_EQ(read_file("fort.19"), std::string(100, 'z'));
}

TEST_F(PlatformDirect, ATextRecordWithoutItsNewlineIsRefusedWhenRead) {
  std::string file = text_records({"ONE", "TWO", "THREE"});
  file[81 + 80] = 'X';  // record 2's terminator
  write_file("fort.19", file);
  platform::open_direct_or_end(19);  // connecting does not look at record 2
  EXPECT_EQ(get(19, 1), record("ONE"));
  EXPECT_EQ(get(19, 3), record("THREE"));
  EXPECT_EQ(get(19, 2), "<error>");
  EXPECT_EXIT(platform::read_record_or_end(19, 2), ::testing::ExitedWithCode(2),
              "^velk: fort\\.19: read of record 2 failed: [^\n]+\n$");
  EXPECT_EXIT(platform::read_record_or_end(19, 4), ::testing::ExitedWithCode(2),
              "^velk: fort\\.19: read of record 4 failed: no such record\n$");
  EXPECT_EQ(read_file("fort.19"), file);
}

TEST_F(PlatformDirect, WritesAgreeWithAModelOfTheFile) {
  // Writes and reads in a fixed pseudo-random order, with hand-overs in
  // between, checked against a plain vector of records.
  platform::open_direct_or_end(19);
  std::vector<std::string> model;
  // The standard fixes the sequence mt19937 gives for a seed, so a failing step number can be
  // reached again.
  std::mt19937 rng(20240611);
  for (int step = 0; step < 3000; ++step) {
    const int64_t rec = 1 + static_cast<int64_t>(rng() % 60);
    // Half of the steps write and a quarter read. The rest hand over one time in eight, about once
    // in 32 steps, so that reads often meet writes that are still pending.
    switch (rng() % 4) {
      case 0:
      case 1: {
        const std::string text = record("S" + std::to_string(step) + " R" + std::to_string(rec));
        put(19, rec, text);
        // A write past the end fills the gap with blanks: with 3 records, writing record 10 makes
        // 4 to 9 blank. A write inside the file must not shorten it.
        if (model.size() < static_cast<size_t>(rec)) model.resize(static_cast<size_t>(rec), kBlankRecord);
        model[static_cast<size_t>(rec - 1)] = text;
        break;
      }
      case 2:
        // A record beyond the model's end must be an error in the unit too, even if a later write
        // will create it.
        ASSERT_EQ(get(19, rec), static_cast<size_t>(rec) <= model.size() ? model[static_cast<size_t>(rec - 1)]
                                                                           : "<error>")
            << "step " << step << ", record " << rec;
        break;
      case 3:
        if (rng() % 8 == 0) platform::flush_all();
        break;
    }
  }
  platform::flush_all();
  std::string expected;
  for (const std::string &r : model) expected += r + "\n";
  EXPECT_EQ(read_file("fort.19"), expected);
}

TEST_F(PlatformDirect, ALongRunOfWritesReachesTheFileWhole) {
  // More records than one gathered run holds.
  platform::open_direct_or_end(19);
  const int n = 30000;
  for (int i = 1; i <= n; ++i) put(19, i, std::to_string(i));
  // Both ends are read before the flush, so they must be right whether a record has already
  // reached the file or is still held.
  EXPECT_EQ(get(19, 1), record("1"));
  EXPECT_EQ(get(19, n), record(std::to_string(n)));
  platform::flush_all();
  const std::string file = read_file("fort.19");
  ASSERT_EQ(file.size(), static_cast<size_t>(n) * 81);
  // The samples are the first and last records and the neighbours around 12945 and its double,
  // 25890. nth_record goes by offset, so a record lost or doubled at a seam shifts the ones after
  // it and shows up here.
  for (int i : {1, 12945, 12946, 12947, 25890, 25891, n}) {
    EXPECT_EQ(nth_record(file, static_cast<size_t>(i)), record(std::to_string(i))) << i;
  }
}

TEST_F(PlatformDirect, CopiedRecordsAreTheRecordsCopiedOneByOne) {
  // Sources: unit 19 a text file, unit 21 the same records raw, both more
  // than two write runs long.  Each case copies onto its own unit, after
  // the writes it makes first, and is checked against a model of copying
  // the records one at a time.
  const int64_t n = 30000;
  std::vector<std::string> texts;
  std::string raw;
  for (int64_t i = 1; i <= n; ++i) {
    texts.push_back("S" + std::to_string(i));
    raw += record(texts.back());
  }
  write_file("fort.19", text_records(texts));
  write_file("fort.21", raw);
  platform::open_direct_or_end(19);
  platform::open_direct_or_end(21);
  struct Case {
    const char *what;
    int32_t src, dst;
    int64_t before;  // records 1..before written to dst first, still in its run
    int64_t from, to, count;
  };
  const Case cases[] = {
      {"into a new file, past a gap, across runs", 19, 30, 0, 1, 5, n},
      {"after the records of the run", 19, 31, 3, 100, 4, 20000},
      {"over records inside the run, then past it", 19, 32, 10, 50, 3, 20},
      {"from a raw file", 21, 33, 0, 1, 1, n},
      {"one record", 21, 34, 2, n, 7, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    platform::open_direct_or_end(c.dst);
    std::vector<std::string> model;
    for (int64_t r = 1; r <= c.before; ++r) {
      put(c.dst, r, "D" + std::to_string(r));
      model.push_back(record("D" + std::to_string(r)));
    }
    platform::copy_records(c.src, c.from, c.dst, c.to, c.count);
    if (model.size() < static_cast<size_t>(c.to + c.count - 1)) {
      model.resize(static_cast<size_t>(c.to + c.count - 1), kBlankRecord);
    }
    for (int64_t i = 0; i < c.count; ++i) model[static_cast<size_t>(c.to - 1 + i)] = record(texts[static_cast<size_t>(c.from - 1 + i)]);
    EXPECT_EQ(get(c.dst, c.to + c.count - 1), model.back());
    platform::flush_all();
    std::string expected;
    for (const std::string &r : model) expected += r + "\n";
    EXPECT_EQ(read_file("fort." + std::to_string(c.dst)), expected);
  }
  // Records of the source still in its own run come from there.
  put(19, n + 1, "PENDING");
  platform::open_direct_or_end(35);
  platform::copy_records(19, n - 1, 35, 1, 3);
  platform::flush_all();
  EXPECT_EQ(read_file("fort.35"), text_records({texts[n - 2], texts[n - 1], "PENDING"}));
}

TEST_F(PlatformDirect, ACopyIntoARawFileTakesTheTextRecordsWithoutTheirNewlines) {
  // More than two write runs, after two raw records the file holds.
  const int64_t n = 30000;
  std::vector<std::string> texts;
  std::string raw = record("R1") + record("R2");
  for (int64_t i = 1; i <= n; ++i) {
    texts.push_back("S" + std::to_string(i));
    raw += record(texts.back());
  }
  write_file("fort.19", text_records(texts));
  write_file("fort.21", record("R1") + record("R2"));
  platform::open_direct_or_end(19);
  platform::open_direct_or_end(21);
  platform::copy_records(19, 1, 21, 3, n);
  platform::flush_all();
  EXPECT_EQ(read_file("fort.21"), raw);
}

TEST_F(PlatformDirect, ACopyEndsAtAnUnreadableRecordWithItsReport) {
  std::vector<std::string> texts;
  for (int i = 1; i <= 20000; ++i) texts.push_back("S" + std::to_string(i));
  std::string file = text_records(texts);
  file[static_cast<size_t>(15000) * 81 - 1] = 'X';  // record 15000's terminator
  write_file("fort.19", file);
  platform::open_direct_or_end(19);
  platform::open_direct_or_end(20);
  EXPECT_EXIT(platform::copy_records(19, 1, 20, 1, 20000), ::testing::ExitedWithCode(2),
              "^velk: fort\\.19: read of record 15000 failed: [^\n]+\n$");
  EXPECT_EXIT(platform::copy_records(19, 19999, 20, 1, 5), ::testing::ExitedWithCode(2),
              "^velk: fort\\.19: read of record 20001 failed: no such record\n$");
  // A read that the system fails ends the copy with nothing handed over.
  platform::open_direct_or_end(22);
  EXPECT_EXIT(
      {
        os::fail_at(0, EIO, {os::Call::kPread});
        platform::copy_records(19, 1, 22, 1, 100);
      },
      ::testing::ExitedWithCode(2), "^velk: fort\\.19: read of record 1 failed: Input/output error\n$");
  EXPECT_EQ(read_file("fort.22"), "");
}

// Opening a connected unit again must neither drop the pending record nor start a new file.
TEST_F(PlatformDirect, ReconnectingWithoutANameKeepsTheConnectionAndItsWrites) {
  platform::open_direct_or_end(19);
  put(19, 1, "KEPT");
  platform::open_direct_or_end(19);
  EXPECT_EQ(velk_unit_open_direct(19, nullptr), VELK_UNIT_OK);
  EXPECT_EQ(velk_unit_open_direct(19, "fort.19"), VELK_UNIT_OK);  // the same file by name
  EXPECT_EQ(get(19, 1), record("KEPT"));
  // Even when the file has been renamed in the meantime.
  ASSERT_EQ(std::rename("fort.19", "moved"), 0);
  // With no name given, the unit must not look up fort.19 again, as that would create an empty
  // file beside the renamed one. The next write follows the open file to its new name.
  EXPECT_EQ(velk_unit_open_direct(19, nullptr), VELK_UNIT_OK);
  EXPECT_FALSE(file_exists("fort.19"));
  put(19, 2, "AFTER");
  platform::flush_all();
  EXPECT_EQ(read_file("moved"), text_records({"KEPT", "AFTER"}));
}

// The refusal comes before any file is made, and the unit keeps the connection it had.
TEST_F(PlatformDirect, ConnectingAConnectedUnitToAnotherFileIsRefused) {
  platform::open_direct_or_end(19);
  EXPECT_EQ(velk_unit_open_direct(19, "other"), VELK_UNIT_ECONN);
  EXPECT_FALSE(file_exists("other"));
  char name[64] = "";
  EXPECT_EQ(velk_unit_connected(19, name, sizeof name), VELK_UNIT_DIRECT);
  EXPECT_STREQ(name, "fort.19");
}

TEST_F(PlatformDirect, AnAssignedNameReplacesTheDefaultUntilTakenBack) {
  ASSERT_EQ(velk_unit_assign(19, "lib.dat"), VELK_UNIT_OK);
  platform::open_direct_or_end(19);
  EXPECT_TRUE(file_exists("lib.dat"));
  EXPECT_FALSE(file_exists("fort.19"));
  char name[64] = "";
  EXPECT_EQ(velk_unit_connected(19, name, sizeof name), VELK_UNIT_DIRECT);
  EXPECT_STREQ(name, "lib.dat");
  // The name is cut to fit the caller's buffer.
  char small[4] = "???";
  // Four bytes hold three characters and the terminating null, so "lib.dat" comes back as "lib".
  velk_unit_connected(19, small, sizeof small);
  EXPECT_STREQ(small, "lib");

  // A new name does not change the connection the unit has now.
  ASSERT_EQ(velk_unit_assign(19, "later.dat"), VELK_UNIT_OK);
  platform::open_direct_or_end(19);
  EXPECT_EQ(velk_unit_connected(19, name, sizeof name), VELK_UNIT_DIRECT);
  EXPECT_STREQ(name, "lib.dat");
  EXPECT_FALSE(file_exists("later.dat"));

  // An assigned name counts only when an unconnected unit is opened, so the unit is closed first.
  // Taking back the name with a null pointer then brings back fort.19; an empty name is an error,
  // not another way to take it back.
  ASSERT_EQ(velk_unit_close(19), VELK_UNIT_OK);
  ASSERT_EQ(velk_unit_assign(19, nullptr), VELK_UNIT_OK);
  platform::open_direct_or_end(19);
  EXPECT_TRUE(file_exists("fort.19"));
  EXPECT_EQ(velk_unit_assign(19, ""), VELK_UNIT_EINVAL);
}

TEST_F(PlatformDirect, AUnitIsTheLow32BitsOfItsWord) {
  // The upper half holds 7 and the lower half 19. The close below uses a different upper half and
  // must still reach the same unit.
  const int64_t word = (int64_t{7} << 32) | 19;
  ASSERT_EQ(velk_unit_open_direct(word, nullptr), VELK_UNIT_OK);
  EXPECT_TRUE(file_exists("fort.19"));
  EXPECT_EQ(velk_unit_connected(19, nullptr, 0), VELK_UNIT_DIRECT);
  EXPECT_EQ(velk_unit_close(int64_t{1} << 33 | 19), VELK_UNIT_OK);
  EXPECT_EQ(velk_unit_connected(19, nullptr, 0), VELK_UNIT_NONE);
  EXPECT_EQ(velk_unit_close(19), VELK_UNIT_ENOTCONN);
}

TEST_F(PlatformDirect, AnotherProcessCannotConnectALockedFile) {
  write_file("fort.19", text_records({"HELD"}));
  ASSERT_EQ(velk_unit_open_direct(19, nullptr), VELK_UNIT_OK);
  // The child inherits unit 19's connection through the fork, so it tries a fresh connection on
  // unit 31. Its status travels as the exit code, of which only the low eight bits arrive.
  auto try_connect = [] { ::_exit(velk_unit_open_direct(31, "fort.19")); };
  EXPECT_EQ(run_in_child(try_connect).exit_code(), VELK_UNIT_EBUSY);
  EXPECT_EQ(read_file("fort.19"), text_records({"HELD"}));
  // Closing releases the lock.
  ASSERT_EQ(velk_unit_close(19), VELK_UNIT_OK);
  EXPECT_EQ(run_in_child(try_connect).exit_code(), VELK_UNIT_OK);
}

TEST_F(PlatformDirect, ALockedFileEndsARoutineThatConnectsIt) {
  write_file("fort.19", text_records({"HELD"}));
  ASSERT_EQ(velk_unit_open_direct(31, "fort.19"), VELK_UNIT_OK);
  const int64_t index = 1;
  EXPECT_EXIT(VELK_DEFFLE(&index, &index, &index), ::testing::ExitedWithCode(2),
              "^velk: fort\\.19: connect failed: the file is in use by another process\n$");
  EXPECT_EQ(read_file("fort.19"), text_records({"HELD"}));
}

TEST_F(PlatformDirect, ClosedUnitsDoNotUseUpTheUnitTable) {
  // In a child: the table it fills is its own.
  ChildResult r = run_in_child([] {
    // These numbers lie above kHighestTestUnit, where reset_velk doesn't look. Each unit is closed
    // before the next is opened, so 300 connections in turn must not run out of slots; exit code 1
    // tells a failed open from a failed close, 2.
    for (int64_t unit = 1000; unit < 1300; ++unit) {
      if (velk_unit_open_write(unit, "scratch", 0) != VELK_UNIT_OK) ::_exit(1);
      if (velk_unit_close(unit) != VELK_UNIT_OK) ::_exit(2);
    }
    ::_exit(0);
  });
  EXPECT_EQ(r.exit_code(), 0);
}

// Flush, sync and close must each put the pending record into the file by themselves, so a new
// record is written before each call. Once closed, the unit has nothing to flush and reports that
// it isn't connected.
TEST_F(PlatformDirect, HandOverAndCloseWriteTheFile) {
  platform::open_direct_or_end(19);
  put(19, 1, "ONE");
  EXPECT_EQ(velk_unit_flush(19), VELK_UNIT_OK);
  EXPECT_EQ(read_file("fort.19"), text_records({"ONE"}));
  put(19, 2, "TWO");
  EXPECT_EQ(velk_unit_sync(19), VELK_UNIT_OK);
  EXPECT_EQ(read_file("fort.19"), text_records({"ONE", "TWO"}));
  put(19, 3, "THREE");
  EXPECT_EQ(velk_unit_close(19), VELK_UNIT_OK);
  EXPECT_EQ(read_file("fort.19"), text_records({"ONE", "TWO", "THREE"}));
  EXPECT_EQ(velk_unit_flush(19), VELK_UNIT_ENOTCONN);
}

}  // namespace
