// filing_test.cpp -- the host's filing rule (shared/filing.h) against the
// library's own ADD: each source is filed by ADD through the built library
// and run through the host's rule, and the lines filed must be the same,
// in case and in where the insert ends.
#include "shared/filing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/chars.h"
#include "test_support.h"
#include "velk.h"

namespace {

constexpr int64_t kLuo = 41, kLuv = 42, kLibrary = 19;

// The lines that the host's rule files from source in a library that
// keeps case or not: each brought to 80 columns and filed, up to and
// including the END line.
std::vector<std::string> filed_by_host(const std::vector<std::string> &source, bool keep_case) {
  std::vector<std::string> filed;
  bool script = false;
  for (const std::string &s : source) {
    std::string line = velk_test::record(s);
    const bool end = host::file_line(line.data(), script, keep_case);
    filed.push_back(line);
    if (end) break;
  }
  return filed;
}

// The lines of each insert of a text library file, in directory order.
std::vector<std::vector<std::string>> inserts_of(const std::string &file) {
  const auto field = [](const std::string &r, size_t at) { return std::stoll(r.substr(at, 6)); };
  std::vector<std::vector<std::string>> inserts;
  const std::string header = velk_test::nth_record(file, 1);
  for (int64_t d = 0; d < field(header, 0); ++d) {
    const std::string dir = velk_test::nth_record(file, static_cast<size_t>(d + 2));
    std::vector<std::string> lines;
    for (int64_t i = 0; i < field(dir, 12); ++i) {
      lines.push_back(velk_test::nth_record(file, static_cast<size_t>(field(dir, 6) + i)));
    }
    inserts.push_back(lines);
  }
  return inserts;
}

class Filing : public velk_test::ScratchDirTest {
 protected:
  void TearDown() override {
    for (int64_t unit : {kLibrary, kLuo, kLuv}) velk_unit_close(unit);
    velk_unit_assign(kLibrary, nullptr);
    ScratchDirTest::TearDown();
  }

  // Files each source (followed by a plain END line, so that ADD always
  // ends) through ADD into a new library that keeps case or not, and holds
  // the host's rule to what ADD filed.
  void file_each_way(const std::vector<std::vector<std::string>> &sources, bool keep_case) {
    std::string header = velk_test::header(0, 2, 32, 30);
    if (keep_case) header[host::kKeepCaseColumn] = host::kKeepCaseMark;
    ASSERT_EQ(host::keeps_case(header.data()), keep_case);
    std::string library = header + "\n";
    for (int i = 0; i < 30; ++i) library += velk_test::text_record("");
    velk_test::write_file(path("lib"), library);
    VELK_VELKBK();
    ASSERT_EQ(velk_unit_assign(kLibrary, path("lib").c_str()), VELK_UNIT_OK);
    ASSERT_EQ(velk_unit_open_write(kLuo, path("terminal").c_str(), 0), VELK_UNIT_OK);
    VELK_LUNITS.LUO = kLuo;
    VELK_LUNITS.LUV = kLuv;
    VELK_LUNITS.LUL = kLibrary;
    VELK_LUNITS.LUIDX = 1;
    const int64_t limit = 0, pair = kLibrary, index = 1, read = 1, maxrec = 1000;
    velk_unit_close(kLibrary);
    VELK_DEFFLE(&limit, &pair, &index);
    int64_t status = -1;
    VELK_FSTREC(&read, &pair, &status);
    ASSERT_EQ(status, 0);
    for (size_t i = 0; i < sources.size(); ++i) {
      std::string text;
      for (const std::string &line : sources[i]) text += line + "\n";
      const std::string file = path("source" + std::to_string(i));
      velk_test::write_file(file, text + "END\n");
      velk_unit_close(kLuv);
      ASSERT_EQ(velk_unit_open_read(kLuv, file.c_str()), VELK_UNIT_OK);
      int64_t command[host::kLineWords], name[host::kLineWords];
      host::to_words("ADD C" + std::to_string(i), command, host::kLineWords);
      VELK_IFADD(command, name, &status, &maxrec);
      ASSERT_EQ(status, 1) << "source " << i;
    }

    const std::vector<std::vector<std::string>> filed = inserts_of(velk_test::read_file(path("lib")));
    ASSERT_EQ(filed.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
      std::vector<std::string> source = sources[i];
      source.push_back("END");
      EXPECT_EQ(filed_by_host(source, keep_case), filed[i]) << "source " << i << ", first line '" << sources[i][0] << "'";
    }
  }
};

TEST_F(Filing, TheHostFilesEachLineAsTheLibrarysAddInBothKindsOfLibrary) {
  const std::vector<std::vector<std::string>> sources = {
      {"abc", "Mixed Case"},
      {"\tEND", "x"},  // a tab is no blank: the first word is <TAB>END
      {" \tEND"},
      {"END\tX", "after"},  // the first word END<TAB>X begins with END
      {"  end of it", "after"},
      {"end.", "after"},
      {";end", "EN"},
      {"ENDHIER", "ENDHIERARCHY", "ENDHIE", "after"},
      {std::string(17, ' ') + "ENDHIERARCHY", "after"},  // cut after column 20 to END
      {std::string(20, ' ') + "END", ""},
      {"ebscript", " keep Case", ";also Kept", "back to upper", " lower again"},
      {"EB-SCRIPxyz", " end", " END", "after"},
      {"eb-scrip", "\tclosed by a tab", " low"},
      {"EB--SCRIP", " end", "after"},
      {"EBSCRI x", " low"},
      {"EB SCRIP", " low"},
      {"ebscrip", " end", "end"},
      {"x\xe9y\xfc z", "a\x7f" "b"},
  };
  for (const bool keep_case : {false, true}) {
    SCOPED_TRACE(keep_case ? "a library that keeps case" : "a library that files in upper case");
    file_each_way(sources, keep_case);
  }
}

}  // namespace
