// support_test.cpp -- the shared test helpers do what the other test
// folders count on: a fresh directory per test, exact character words, and
// a child whose output and exit status arrive whole.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "strict_json.h"
#include "test_support.h"

namespace {

using namespace velk_test;

// The three fixtures add nothing to ScratchDirTest. They give each group its own suite name and
// run its tests in a fresh directory.
class SupportWords : public ScratchDirTest {};
class SupportRecords : public ScratchDirTest {};
class SupportChild : public ScratchDirTest {};

std::string cwd() { return std::filesystem::current_path().string(); }

// The fixture under test is run as a plain object inside a TEST without a fixture, since a TEST_F
// body ends before its own TearDown starts.
TEST(SupportScratchDir, RunsInAFreshDirectoryAndRestoresTheOldOne) {
  // Driven by hand so that the state after TearDown can be inspected.
  struct Probe : ScratchDirTest {
    // TestBody is pure virtual in ::testing::Test, so Probe can't be created without it. The using
    // lines make the protected members callable from here.
    void TestBody() override {}
    using ScratchDirTest::dir;
    using ScratchDirTest::SetUp;
    using ScratchDirTest::TearDown;
  };
  const std::string before = cwd();
  Probe first, second;
  first.SetUp();
  const std::string dir = first.dir();
  // Compared as directories, not as strings: current_path may give a resolved path where $TMPDIR
  // goes through a symbolic link.
  EXPECT_TRUE(std::filesystem::equivalent(cwd(), dir));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  // The relative name lands in the scratch directory, so TearDown has to remove a directory that
  // isn't empty.
  write_file("left-behind", "x");
  first.TearDown();
  EXPECT_EQ(cwd(), before);
  EXPECT_FALSE(std::filesystem::exists(dir));

  second.SetUp();
  EXPECT_NE(second.dir(), dir);
  EXPECT_FALSE(file_exists("left-behind"));
  second.TearDown();
  EXPECT_EQ(cwd(), before);
}

TEST_F(SupportWords, CharacterWordsHaveTheExactForm) {
  const int64_t a = char_word('A');
  unsigned char bytes[8];
  std::memcpy(bytes, &a, 8);
  EXPECT_EQ(bytes[0], 'A');
  for (int i = 1; i < 8; ++i) EXPECT_EQ(bytes[i], ' ') << "byte " << i;
  EXPECT_EQ(kBlank, 0x2020202020202020LL);

  std::vector<int64_t> v = words("AB", 6);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(text_of(v), "AB    ");
  EXPECT_TRUE(malformed_words(v.data(), v.size()).empty());
  // The other seven bytes are then zero, not blanks; the position reported counts from 0.
  v[3] = 'A';  // the code alone, without the blanks
  EXPECT_EQ(malformed_words(v.data(), v.size()), std::vector<size_t>{3});
}

TEST_F(SupportRecords, RecordsAreEightyColumns) {
  EXPECT_EQ(record("ABC"), "ABC" + std::string(77, ' '));
  EXPECT_EQ(record(std::string(90, 'x')), std::string(80, 'x'));
  const std::string file = text_records({"one", "two"});
  ASSERT_EQ(file.size(), 162u);
  EXPECT_EQ(nth_record(file, 2), record("two"));
  // Record 3 would start at offset 162, the end of the file.
  EXPECT_EQ(nth_record(file, 3), "");
}

TEST_F(SupportChild, CapturesExitCodeAndBothStreamsSeparately) {
  // The child ends itself with _exit(7); had the body returned, run_in_child would end it with
  // status 0.
  ChildResult r = run_in_child([] {
    (void)!::write(1, "out", 3);
    (void)!::write(2, "err", 3);
    ::_exit(7);
  });
  EXPECT_EQ(r.exit_code(), 7);
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");
}

// The child reads to end of input before it writes, so it hangs unless the parent closes its end
// once all is fed. It then fills output before error, and the parent has to drain both as they
// come.
TEST_F(SupportChild, MoreOutputThanAPipeHoldsAndInputArriveWhole) {
  const std::string input(300000, 'i');
  ChildResult r = run_in_child(
      [] {
        std::string got;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(0, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        const std::string big(200000, 'o');
        (void)!::write(1, big.data(), big.size());
        (void)!::write(2, big.data(), big.size());
        ::_exit(got.size() == 300000 ? 0 : 1);
      },
      input);
  EXPECT_EQ(r.exit_code(), 0);
  EXPECT_EQ(r.out.size(), 200000u);
  EXPECT_EQ(r.err.size(), 200000u);
}

TEST_F(SupportChild, ReportsADeathBySignal) {
  // A signal death has no exit status: exit_code() would give -1 here.
  ChildResult r = run_in_child([] { std::abort(); });
  EXPECT_FALSE(r.exited());
  EXPECT_EQ(r.signal(), SIGABRT);
}

// The strict reader takes what RFC 8259 allows and refuses the rest, so
// that a test reading velk's objects with it cannot pass on bad JSON.
TEST(SupportJson, ReadsStrictJsonOnly) {
  const struct {
    std::string text;
    bool valid;
  } rows[] = {
      {R"({"a":[1,-0.5e3,true,false,null],"b":{"c":"\u00e9\ud83d\ude00\n"}})", true},
      {" [] ", true},
      {"\"Gr\xc3\xb6\xc3\x9f" "e\"", true},
      {"[1,]", false},              // a trailing comma
      {"{\"a\":1,}", false},
      {"[01]", false},              // a leading zero
      {"[1.]", false},
      {"\"a\x01" "b\"", false},     // a raw control byte
      {"\"\\x41\"", false},         // an unknown escape
      {"\"\\u12\"", false},         // a short \u escape
      {"\"\\udc00\"", false},       // a lone low surrogate
      {"\"\\ud800x\"", false},      // a high surrogate alone
      {"\"\xff\"", false},          // not UTF-8
      {"\"\xc0\xaf\"", false},      // an overlong form
      {"\"\xed\xa0\x80\"", false},  // a surrogate in UTF-8
      {"{\"a\":1,\"a\":2}", false},  // a member named twice
      {"{a:1}", false},
      {"[1] [2]", false},           // text after the value
      {"tru", false},
      {"", false},
  };
  for (const auto &row : rows) {
    velk_test::Json v;
    std::string why;
    EXPECT_EQ(velk_test::parse_json(row.text, v, why), row.valid) << row.text << ": " << why;
  }
  velk_test::Json v;
  std::string why;
  ASSERT_TRUE(velk_test::parse_json(rows[0].text, v, why)) << why;
  EXPECT_EQ(v.keys, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(v.at("a").items.size(), 5u);
  EXPECT_EQ(v.at("a").items[1].number, "-0.5e3");
  EXPECT_EQ(v.at("b").at("c").text, "\xc3\xa9\xf0\x9f\x98\x80\n");
}

}  // namespace
