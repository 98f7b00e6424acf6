// words_test.cpp -- the words of a command line as the host splits them:
// blanks separate; in a file word double quotes keep blanks and tabs, as in
// a shell, while the command word and the insert name are taken as typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/chars.h"

namespace {

TEST(QuotedWords, SplitAsAShellDoes) {
  const struct {
    const char *line;
    bool closed;
    std::vector<std::string> words;
  } rows[] = {
      {"GET A out.txt", true, {"GET", "A", "out.txt"}},
      {"  GET\tA   b  ", true, {"GET", "A", "b"}},
      {"GET A \"out put.txt\"", true, {"GET", "A", "out put.txt"}},
      {"GET A out\" \"put.txt", true, {"GET", "A", "out put.txt"}},
      {"GET A \"a\"\"b\"", true, {"GET", "A", "ab"}},
      {"GET A \"\"", true, {"GET", "A", ""}},
      {"GET A \"  \"", true, {"GET", "A", "  "}},
      {"GET A \"out", false, {}},
      {"GET A out\"", false, {}},
      {"", true, {}},
      {"GET A \"out\tput.txt\"", true, {"GET", "A", "out\tput.txt"}},
      {"DEL A\"", true, {"DEL", "A\""}},
      {"CHE \"AB", true, {"CHE", "\"AB"}},
      {"GET A\" \"o t\"", true, {"GET", "A\"", "o t"}},
      {"GET A\" \"o t", false, {}},
  };
  for (const auto &row : rows) {
    std::vector<std::string> words;
    EXPECT_EQ(host::split_quoted(row.line, words, 2), row.closed) << row.line;
    if (row.closed) {
      EXPECT_EQ(words, row.words) << row.line;
    }
  }
}

}  // namespace
