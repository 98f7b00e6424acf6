// write_fault_test.cpp -- a full disk or a failed write in the middle of a
// command: velk ends with the unit service's report and exit 2, and the
// library passes the check and holds what it held before (or, where the
// command had made its change before the failure, what it holds after).
//
// The disk fills through a file-size limit (RLIMIT_FSIZE) set at every
// few bytes across the writes of each command; a read-only library file
// is opened as an unprivileged user, since root may write any file.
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
using velk_test::read_file;
using velk_test::write_file;

// What a library holds, as far as a user can tell: its inserts in
// directory order with their texts, and the header.
struct View {
  std::vector<std::pair<std::string, std::string>> inserts;
  int64_t nlines = 0, ndirsz = 0, nxtrec = 0;
  bool operator==(const View &) const = default;
};

View view_of(const std::string &path) {
  const host::Report r = host::check_file(path.c_str());
  const std::string bytes = read_file(path);
  View v{{}, r.nlines, r.ndirsz, r.nxtrec};
  for (const host::Entry &e : r.live) {
    v.inserts.emplace_back(e.name, bytes.substr(static_cast<size_t>(e.start - 1) * 81, static_cast<size_t>(e.count) * 81));
  }
  return v;
}

std::string lines(int n, const std::string &tag) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += tag + " LINE " + std::to_string(i) + " OF " + std::to_string(n) + "\n";
  return s + "END\n";
}

// Whether err is the unit service's one-line report on a library unit:
// "velk: lib: " (or its sibling's name) then begins, and the line ends, as
// given.
bool unit_report(const std::string &err, const std::string &begins, const std::string &ends) {
  std::string rest;
  for (const std::string file : {"velk: lib: ", "velk: lib (the packed copy): "}) {
    if (err.rfind(file, 0) == 0) rest = err.substr(file.size());
  }
  if (rest.empty() || err.find('\n') != err.size() - 1) return false;
  return rest.rfind(begins, 0) == 0 && err.ends_with(ends + "\n");
}

class WriteFaults : public velk_test::ScratchDirTest {
 protected:
  HostResult velk(const std::vector<std::string> &args, const std::string &input = "", long limit = -1,
                  bool unprivileged = false) {
    return velk_test::run_velk({dir(), args, input, limit, unprivileged});
  }

  // "lib": a directory of 6, KEEP of 4 lines and GONE deleted.
  std::string make_library() {
    write_file(path("keep.txt"), lines(3, "KEEP"));
    write_file(path("gone.txt"), lines(2, "GONE"));
    write_file(path("new.txt"), lines(60, "NEW"));
    const HostResult r = velk({"lib", "-c", "INI 6", "-c", "Y", "-c", "ADD KEEP keep.txt", "-c",
                               "ADD GONE gone.txt", "-c", "DEL GONE"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return read_file(path("lib"));
  }
};

struct Step {
  const char *what;
  std::vector<std::string> commands;  // each after -c
};

TEST_F(WriteFaults, AFileSizeLimitAtAnyPointEndsWithTheReportAndKeepsTheLibrary) {
  const std::string base = make_library();
  const View before = view_of(path("lib"));
  const Step steps[] = {
      {"ADD", {"ADD NEW new.txt"}},
      {"REP", {"REP KEEP new.txt"}},
      {"INI growing the file", {"INI 90", "Y"}},
      {"PAC onto a new sibling", {"PAC 40"}},
  };
  for (const Step &step : steps) {
    std::vector<std::string> args{"lib"};
    for (const std::string &c : step.commands) args.insert(args.end(), {"-c", c});

    // The command without a limit gives the library as it is after it.
    write_file(path("lib"), base);
    unlink(path("lib.bak").c_str());
    HostResult full = velk(args);
    ASSERT_EQ(full.exit_code, 0) << step.what << full.out << full.err;
    const View after = view_of(path("lib"));
    const long largest = static_cast<long>(std::max(base.size(), read_file(path("lib")).size()));

    int failures = 0;
    for (long limit = 400; limit <= largest + 81; limit += 37) {
      SCOPED_TRACE(std::string(step.what) + ", file size limit " + std::to_string(limit));
      write_file(path("lib"), base);
      unlink(path("lib.bak").c_str());
      const HostResult r = velk(args, "", limit);
      const host::Report check = host::check_file(path("lib").c_str());
      EXPECT_TRUE(check.sound()) << r.err;
      const View now = view_of(path("lib"));
      if (r.exit_code == 0) {
        EXPECT_EQ(now, after);
        continue;
      }
      ++failures;
      EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
      EXPECT_TRUE(unit_report(r.err, "write of record ", " failed: File too large")) << r.err;
      EXPECT_TRUE(now == before || now == after);
      // The library goes on working once there is room again.
      const HostResult next = velk({"lib", "-c", "ADD LATER keep.txt", "-c", "GET LATER got.txt"});
      EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
      EXPECT_TRUE(host::check_file(path("lib").c_str()).sound());
    }
    EXPECT_GT(failures, 0) << step.what << ": no limit made a write fail";
  }
}

TEST_F(WriteFaults, AWriteCutShortByAKilledProcessLeavesALibraryThatOpens) {
  // A write past the end of the file killed part-way leaves part of a
  // record after the last whole one.
  const std::string base = make_library();
  const std::string cut = base + std::string("NEW LINE 1 OF 60").append(64, ' ') + "\nNEW LI";
  write_file(path("lib"), cut);
  const host::Report r = host::check_file(path("lib").c_str());
  EXPECT_TRUE(r.sound());
  EXPECT_EQ(r.count(host::Finding::kPartial), 1u);

  const HostResult dir = velk({"lib", "-c", "DIR", "-c", "GET KEEP got.txt"});
  EXPECT_EQ(dir.exit_code, 0) << dir.out << dir.err;
  EXPECT_EQ(read_file(path("lib")), cut) << "reading changed the file";

  const HostResult add = velk({"lib", "-c", "ADD NEW new.txt", "-c", "GET NEW new.got"});
  EXPECT_EQ(add.exit_code, 0) << add.out << add.err;
  const host::Report after = host::check_file(path("lib").c_str());
  EXPECT_TRUE(after.sound());
  EXPECT_EQ(after.count(host::Finding::kPartial), 0u);
  EXPECT_EQ(read_file(path("lib")).size() % 81, 0u);
  EXPECT_EQ(read_file(path("new.got")).size(), 61u * 81);
}

TEST_F(WriteFaults, AReadOnlyLibraryIsReadAndRefusesEveryChange) {
  const std::string base = make_library();
  ASSERT_EQ(chmod(path("lib").c_str(), 0444), 0);
  // Run as nobody (when root), in a directory nobody may write: the sibling
  // of a pack cannot be made there either.
  ASSERT_EQ(chmod(dir().c_str(), 0755), 0);

  const HostResult reads = velk({"lib", "-c", "DIR", "-c", "CHE KEEP", "-c", "GET KEEP", "-c", "NUM"}, "", -1, true);
  EXPECT_EQ(reads.exit_code, 0) << reads.out << reads.err;
  EXPECT_NE(reads.out.find("KEEP LINE 3 OF 3"), std::string::npos) << reads.out;

  const struct {
    std::vector<std::string> commands;
    const char *begins, *ends;  // the report
  } changes[] = {
      {{"ADD NEW new.txt"}, "write of record ", " failed: the file is read-only"},
      {{"REP KEEP new.txt"}, "write of record ", " failed: the file is read-only"},
      {{"DEL KEEP"}, "write of record ", " failed: the file is read-only"},
      {{"INI 3", "Y"}, "write of record ", " failed: the file is read-only"},
  };
  for (const auto &c : changes) {
    std::vector<std::string> args{"lib"};
    for (const std::string &command : c.commands) args.insert(args.end(), {"-c", command});
    const HostResult r = velk(args, "", -1, true);
    const std::string &command = c.commands[0];
    EXPECT_EQ(r.exit_code, 2) << command << "\n" << r.out << r.err;
    EXPECT_TRUE(unit_report(r.err, c.begins, c.ends)) << command << ": " << r.err;
    EXPECT_EQ(read_file(path("lib")), base) << command;
  }
  // A pack would give the library's name to the packed file: the host
  // refuses it for a library the user may not change, even where the
  // directory would let the sibling be made and the names be exchanged.
  for (mode_t mode : {0755, 0777}) {
    ASSERT_EQ(chmod(dir().c_str(), mode), 0);
    const HostResult pac = velk({"lib", "-c", "PAC 4"}, "", -1, true);
    EXPECT_EQ(pac.exit_code, 1) << pac.out << pac.err;
    EXPECT_NE(pac.err.find("CANNOT BE CHANGED, SO IT IS NOT PACKED"), std::string::npos) << pac.err;
    EXPECT_EQ(read_file(path("lib")), base);
    EXPECT_NE(access(path("lib.bak").c_str(), F_OK), 0) << "a sibling was made";
  }
  EXPECT_TRUE(host::check_file(path("lib").c_str()).sound());
}

}  // namespace
