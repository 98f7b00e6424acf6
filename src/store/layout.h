// layout.h -- the record layouts of the library file.
//
// Every record is 80 columns.  Record 1 is the header, records 2 to
// NDIRSZ + 1 the directory, the records after them the insert lines.
// Columns below count from 0; the drawings count from 1.
//
// Header record, current layout (the only one ever written):
//
//     |NLINES| |NXTDIR| |NXTREC| |NDIRSZ|  45 blanks  |K|  6 blanks  |1|
//      1....6 7 8...13 . 15..20 . 22..27 28 ......... 72 73 74 .... 79 80
//
// Column 73 is the case mark: K in a library that files its text as given
// (INI <size> KEEPCASE made it), blank in one that files it in upper case.
// Every header write keeps it.  Like columns 28-72 it is outside every
// field that a reader of either layout reads, so an older reader reads
// such a header as it always has.
//
// Header record, legacy layout (read only; column 80 is not the digit 1):
// NLINES 1-5, NXTDIR 7-11, NXTREC 13-17, NDIRSZ 19-23.
//
// Directory line, current layout: name 1-6, start record 7-12, line count
// 13-18, blanks to 80.  Legacy layout: name 1-6, start 7-11, count 12-16.
// A current-layout line always has the last digit of its count in column
// 18, and a legacy line never has anything past column 16: a line whose
// column 18 is blank is therefore read in the legacy layout whatever the
// header says, which keeps legacy lines with five-digit counts right in a
// library whose header has since been rewritten.
//
// A deleted entry is named " EMPTY" with start record 0 and keeps the line
// count the insert had.  An unused directory record is 80 blanks.
//
// Delete note: columns 28-72 of the header, which no reader of either
// header layout reads, are blank, or hold the note of a directory line
// that a command is turning into a deleted entry (note.cpp):
//
//     DELETING RECORD |  R | COUNT |  C | LAYOUT |L|
//     29 ........... 44 45..50 51..57 58..63 64..71 72   (73 the case mark)
//
// R the directory record, C the line count its deleted entry keeps, L the
// layout it is written in (1 current, 0 legacy).
#pragma once

namespace store::layout {

struct Field {
  int column;  // first column, from 0
  int width;
};

namespace header {
constexpr Field kNlines{0, 6}, kNxtdir{7, 6}, kNxtrec{14, 6}, kNdirsz{21, 6};
constexpr Field kLegacyNlines{0, 5}, kLegacyNxtdir{6, 5}, kLegacyNxtrec{12, 5}, kLegacyNdirsz{18, 5};
constexpr int kLayoutColumn = 79;
constexpr int kKeepCaseColumn = 72;  // column 73
constexpr char kKeepCaseMark = 'K';
}  // namespace header

namespace dir {
constexpr Field kName{0, 6};
constexpr Field kStart{6, 6}, kCount{12, 6};
constexpr Field kLegacyStart{6, 5}, kLegacyCount{11, 5};
constexpr int kCurrentMarkColumn = 17;  // column 18: blank only in a legacy line
}  // namespace dir

namespace note {
constexpr int kFirstColumn = 27, kEndColumn = 72;  // columns 28-72: not the case mark
constexpr int kLabelColumn = 28;
constexpr char kLabel[] = "DELETING RECORD ";
constexpr Field kRecord{44, 6};
constexpr int kCountLabelColumn = 50;
constexpr char kCountLabel[] = " COUNT ";
constexpr Field kCount{57, 6};
constexpr int kLayoutLabelColumn = 63;
constexpr char kLayoutLabel[] = " LAYOUT ";
constexpr int kLayoutColumn = 71;
}  // namespace note

// Record numbers and header values fit six digits: the highest record
// number a library may use.
constexpr long long kMaxRecordNumber = 999999;

}  // namespace store::layout
