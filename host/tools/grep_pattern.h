// grep_pattern.h -- the patterns of velk grep: POSIX basic or extended
// regular expressions or fixed strings, one or several, matched in time that grows with the text times the size of
// the pattern and in memory bounded by the size of the pattern.
//
// The patterns are parsed into one tree, measured, and only then compiled into
// a program of positions (a Thompson automaton) that is run over a line as
// a set of states, with the sets met so far cached as the states of a
// deterministic automaton.  The cache has a fixed budget and is emptied
// when it is spent, so no text makes it grow without bound.  The limits,
// checked before anything is compiled:
//   - the patterns together expand to at most kPatternPositions
//     positions, each repetition counted as the copies it stands for
//     (A{0,255}{0,255} is 65,025 copies of A, and is refused), each byte
//     of a fixed string one;
//   - groups and repetitions nest at most kPatternDepth deep;
//   - back-references (\1 to \9) are refused: no automaton of this kind
//     matches them.
// The rest of the languages is as regcomp(REG_NEWLINE), with REG_EXTENDED
// for an ERE, reads them in the C locale, with the escapes \w \W \s \S \b
// \B \< \> \` and \' that it also knows (and in a BRE \| \+ and \?).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace host {

enum class Syntax : uint8_t { kBasic, kExtended, kFixed };

struct PatternOptions {
  Syntax syntax = Syntax::kExtended;
  bool icase = false;  // letters match in either case
  bool word = false;   // a match only where no byte of a word is beside it
  bool line = false;   // a match only of the whole line
};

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

  // Parses and compiles sources as one pattern that matches where any of
  // them does; a source holding newlines is a pattern for each of its
  // lines, as grep takes it.  False with error set when a pattern is not
  // well formed (*which then is its index in sources) or the whole passes
  // a limit (*which is sources.size()).
  bool compile(std::span<const std::string> sources, const PatternOptions &options, std::string &error,
               size_t *which = nullptr);
  // One ERE.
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
