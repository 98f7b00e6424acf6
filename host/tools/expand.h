// expand.h -- velk expand: Fortran source with INCLUDE lines made
// compile-ready from the inserts of one or more libraries.
//
// The parts, each testable on its own: the form of a source and the
// recognition of an INCLUDE line (pure functions of a line); a library as
// the expansion reads it (a shelf: the tools' view of the file and an
// index from name to insert, built once); and the expansion of one source over the shelves
// in search order.  They live in expand.cpp (the form, the INCLUDE and
// line-directive lines, the expansion), expand_shelf.cpp (the shelf) and
// expand_read.cpp (a source read whole, or through cpp first); the tool
// itself (arguments, files, the make rule and the list) in
// expand_tool.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/library_view.h"
#include "shared/lock.h"

namespace host::expand {

enum class Form { kFixed, kFree };

// The form that a Fortran compiler gives a file of that name: .f .for .ftn
// .fpp (in either case) fixed, .f90 .f95 .f03 .f08 (either case) free.
// False for any other name.
bool form_of(const std::string &path, Form &form);

// When line (without its line end) is an INCLUDE line, sets name to the
// text between its quotes and returns true.  An INCLUDE line is: optional
// blanks, INCLUDE in any case (in fixed form with blanks anywhere inside
// it, which fixed form ignores), optional blanks, the name between single or
// double quotes, then optional blanks and an optional ! comment.  As in a
// Fortran string, the quote doubled inside the name stands for itself:
// 'A''B' names A'B.  A comment
// line is never one: in fixed form a line with C, c, * or ! in column 1,
// in free form a line whose first non-blank is !.  In fixed form only
// columns 1-72 are read, as the compiler reads them, so sequence numbers
// in columns 73-80 do not hide a directive.
bool scan_include(std::string_view line, Form form, std::string &name);

// A line directive, as cpp writes them and compilers read them: "#",
// optional blanks, optionally "line", a line number, the file between
// double quotes (\\, \" and octal escapes as in C), and optional flags
// (3: the lines that follow come from a system header).
struct Marker {
  int64_t line = 0;
  std::string file;
  bool system_header = false;
};
bool scan_line_marker(std::string_view line, Marker &marker);

// The name under which a library files the insert that an INCLUDE line
// names: the written name without the first extension of strip that it
// ends with (compared in any case, and only when something is left), in
// upper case.
std::string insert_name(std::string_view written, const std::vector<std::string> &strip);

// A library as the expansion reads it: the view of the file, and an index
// from name to insert built once, so that an INCLUDE line costs one hash
// lookup per library, never a walk of the directory.
struct Shelf {
  std::string label;  // as the user named it (-L)
  std::unique_ptr<LibraryView> view;
  std::unordered_map<std::string, const Entry *> index;  // name without trailing blanks
  bool consulted = false;  // a lookup has looked into it
};

// Opens the library at path (label = path), waiting up to wait_seconds
// for a command that writes it, and indexes its inserts; a name filed
// twice is the first entry, as the commands read it.  False with error set
// when it cannot be read, is not sound, or the wait ran out
// (shelf.view->timed_out()).
bool open_shelf(const std::string &path, Shelf &shelf, std::string &error,
                int64_t wait_seconds = kDefaultWaitSeconds);

// The number of lines of insert e without its END line, and its i-th line
// (from 0): the record's 80 columns with trailing blanks removed.
int64_t insert_length(const Shelf &shelf, const Entry &e);
std::string_view insert_line(const Shelf &shelf, const Entry &e, int64_t i);

// The most lines an expansion reads, source lines and insert lines
// together, over all its sources: an insert that includes another twice,
// forty deep, would otherwise be read a million million times.
constexpr uint64_t kDefaultMaxLines = 1000000;
// The most bytes of source a run reads, all sources together, so that a
// source without end (a device, a line that never ends) is refused
// rather than read until memory runs out.
constexpr size_t kMaxSourceBytes = size_t{64} << 20;
// The errors told for one source; its expansion stops after them.
constexpr size_t kMaxErrors = 100;

struct Settings {
  bool mark = false;          // a comment line before and after each insert
  // Leave an INCLUDE line that names no insert a library holds (missing,
  // too long, no name at all) as it is.
  bool keep_missing = false;
  // A line directive before each insert's lines and after them, so that a
  // compiler names LIBRARY(NAME) and its line for an insert's lines and
  // the source's own lines after it.
  bool line_directives = false;
  // The source is cpp's output: its line directives are kept only with
  // line_directives, and the lines of cpp's own (system headers, its
  // <built-in> and <command-line> definitions) dropped.
  bool cpp_output = false;
  std::vector<std::string> strip;  // extensions that a name loses before lookup
  // Only the names: which inserts are used and which libraries consulted,
  // no text.  Each insert is then read once however often it is included.
  bool names_only = false;
  uint64_t max_lines = kDefaultMaxLines;
};

// An insert that a source uses, for --list.
struct Use {
  std::string name;
  const Shelf *shelf;
};

struct Outcome {
  std::string text;                 // the expanded source (empty with names_only)
  std::vector<std::string> errors;  // one line each, "SOURCE:LINE: ..."
  std::vector<Use> uses;            // each insert once, in order of first use
  uint64_t lines = 0;               // lines read so far, against max_lines
  // Set when the expansion stopped at max_lines ("SOURCE:LINE: ..."):
  // text is then incomplete.
  std::string stopped;
};

// Expands source (the bytes of the file named label) in form over shelves,
// searched in order, appending to outcome.  A name with a / is looked up
// by its last component (never opened as a file); outcome.lines counts on from
// where an earlier source left it.  Every line that is not an INCLUDE line
// is copied byte for byte.  The lines that replace an INCLUDE line end as
// it ends (LF or CR LF; a last line without a line end gives lines
// separated by LF and the last without one).  A CR before the LF of a line
// is no part of what is recognised.  Line directives of the source say
// where its lines come from, for messages and for the directives written
// after an insert.  An insert that includes itself,
// directly or through others, is found in time linear in the depth.
void expand_source(const std::string &label, std::string_view source, Form form,
                   const Settings &settings, std::vector<Shelf> &shelves, Outcome &outcome);

// Reads the file at path whole into text, refusing it when that would
// take more than room bytes.
bool read_source(const std::string &path, size_t room, std::string &text, std::string &error);

// cpp as velk expand runs it with --cpp: the program (the name "cpp",
// found on PATH, unless --cpp-program names another), the arguments that
// make it preprocess as gfortran -cpp does, and the user's -D, -U and -I.
struct Preprocessor {
  std::string program = "cpp";
  std::vector<std::string> options;  // "-DNAME=VALUE", "-UNAME", "-IDIR"
};

// Runs the preprocessor on the source at path, with no shell between (the
// arguments are a vector), and reads its standard output into text; its
// messages go to standard error as they come.  False with error set when
// it cannot be started, ends other than with status 0, or writes more
// than room bytes (it is then ended).
bool preprocess(const Preprocessor &cpp, const std::string &path, size_t room, std::string &text,
                std::string &error);

}  // namespace host::expand
