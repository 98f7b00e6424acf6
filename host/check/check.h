// check.h -- the integrity check of a library file (velk --check LIBRARY).
//
// The check reads the file itself, with its own parser of the record
// layouts, and changes nothing.  It shares no reading code with the
// system, so that the tests can use it as an independent judge of what the
// system wrote.  It reports:
//
//   damage    the system cannot read the library as it stands, or its
//             header and directory contradict each other (the library is
//             not sound);
// A delete note in the header (columns 28-72: "DELETING RECORD r COUNT c
// LAYOUT l") names a directory line that a command was rewriting when it
// stopped: the line reads as a deleted entry of count c whatever it holds,
// as the commands read it, and is reported as a leftover.
//
//   leftover  bytes that no reader looks at but that are not as a finished
//             command leaves them: a directory record past the lines in
//             use that is not blank (an ADD killed between its directory
//             line and its header, an INI killed while it blanks the
//             directory), part of a record after the last whole one (a
//             write past the end cut short), an insert filed twice (a REP
//             killed between filing the new text and deleting the old).
//             They do not make the library unsound.
//   notes     what a user should know but is no fault of the file: a name
//             that holds control bytes, which no one can type and a
//             terminal shows as '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host {

enum class Finding {
  // damage
  kOpen,            // the file cannot be opened or read
  kNotRegular,      // a directory, FIFO, device...
  kEmpty,           // no header record
  kForm,            // the size is no whole number of 80- or 81-byte records
  kNoNewline,       // a text record in use without its newline
  kHeader,          // a header field that is not a number
  kNlines,          // NLINES is not NXTDIR - 2
  kNxtdir,          // NXTDIR outside 2 .. NDIRSZ + 2
  kNxtrec,          // NXTREC below NDIRSZ + 2
  kShort,           // fewer records than NXTREC - 1
  kDirUnreadable,   // a directory line in use with a field that is not a number
  kDirMissing,      // directory lines in use past the end of the file
  kDeletedName,     // start record 0 under a name other than " EMPTY"
  kBlankName,       // a live entry whose name begins with a blank
  kNegativeCount,   // a live entry with a negative line count
  kOutside,         // a live entry's records outside NDIRSZ + 2 .. NXTREC - 1
  kOverlap,         // two live entries share records
  kNote,            // a delete note in the header that does not read, or
                    // that names no directory line in use
  // leftovers
  kLeftover,        // unused directory records that are not blank
  kDuplicate,       // a name filed twice: commands find the first
  kPartial,         // part of a record after the last whole text record
  kBusy,            // another process holds the library
  kUnfinishedDelete,  // a delete note: a DEL or REP cut short while it
                      // rewrote a directory line across a sector boundary
  // notes
  kControlName,     // a live entry's name holds control bytes (an escape
                    // sequence, say): shown as '?' on a terminal
};

// True for the kinds that make a library unsound.
bool is_damage(Finding kind);

struct Problem {
  Finding kind;
  int64_t first;     // the record it concerns (0: the file as a whole)
  int64_t last;      // the last record of a range (== first for one record)
  std::string text;  // one line, without the file name and record number
};

// A live entry as the check read it.
struct Entry {
  std::string name;  // the six columns of the name, trailing blanks kept
  int64_t record;    // its directory record
  int64_t start;
  int64_t count;
};

struct Report {
  std::vector<Problem> problems;  // in record order within each pass
  bool text = false;              // 81-byte text records (else 80-byte raw)
  int64_t records = 0;            // whole records in the file
  bool header_read = false;       // the fields below hold the header
  bool current_layout = false;    // column 80 of the header is 1
  bool keeps_case = false;        // column 73 of the header is K: the text
                                  // is filed as given (else in upper case)
  int64_t nlines = 0, nxtdir = 0, nxtrec = 0, ndirsz = 0;
  std::vector<Entry> live;        // in directory order
  int64_t deleted = 0;            // deleted entries among the lines in use
  int64_t deleted_lines = 0;      // the line counts of those entries, summed
  int64_t noted = 0;              // the directory record of a delete note, read
                                  // as a deleted entry (0: no note)
  int64_t noted_count = 0;        // the line count the note gives that entry

  bool sound() const;
  // The number of problems of kind k.
  size_t count(Finding k) const;
};

// Checks a library held in memory, data[0..size-1], as if it were the file.
Report check_image(const char *data, size_t size);

// Reads and checks the file at path, without changing it.
Report check_file(const char *path);

// velk --check: checks path and writes each problem on its own line, then
// one summary line, to out.  Returns the exit status: 0 sound, 1 not.
int check_library(const char *path, std::FILE *out);

}  // namespace host
