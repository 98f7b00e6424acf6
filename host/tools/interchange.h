// interchange.h -- what export and import share: the file name of an
// insert, the manifest, and the rules by which a line of text is filed.
//
// File names.  An insert's file is its name without trailing blanks,
// escaped, then ".inc": A-Z become a-z, 0-9 and _ stay, every other byte
// is %HH (two upper-case hex digits).  The name of a file maps back to an
// insert name when the part before its last '.' (the whole name when it
// has none), upper-cased, unescapes to one to six bytes, the first not a
// blank.  So export's "abc.inc" and a code base's "ABC.h" both map to ABC.
//
// The manifest, kManifest in the directory, is line-oriented text:
//   velk-manifest 1
//   export unfinished    only while an export is under way (see below)
//   directory-size N
//   record-form text|raw
//   case kept            only for a library that keeps case
//   insert FILE          one line per insert, in directory order
// Carriage returns at the end of a line are dropped, so that a manifest
// with CR LF line ends reads as one with LF.
// Its own name can never be an insert's file, as '-' is always escaped.
// An export that changes anything first replaces the manifest by one
// marked "export unfinished", whose insert lines name every file that the
// old export or the new one owns; the manifest without the mark comes
// last.  An import refuses a marked manifest: the directory then holds
// neither the old export nor the new one whole.
//
// Filing.  A line is filed as ADD files it: brought to 80 columns with
// blanks, then by the case rule (none in a library that keeps case) and up
// to the END line of shared/filing.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/filing.h"

namespace host {

constexpr const char *kManifest = "velk-manifest";
constexpr const char *kExtension = ".inc";

// The file name of an insert; name holds its six columns.
std::string file_name_of(const std::string &name);

// The six columns of the insert name that file maps to; false when it
// maps to none.
bool insert_name_of(const std::string &file, std::string &name);

// Why no command could name the insert name (six columns), or nullptr
// when every command can.  A command's name is the second blank-separated
// word of its line, upper-cased, a tab read as a blank, the line ending at
// its line end or a NUL byte: a name holding a blank, a tab, a line end or
// a NUL byte, or a lower-case letter, cannot be typed.  Import refuses
// such a name, and export an insert that has one (no import would take it).
const char *unnameable(const std::string &name);

// Whether file is exactly the name export gives some insert.
bool is_export_name(const std::string &file);

// The first byte of the n at text that a text line may not hold (a control
// byte other than a tab), or -1 when there is none.
int first_control_byte(const char *text, size_t n);

struct Manifest {
  int64_t directory_size = 0;
  bool text = true;                // record form of the library
  bool keep_case = false;          // the library files its text as given
  std::vector<std::string> files;  // in directory order
  bool unfinished = false;         // an export under way (or killed)
};

// The manifest as export writes it.
std::string format_manifest(const Manifest &m);

// Parses the manifest's text; false with error set ("line N: ...").
bool parse_manifest(const std::string &text, Manifest &m, std::string &error);

}  // namespace host

namespace host {

// Files the text of one source file as import files it, appending its
// records (80 columns, then a newline when text) to image and counting
// them in count.  A last line without its newline is a line, and "\r\n"
// ends a line as "\n" does.  An END line is added when the text has none.
// False with error set ("line N: ...") for a line over 80 columns, a
// control byte, or a line after the END line.
// keep_case files for a library that keeps case: each line as it is.
bool file_text(const std::string &source, bool text, bool keep_case, std::string &image, int64_t &count,
               std::string &error);

}  // namespace host
