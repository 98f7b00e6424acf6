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
//   velk-manifest 3
//   export unfinished    only while an export is under way (see below)
//   directory-size N
//   record-form text|raw
//   case kept            only for a library that keeps case
//   name-case lower|upper
//   extension .EXT
//   end-lines in-files   only when the files hold their END lines
//   insert FILE [LAST]   form 1 and 2: one line per insert, sorted by
//                        insert name; form 3: only in a marked manifest
// From the form 2 on a file holds its insert without the END line, which
// import adds back: "END", or LAST when the insert's last line is no plain
// END.  The form 2's insert lines (LAST after the file) are sorted, yet
// two branches that change neighbouring inserts change neighbouring lines
// of one file, which git cannot merge.  The form 1 (no name-case,
// extension or end-lines line, files with their END lines, insert lines in
// directory order) and the form 2 are still read.
// The form 3 keeps nothing of a single insert in the manifest, so that
// two branches that change different inserts never change one file: each
// insert has an entry, a file of the hidden directory kEntries named as
// its insert file, empty or holding its LAST line.  An insert added is a
// new file and a new entry, one deleted loses both, one replaced changes
// only its own two.  The inserts are those the entries name, in the order
// of their names.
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
constexpr const char *kEntries = ".velk";  // beside the insert files

// How export names the files of inserts: the case of the letters and the
// extension (".inc" unless the manifest or an option says otherwise).
struct Naming {
  bool upper = false;
  std::string extension = kExtension;
};

// Whether ext can be an extension of insert files: a '.' and one to 15
// letters, digits or '_'.
bool valid_extension(const std::string &ext);

// The file name of an insert; name holds its six columns.
std::string file_name_of(const std::string &name);
std::string file_name_of(const std::string &name, const Naming &naming);

// Why file maps to no insert name, naming the name it would give when it
// is one that is too long ("maps to insert name MPI_DUMMY, 9 characters,
// more than six").
std::string why_no_insert_name(const std::string &file);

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
bool is_export_name(const std::string &file, const Naming &naming);

// The first byte of the n at text that a text line may not hold (a control
// byte other than a tab), or -1 when there is none.
int first_control_byte(const char *text, size_t n);

struct Manifest {
  int64_t directory_size = 0;
  bool text = true;                // record form of the library
  bool keep_case = false;          // the library files its text as given
  int version = 3;
  std::vector<std::string> files;  // form 1: directory order; 2 and 3: by name
  // The last line of each insert (trailing blanks removed) that is not a
  // plain END, by file; form 2 and 3 (from the entries) only.
  std::vector<std::string> last_lines;  // parallel to files, "" for END
  bool unfinished = false;              // an export under way (or killed)
  Naming naming;
  bool with_end = false;  // form 2 and 3: the files hold their END lines
};

// The manifest as export writes it.
std::string format_manifest(const Manifest &m);

// Parses the manifest's text; false with error set ("line N: ...").  A
// form 3 manifest names no files unless it is marked unfinished.
bool parse_manifest(const std::string &text, Manifest &m, std::string &error);

// The text of an insert's entry (form 3): nothing when its last line is a
// plain END, else that line and a newline.
std::string format_entry(const std::string &last);

// Reads an entry's text into last ("" for END); false with error set.
bool parse_entry(const std::string &text, std::string &last, std::string &error);

}  // namespace host

namespace host {

// Files the text of one source file as import files it, appending its
// records (80 columns, then a newline when text) to image and counting
// them in count.  A last line without its newline is a line, and "\r\n"
// ends a line as "\n" does.  An END line is added when the text has none.
// False with error set ("line N: ...") for a line over 80 columns, a
// control byte, or a line after the END line.  keep_case files for a
// library that keeps case: each line as it is.  end_line is the line added
// when the text has no END line.
bool file_text(const std::string &source, bool text, bool keep_case, std::string &image, int64_t &count,
               std::string &error, const std::string &end_line = "END");

}  // namespace host
