// grep_pattern.h -- the patterns of velk grep: POSIX extended regular
// expressions, matched in time that grows with the text times the size of
// the pattern and in memory bounded by the size of the pattern.
//
// The pattern is parsed into a tree, measured, and only then compiled into
// a program of positions (a Thompson automaton) that is run over a line as
// a set of states, with the sets met so far cached as the states of a
// deterministic automaton.  The cache has a fixed budget and is emptied
// when it is spent, so no text makes it grow without bound.  The limits,
// checked before anything is compiled:
//   - a pattern expands to at most kPatternPositions positions, each
//     repetition counted as the copies it stands for (A{0,255}{0,255} is
//     65,025 copies of A, and is refused);
//   - groups and repetitions nest at most kPatternDepth deep;
//   - back-references (\1 to \9) are refused: no automaton of this kind
//     matches them.
// The rest of the language is as regcomp(REG_EXTENDED | REG_NEWLINE)
// reads it in the C locale, with the escapes \w \W \s \S \b \B \< \> \`
// and \' that it also knows.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace host {

constexpr size_t kPatternPositions = 10000;
constexpr int kPatternDepth = 100;
// The budget of the cached states: about 8 MB.
constexpr size_t kPatternCacheBytes = size_t{8} << 20;

class Pattern {
 public:
  // cache_bytes bounds the cached states (the tests give a small one).
  explicit Pattern(size_t cache_bytes = kPatternCacheBytes);
  ~Pattern();
  Pattern(const Pattern &) = delete;
  Pattern &operator=(const Pattern &) = delete;

  // Parses and compiles source; icase makes letters match in either case.
  // False with error set when the pattern is not well formed or passes a
  // limit.
  bool compile(std::string_view source, bool icase, std::string &error);

  // Whether some part of line matches.  A newline byte in line ends a line
  // as REG_NEWLINE has it: no match runs over it, and ^ and $ match beside
  // it.
  bool matches(std::string_view line);

 private:
  struct Program;
  size_t cache_bytes_;
  std::unique_ptr<Program> program_;
};

}  // namespace host
