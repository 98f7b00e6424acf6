// grep_pattern_test.cpp -- velk grep's matcher against regexec, which grep
// used to call: the same lines match for ordinary patterns, with and
// without -i and with a cache emptied at every line; and the patterns past
// the limits are refused quickly, in a child whose memory is bounded.
#include <regex.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/grep_pattern.h"

namespace {

const char *const kPatterns[] = {
    "LINE$", "^END$", "^ ", "zz|first|LINE", "a(b|c)*d", "^(A|B)+$", "[[:digit:]]{2,3}", "x{,2}y", "[^A-Z ]",
    "[]a-]", "[^]a]", "[[:alpha:]_][[:alnum:]_]*=", "\\.", "a.c", "(ab|a)(c|bcd)", "^$", "a**", "()", "a||b",
    "\\w+\\s", "\\bIN\\b", "\\<IN", "IN\\>", "\\BN", "x)", "(^|-)B", "C($|-)", "[[.-.]]", "[[=e=]]x",
    "(a|b)*a(a|b){3}$", "A{0}B", "((A|B){2}){2}", "\\`E", "D\\'", "[a-c]{1,}d?", "[[:punct:]][[:space:]]",
    "(a*)*b", "()*x", "(){3}{2}y$", "[[]", "x\\{", "A.B",
};

const std::string kLines[] = {
    "", "FIRST LINE", " SECOND LINE", "END", "ENDX", "first line", "abd", "acbd", "ad", "ABAB", "A12", "x123y",
    "xxy", "y", "a]b", "-", "]", "VAR_1=2", "a.c", "abc", "abcd", "aaa", "word IN here", "INTO", "WIN", "A-B",
    "B-C", "e", "ex", "ababbb", "bbab", "B", "AB", "ABBA", "END;", "cd", "x, y", "lower Case", "[", "x{",
    std::string("A\0B", 3),
};

// Whether regexec finds pattern in line, as grep used to ask it.
bool regexec_matches(const regex_t &re, const std::string &line) {
  regmatch_t m;
  m.rm_so = 0;
  m.rm_eo = static_cast<regoff_t>(line.size());
  return regexec(&re, line.data(), 1, &m, REG_STARTEND) == 0;
}

TEST(GrepPattern, MatchesTheLinesThatRegexecMatches) {
  int matched = 0, missed = 0;
  for (const bool icase : {false, true}) {
    for (const size_t cache : {host::kPatternCacheBytes, size_t{0}}) {
      for (const char *pattern : kPatterns) {
        regex_t re;
        ASSERT_EQ(regcomp(&re, pattern, REG_EXTENDED | REG_NEWLINE | (icase ? REG_ICASE : 0)), 0) << pattern;
        host::Pattern mine(cache);
        std::string error;
        ASSERT_TRUE(mine.compile(pattern, icase, error)) << pattern << ": " << error;
        for (const std::string &line : kLines) {
          const bool expected = regexec_matches(re, line);
          EXPECT_EQ(mine.matches(line), expected) << pattern << " on '" << line << "'" << (icase ? " -i" : "");
          (expected ? matched : missed) += 1;
        }
        regfree(&re);
      }
    }
  }
  EXPECT_GT(matched, 100);
  EXPECT_GT(missed, 100);
}

// A newline byte in a line parts it as REG_NEWLINE parts a text.
TEST(GrepPattern, NoMatchRunsOverANewline) {
  const struct {
    const char *pattern;
    bool matches;
  } cases[] = {{"^B$", true}, {"A.B", false}, {"A[^x]B", false}, {"^A$", true}, {"A$", true}, {"^C", false}};
  for (const auto &c : cases) {
    host::Pattern p;
    std::string error;
    ASSERT_TRUE(p.compile(c.pattern, false, error)) << error;
    EXPECT_EQ(p.matches(std::string_view("A\nB\nxC", 6)), c.matches) << c.pattern;
  }
}

// Compiles pattern in a child limited to 256 MB and 2 seconds; returns
// the error, or "compiled", or how the child ended.  Under the address
// sanitizer, whose shadow memory alone is past any such limit, only the
// time is limited.
std::string refusal(const std::string &pattern) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit memory{size_t{256} << 20, size_t{256} << 20};
    setrlimit(RLIMIT_AS, &memory);
#endif
    alarm(2);
    host::Pattern p;
    std::string error;
    const std::string said = p.compile(pattern, false, error) ? "compiled" : error;
    if (write(pipe_fds[1], said.data(), said.size()) < 0) _exit(3);
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return said;
}

TEST(GrepPattern, RefusesPatternsPastTheLimitsBeforeCompilingThem) {
  const std::string deep = std::string(101, '(') + "A" + std::string(101, ')');
  const std::string stacked = "A" + std::string(101, '?');
  const struct {
    std::string pattern;
    const char *error;  // a part of the error; nullptr: compiled
  } cases[] = {
      {"A{0,255}{0,255}{0,255}", "more than 10000 positions"},
      {"A{0,255}{0,255}", "more than 10000 positions"},
      {"((((A{9}){9}){9}){9}){9}", "more than 10000 positions"},
      {"(a)\\1", "back-references"},
      {"(A|B)\\9", "back-references"},
      {deep, "nest more than 100 deep"},
      {stacked, "nest more than 100 deep"},
      {"A{32768}", "too big"},
      {"A{0,255}B{0,255}", nullptr},
      {"(){32767}{32767}{32767}", nullptr},  // nothing repeated is nothing
      {std::string(100, '(') + "A" + std::string(100, ')'), nullptr},
      {"a(", "Unmatched ("},
      {"[a", "Unmatched ["},
      {"a{1", "Unmatched \\{"},
      {"a{2,1}", "Invalid content"},
      {"*a", "Invalid preceding"},
      {"^*", "Invalid preceding"},
      {"[z-a]", "Invalid range end"},
      {"[[:foo:]]", "Invalid character class"},
      {"a\\", "Trailing backslash"},
  };
  for (const auto &c : cases) {
    const std::string said = refusal(c.pattern);
    if (c.error) {
      EXPECT_NE(said.find(c.error), std::string::npos) << c.pattern << ": " << said;
    } else {
      EXPECT_EQ(said, "compiled") << c.pattern;
    }
  }
}

// Each distinct line of this pattern makes new states: the answers stay
// the same when a small budget of cached states is spent again and again.
TEST(GrepPattern, ManyDistinctLinesKeepTheAnswers) {
  const char *pattern = "(a|b)*a(a|b){8}b$";
  host::Pattern small(64 << 10), large;
  std::string error;
  ASSERT_TRUE(small.compile(pattern, false, error)) << error;
  ASSERT_TRUE(large.compile(pattern, false, error)) << error;
  regex_t re;
  ASSERT_EQ(regcomp(&re, pattern, REG_EXTENDED | REG_NEWLINE), 0);
  unsigned seed = 1;
  for (int i = 0; i < 2000; ++i) {
    std::string line(40, 'a');
    for (char &c : line) {
      seed = seed * 1103515245u + 12345u;
      c = (seed >> 16) & 1 ? 'b' : 'a';
    }
    const bool expected = regexec_matches(re, line);
    ASSERT_EQ(small.matches(line), expected) << line;
    ASSERT_EQ(large.matches(line), expected) << line;
  }
  regfree(&re);
}

}  // namespace
