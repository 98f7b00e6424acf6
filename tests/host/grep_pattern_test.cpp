// grep_pattern_test.cpp -- velk grep's matcher against regexec, which grep
// used to call: the same lines match for ordinary patterns, with and
// without -i and with a cache emptied at every line; and the patterns past
// the limits are refused quickly, in a child whose memory is bounded.
#include <regex.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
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
    std::string("A\0B", 3), "*a", "A^B", "$$", "a|b", "x{1}+", "a(b|c)", "a}", "+a",
};

// Whether regexec finds pattern in line, as grep used to ask it.
bool regexec_matches(const regex_t &re, const std::string &line) {
  regmatch_t m;
  m.rm_so = 0;
  m.rm_eo = static_cast<regoff_t>(line.size());
  return regexec(&re, line.data(), 1, &m, REG_STARTEND) == 0;
}

// Basic regular expressions: the operators escaped, the bytes they
// replace plain, '*' a byte where nothing precedes it, '^' and '$' bytes
// away from the ends, and the escapes regcomp adds (\| \+ \?).
const char *const kBasicPatterns[] = {
    "LINE$", "^END$", "a\\(b\\|c\\)*d", "^\\(A\\|B\\)\\{1,\\}$", "[[:digit:]]\\{2,3\\}", "x\\{,2\\}y",
    "a(b|c)*d", "x{", "x{1}", "zz\\|first\\|LINE", "*a", "\\(*a\\)", "a\\|*b", "^*", "\\<*", "A$-", "A^B", "^^",
    "$*", "a\\+", "a\\?b", "\\+a", "(ab|a)", "a|b", "x+y", "y?", "\\(ab\\|a\\)\\(c\\|bcd\\)", "\\(\\)",
    "a\\}", "\\(^A\\|^B\\)-", "C\\($\\|-\\)", "\\w\\+\\s", "\\bIN\\b", "[]a-]", "A.B",
    "\\(a\\|b\\)*a\\(a\\|b\\)\\{3\\}$",
};

// Whether the matcher finds the same lines as regexec for each pattern,
// with and without -i, with a cache emptied at every line.
void expect_as_regexec(const std::vector<const char *> &patterns, bool extended) {
  int matched = 0, missed = 0;
  for (const bool icase : {false, true}) {
    for (const size_t cache : {host::kPatternCacheBytes, size_t{0}}) {
      for (const char *pattern : patterns) {
        regex_t re;
        const int flags = (extended ? REG_EXTENDED : 0) | REG_NEWLINE | (icase ? REG_ICASE : 0);
        ASSERT_EQ(regcomp(&re, pattern, flags), 0) << pattern;
        host::Pattern mine(cache);
        std::string error;
        const std::string source = pattern;
        const host::PatternOptions options{.syntax = extended ? host::Syntax::kExtended : host::Syntax::kBasic,
                                           .icase = icase};
        ASSERT_TRUE(mine.compile(std::span(&source, 1), options, error)) << pattern << ": " << error;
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

TEST(GrepPattern, MatchesTheLinesThatRegexecMatches) {
  expect_as_regexec({std::begin(kPatterns), std::end(kPatterns)}, true);
  expect_as_regexec({std::begin(kBasicPatterns), std::end(kBasicPatterns)}, false);
}

// Compiles sources with options, or fails the test.
void compile_or_fail(host::Pattern &p, const std::vector<std::string> &sources, const host::PatternOptions &options) {
  std::string error;
  ASSERT_TRUE(p.compile(sources, options, error)) << sources[0] << ": " << error;
}

// A BRE and the ERE that says the same match the same lines.
TEST(GrepPattern, ABasicPatternMatchesAsTheExtendedOneThatSaysTheSame) {
  const std::pair<const char *, const char *> pairs[] = {
      {"a\\(b\\|c\\)*d", "a(b|c)*d"},   {"x\\{,2\\}y", "x{,2}y"},    {"a(b|c)", "a\\(b\\|c\\)"},
      {"*a", "\\*a"},                     {"^*", "^\\*"},                {"A^B", "A\\^B"},
      {"$*", "\\$*"},                     {"a\\+b\\?", "a+b?"},        {"x{1}+", "x\\{1\\}\\+"},
      {"\\(^A\\|B$\\)", "(^A|B$)"},  {"a|b", "a\\|b"},             {"END$", "END$"},
  };
  for (const auto &[basic, extended] : pairs) {
    host::Pattern b, e;
    compile_or_fail(b, {basic}, {.syntax = host::Syntax::kBasic});
    compile_or_fail(e, {extended}, {.syntax = host::Syntax::kExtended});
    int matched = 0;
    for (const std::string &line : kLines) {
      const bool m = e.matches(line);
      EXPECT_EQ(b.matches(line), m) << basic << " / " << extended << " on '" << line << "'";
      matched += m;
    }
    EXPECT_GT(matched, 0) << extended;
  }
}

// Fixed strings, whole words, whole lines and several patterns, against
// the lines each should take.
TEST(GrepPattern, FixedStringsWordsLinesAndSeveralPatterns) {
  using host::Syntax;
  const struct {
    std::vector<std::string> sources;
    host::PatternOptions options;
    std::vector<std::string> lines;  // the lines of kWords that match
  } cases[] = {
      {{"a.c"}, {.syntax = Syntax::kFixed}, {"a.c", "xa.cy"}},
      {{"A.C"}, {.syntax = Syntax::kFixed, .icase = true}, {"a.c", "xa.cy"}},
      {{"[x]"}, {.syntax = Syntax::kFixed}, {"[x]"}},
      {{"IN"}, {.syntax = Syntax::kBasic, .word = true}, {"IN", "word IN here", "IN-IN"}},
      {{"IN*"}, {.syntax = Syntax::kBasic, .word = true}, {"IN", "word IN here", "IN-IN", "INNN"}},
      {{"IN"}, {.syntax = Syntax::kFixed, .line = true}, {"IN"}},
      {{"IN|a.c"}, {.syntax = Syntax::kExtended, .line = true}, {"IN", "a.c", "abc"}},
      {{"IN", "a.c"}, {.syntax = Syntax::kFixed}, {"IN", "word IN here", "INTO", "IN-IN", "INNN", "a.c", "xa.cy"}},
      {{"IN\nabc"}, {.syntax = Syntax::kBasic, .word = true}, {"IN", "word IN here", "IN-IN", "abc"}},
      {{"x", ""}, {.syntax = Syntax::kBasic}, {"IN", "word IN here", "INTO", "IN-IN", "INNN", "a.c", "abc", "xa.cy",
                                                "[x]", ""}},
      {{}, {}, {}},
  };
  const std::string kWords[] = {"IN", "word IN here", "INTO", "IN-IN", "INNN", "a.c", "abc", "xa.cy", "[x]", ""};
  for (const auto &c : cases) {
    host::Pattern p;
    std::string error;
    ASSERT_TRUE(p.compile(c.sources, c.options, error)) << error;
    std::vector<std::string> taken;
    for (const std::string &line : kWords) {
      if (p.matches(line)) taken.push_back(line);
    }
    EXPECT_EQ(taken, c.lines) << (c.sources.empty() ? "(none)" : c.sources[0]);
  }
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
std::string refusal(const std::vector<std::string> &sources, host::Syntax syntax) {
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
    const std::string said = p.compile(sources, {.syntax = syntax}, error) ? "compiled" : error;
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

// That sources are refused with an error holding error, or compiled when
// error is nullptr.
void expect_refusal(const std::vector<std::string> &sources, host::Syntax syntax, const char *error) {
  const std::string said = refusal(sources, syntax);
  if (error) {
    EXPECT_NE(said.find(error), std::string::npos) << sources[0].substr(0, 40) << ": " << said;
  } else {
    EXPECT_EQ(said, "compiled") << sources[0].substr(0, 40);
  }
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
  for (const auto &c : cases) expect_refusal({c.pattern}, host::Syntax::kExtended, c.error);
}

// A BRE's faults, worded as regcomp words them without REG_EXTENDED, and
// the limits over several patterns and fixed strings.
TEST(GrepPattern, RefusesBasicPatternsAsRegcompDoesAndBoundsSeveralPatterns) {
  using host::Syntax;
  const struct {
    std::vector<std::string> sources;
    Syntax syntax;
    const char *error;  // a part of the error; nullptr: compiled
  } cases[] = {
      {{"a\\{1"}, Syntax::kBasic, "Unmatched \\{"},
      {{"a\\{1}"}, Syntax::kBasic, "Unmatched \\{"},
      {{"a\\{1}b\\}"}, Syntax::kBasic, "Invalid content of \\{\\}"},
      {{"a\\{\\}"}, Syntax::kBasic, "Invalid content of \\{\\}"},
      {{"\\{1\\}"}, Syntax::kBasic, "Invalid preceding"},
      {{"^\\{1\\}"}, Syntax::kBasic, "Invalid preceding"},
      {{"a**"}, Syntax::kBasic, "Invalid preceding"},
      {{"a\\{1\\}\\{2\\}"}, Syntax::kBasic, "Invalid preceding"},
      {{"a\\)"}, Syntax::kBasic, "Unmatched ( or \\("},
      {{"\\(a"}, Syntax::kBasic, "Unmatched ( or \\("},
      {{"\\(a\\)\\1"}, Syntax::kBasic, "back-references"},
      {{"A\\{0,255\\}\\?\\{0,255\\}"}, Syntax::kBasic, "Invalid preceding"},
      {{"\\(A\\{0,255\\}\\)\\{0,255\\}"}, Syntax::kBasic, "more than 10000 positions"},
      {{"a*\\+\\?"}, Syntax::kBasic, nullptr},
      {{"a)", "b("}, Syntax::kExtended, "Unmatched ("},
      {{std::string(10000, 'A'), "B"}, Syntax::kFixed, "more than 10000 positions"},
      {{std::string(5000, 'A') + "\n" + std::string(5000, 'B')}, Syntax::kFixed, "more than 10000 positions"},
      {{std::string(9999, '(')}, Syntax::kFixed, nullptr},
  };
  for (const auto &c : cases) expect_refusal(c.sources, c.syntax, c.error);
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
