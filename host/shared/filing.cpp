// filing.cpp -- ADD's case rule, case mark and END line, for the host.
#include "shared/filing.h"

#include <cstring>

#include "shared/chars.h"

namespace host {

void apply_case_rule(char *line, bool &script) {
  const bool blank_first = line[0] == ' ' || line[0] == ';';
  if (!blank_first || !script) {
    for (size_t i = 0; i < kColumns; ++i) line[i] = upper(line[i]);
  }
  if (blank_first) return;
  const char *scrip = line + (line[2] == '-' ? 3 : 2);
  script = line[0] == 'E' && line[1] == 'B' && memcmp(scrip, "SCRIP", 5) == 0;
}

bool is_end_line(std::string_view line) {
  constexpr size_t kWordColumns = 20;  // ADD looks for the word in columns 1-20
  line = line.substr(0, kWordColumns);
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  // Past its last character a word reads as blanks, so a shorter word
  // never equals a longer one.
  const std::string_view word = line.substr(first, line.find(' ', first) - first);
  return word.substr(0, 3) == "END" && word.substr(0, 7) != "ENDHIER";
}

bool keeps_case(const char *header) { return header[kKeepCaseColumn] == kKeepCaseMark; }

bool file_line(char *line, bool &script, bool keep_case) {
  char ruled[kColumns];
  memcpy(ruled, line, kColumns);
  apply_case_rule(ruled, script);
  if (!keep_case) memcpy(line, ruled, kColumns);
  return is_end_line(std::string_view(ruled, kColumns));
}

std::string long_line(int64_t number, size_t length) {
  if (length <= kColumns) return std::string();
  return "line " + std::to_string(number) + ": " + std::to_string(length) + " columns, more than " +
         std::to_string(kColumns);
}

}  // namespace host
