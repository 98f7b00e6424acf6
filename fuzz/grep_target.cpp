// grep_target.cpp -- velk grep's matcher on arbitrary patterns and lines,
// against regexec: no pattern takes it past its limits of time and memory,
// and wherever both take a pattern, the same lines match.
//
// regcomp itself takes seconds on some patterns that the matcher compiles
// at once (stacked repetitions such as a?{6}++++, large nested counts), so
// it is the judge only of short patterns with single-digit counts and no
// repetition right after another.  Under REG_ICASE regexec matches an
// escaped letter (\c) in neither case, where the matcher takes it for the
// letter in either case: it judges no such pattern.
//
// The input: one byte of flags (bit 0: ignore case; bit 1: a basic
// regular expression, judged by regcomp without REG_EXTENDED; bits 2 to
// 4: whole words, whole lines, a fixed string, which regcomp does not
// judge: a fixed string alone is judged by a search for its bytes, the
// rest are run for the limits alone), the pattern up to the
// first newline (up to its first NUL, which regcomp cannot see past), then
// lines of up to 80 bytes, each up to the next newline.
#include <regex.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "harness.h"
#include "tools/grep_pattern.h"

namespace {

bool regcomp_judges(const std::string &pattern, bool icase) {
  if (pattern.size() > 32) return false;
  const std::string_view ops = "*+?}";
  for (size_t i = 1; i < pattern.size(); ++i) {
    const bool digits = isdigit(static_cast<unsigned char>(pattern[i])) && isdigit(static_cast<unsigned char>(pattern[i - 1]));
    const bool stacked = ops.find(pattern[i - 1]) != std::string_view::npos &&
                         (ops.find(pattern[i]) != std::string_view::npos || pattern[i] == '{');
    const bool escaped_letter = icase && pattern[i - 1] == '\\' && isalpha(static_cast<unsigned char>(pattern[i]));
    if (digits || stacked || escaped_letter) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const bool icase = (data[0] & 1) != 0, basic = (data[0] & 2) != 0;
  std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
  const size_t end = rest.find('\n');
  std::string pattern(rest.substr(0, end));
  pattern = pattern.substr(0, pattern.find('\0'));
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

  host::Pattern mine(4096);  // a small cache, spent and emptied often
  std::string error;
  const bool word = (data[0] & 4) != 0, whole_line = (data[0] & 8) != 0, fixed = (data[0] & 16) != 0;
  const host::PatternOptions options{
      .syntax = fixed ? host::Syntax::kFixed : basic ? host::Syntax::kBasic : host::Syntax::kExtended,
      .icase = icase, .word = word, .line = whole_line};
  if (!mine.compile(std::span(&pattern, 1), options, error)) return 0;
  regex_t re;
  const int flags = (basic ? 0 : REG_EXTENDED) | REG_NEWLINE | (icase ? REG_ICASE : 0);
  const bool theirs = !word && !whole_line && !fixed && regcomp_judges(pattern, icase) &&
                      regcomp(&re, pattern.c_str(), flags) == 0;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, std::min<size_t>(nl, 80));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    const bool matched = mine.matches(line);
    if (fixed && !icase && !word && !whole_line && matched != (line.find(pattern) != std::string_view::npos)) {
      fuzz::fail("a fixed string found otherwise than by its bytes");
    }
    if (!theirs) continue;
    // A string of its own: the sanitizer reads the text up to a NUL, as if
    // there were no REG_STARTEND.
    const std::string text(line);
    regmatch_t m;
    m.rm_so = 0;
    m.rm_eo = static_cast<regoff_t>(text.size());
    if (matched != (regexec(&re, text.c_str(), 1, &m, REG_STARTEND) == 0)) fuzz::fail("a line that regexec judges otherwise");
  }
  if (theirs) regfree(&re);
  return 0;
}
