// filing.h -- the rules by which ADD files a line, as the host applies
// them where it files text itself (velk import) or reads filed text back
// (velk export, velk expand): the case rule with its script blocks, the
// case mark of a library that keeps case, and the END line that ends an
// insert.  The library's ADD is what they follow;
// the host's tests hold the two together line by line.
//
// A line is the 80 columns that ADD reads; a shorter one reads as blanks
// past its end.  Only a blank parts words, as in the library's word scan:
// a tab is a byte of a word like any other, so a line "<TAB>END" ends no
// insert, and "END<TAB>X" ends one (its first word only begins with END).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// The columns of a library record and of a line that ADD reads.
constexpr size_t kColumns = 80;

// The case rule, applied to the kColumns bytes at line in place.  A line
// that begins with a blank or ';' is brought to upper case unless a script
// block is open, and leaves script as it was; any other line is brought to
// upper case and then opens a block when it is a marker line (EB, an
// optional '-', SCRIP, anything after), and closes one when it is not.
// script is clear at the start of each insert.
void apply_case_rule(char *line, bool &script);

// Whether line, as filed (after the case rule), is an END line: its first
// word within columns 1-20 begins with END, and not with ENDHIER.
bool is_end_line(std::string_view line);

// A library whose header record holds K in column 73 (INI <size> KEEPCASE,
// velk import --keep-case) files every line as it is given: no case rule.
constexpr size_t kKeepCaseColumn = 72;
constexpr char kKeepCaseMark = 'K';

// Whether the header record at header (kColumns bytes) holds the case mark.
bool keeps_case(const char *header);

// Files the kColumns bytes at line in place as ADD files them in a library
// that keeps case (keep_case: the line stays as it is) or not (the case
// rule), and returns whether the line ends the insert.  In both kinds that
// is decided on the line as the case rule files it, so an insert ends at
// the same line whatever its library keeps: "end" ends one, " end" within
// a script block does not.  script is clear at the start of each insert.
bool file_line(char *line, bool &script, bool keep_case);

// Why a source line of length columns (a CR before its line end dropped)
// cannot be filed whole, or an empty string when it can: "line 7: 93
// columns, more than 80".  ADD, REP and import refuse such a line.
std::string long_line(int64_t number, size_t length);

}  // namespace host
