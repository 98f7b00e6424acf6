// cases_test.cpp -- every case file of tests/host/cases run through the
// velk executable and compared with its expected outputs; with
// VELK_REWRITE_EXPECTED=1, the expectations rewritten from what the
// current program gives (see cases.h).
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cases.h"
#include "harness.h"

#ifndef VELK_HOST_CASES
#error "VELK_HOST_CASES must name the folder of the case files"
#endif

namespace velk_host_test {
namespace {

// An unset variable, an empty one and "0" all mean compare. Whatever else it holds means rewrite,
// so VELK_REWRITE_EXPECTED=no rewrites too.
bool rewriting() {
  const char *v = std::getenv("VELK_REWRITE_EXPECTED");
  return v && *v && std::string(v) != "0";
}

// The parameter is the path of one case file, so each file shows up as a test of its own.
class CaseFile : public testing::TestWithParam<std::string> {};

TEST_P(CaseFile, GivesTheExpectedOutputs) {
  // Kept as a changeable copy: when rewriting, the loop below edits it in place and its text goes
  // back to the file at the end.
  Case c = read_case(GetParam());
  Scratch s;
  for (const auto &[name, content] : c.before) s.write(name, content);
  // The runs share one directory and must stay in order: what run 1 leaves there is what run 2
  // starts from.
  for (size_t i = 0; i < c.runs.size(); ++i) {
    CaseRun &run = c.runs[i];
    SCOPED_TRACE(c.path + ", run " + std::to_string(i + 1));
    // The name is qualified because the local variable run hides the function.
    const Result r = velk_host_test::run(s, run.input, run.args);
    const std::string status = status_text(r.exit_code, r.signal);
    if (rewriting()) {
      run.out = r.out;
      run.err = r.err;
      run.status = status;
      for (auto &[name, content] : run.after) {
        // A failed assertion leaves the test here, before the file is opened for writing, so the
        // case keeps its old expectations.
        ASSERT_TRUE(s.exists(name)) << name << " is not there to rewrite its expectation from";
        content = s.read(name);
      }
      // Only a run that already has a "files" section gets a new one; the others stay without.
      if (run.files) run.files = s.files();
      continue;
    }
    EXPECT_EQ(r.out, run.out);
    EXPECT_EQ(r.err, run.err);
    EXPECT_EQ(status, run.status);
    for (const auto &[name, content] : run.after) {
      EXPECT_TRUE(s.exists(name)) << name;
      EXPECT_EQ(s.read(name), content) << name;
    }
    if (run.files) {
      EXPECT_EQ(s.files(), *run.files);
    }
  }
  // Written once, after the last run, so that the file gets the results of all runs together.
  if (rewriting()) {
    std::ofstream out(c.path, std::ios::binary | std::ios::trunc);
    out << case_text(c);
    ASSERT_TRUE(out.good()) << "cannot rewrite " << c.path;
  }
}

// The test's name: the file's, its dashes as underscores.
std::string test_name(const testing::TestParamInfo<std::string> &p) {
  // googletest takes only letters, digits and underscores here and wants each name once: a-b.case
  // and a_b.case would both become a_b and clash.
  std::string name = std::filesystem::path(p.param).stem().string();
  for (char &ch : name) {
    // The cast is needed because isalnum() is undefined for a negative char other than EOF.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseFile, testing::ValuesIn(case_files(VELK_HOST_CASES)), test_name);

// The form itself: what case_text() writes, read_case() reads back the
// same, sections whose text ends without a newline included.
TEST(CaseForm, WrittenCasesReadBackTheSame) {
  Scratch s;
  Case c;
  c.path = s.path("round.case");
  c.comment = "# two runs\n";
  c.before = {{"a.txt", "one\n  two  \n"}, {"raw", "no newline at the end"}};
  CaseRun first;
  // An argument with a blank in it and an empty one: with one argument a line, both must survive
  // the trip.
  first.args = {"-c", "INI 2", ""};
  first.input = "y\n";
  first.out = "out\n\n";
  first.err = "";
  first.status = "1";
  first.after = {{"lib", "x"}};
  first.files = std::vector<std::string>{"a.txt", "lib"};
  CaseRun second;
  // Everything else is left at its default, to show how a run without arguments, output or a list
  // of files comes back.
  second.status = "signal 9";
  c.runs = {first, second};
  s.write("round.case", case_text(c));
  const Case back = read_case(c.path);
  EXPECT_EQ(back.comment, c.comment);
  EXPECT_EQ(back.before, c.before);
  ASSERT_EQ(back.runs.size(), 2u);
  EXPECT_EQ(back.runs[0].args, first.args);
  EXPECT_EQ(back.runs[0].input, first.input);
  EXPECT_EQ(back.runs[0].out, first.out);
  EXPECT_EQ(back.runs[0].err, first.err);
  EXPECT_EQ(back.runs[0].status, first.status);
  EXPECT_EQ(back.runs[0].after, first.after);
  EXPECT_EQ(back.runs[0].files, first.files);
  EXPECT_EQ(back.runs[1].status, "signal 9");
  EXPECT_EQ(back.runs[1].args, std::vector<std::string>{});
  // Comparing the whole text also covers what is not compared field by field above, such as the
  // second run's output.
  EXPECT_EQ(case_text(back), case_text(c));
}

TEST(CaseForm, MalformedCasesAreRefusedByName) {
  Scratch s;
  const std::pair<const char *, const char *> bad[] = {
      {"no run", "# nothing\n=== file a\nx\n"},
      {"unknown section", "=== run\n=== stdot\n"},
      {"file without a name", "=== file\nx\n=== run\n"},
      {"named stdout", "=== run\n=== stdout x\n"},
      {"stdout before a run", "=== stdout\nx\n=== run\n"},
      {"file after a run", "=== run\n=== file a\nx\n"},
  };
  for (const auto &[what, text] : bad) {
    s.write("bad.case", text);
    EXPECT_THROW(read_case(s.path("bad.case")), std::runtime_error) << what;
  }
  // The writing side refuses too: this output, put in a case file, would start a new section when
  // read back.
  Case c;
  c.path = "x.case";
  c.runs = {CaseRun{}};
  c.runs[0].out = "=== stdout\n";
  EXPECT_THROW(case_text(c), std::runtime_error) << "content that would read as a section line";
}

}  // namespace
}  // namespace velk_host_test
