// prompt.h -- the command lines a user types at a terminal, read through a
// line editor: the keys of an editing line (arrows, ^A, ^E, ^K and the
// rest, and what ~/.editrc binds), the earlier lines on the up arrow, and
// the tab key completing a command word.
//
// The editor library is loaded when a session opens an editor, not when
// the program starts: the tools and the sessions of scripts and pipes,
// which are most of the starts, never pay for loading it.
#pragma once

#include <string>
#include <vector>

#include "librarian/history.h"

struct editline;  // the editor library's EditLine

namespace host {

class LineEditor {
 public:
  LineEditor() = default;
  LineEditor(const LineEditor &) = delete;
  LineEditor &operator=(const LineEditor &) = delete;
  // Puts the terminal back as the editor found it.
  ~LineEditor();

  // Starts the editor on standard input and output, which are terminals,
  // completing words (upper case: the command words) with the tab key.
  // False with error set when the editor library cannot be loaded or
  // started; the caller then reads lines as from any file.
  bool open(std::vector<std::string> words, std::string &error);

  // Takes history's lines as the earlier lines, and keeps each line
  // remembered from now on in it as well.
  void keep_history(HistoryFile *history);

  // One line typed after prompt, without its line end.  False at the end
  // of input (^D on an empty line), or with err set when reading failed.
  bool read(const char *prompt, std::string &line, int &err);

  // Makes line the latest of the earlier lines (a line that repeats the
  // latest is kept once), and appends it to the history file.  False
  // with error set when the file could not be written; it is then no
  // longer kept.
  bool remember(const std::string &line, std::string &error);

  // What the tab key does with the line before the cursor: the text to
  // insert, or empty with matches set to the command words that begin
  // with what was typed (none, or more than one that share no more).
  // Only the first word is completed, in lower case when it was begun in
  // lower case.
  std::string completion(const std::string &before, std::vector<std::string> &matches) const;

 private:
  struct Handles;
  static unsigned char on_tab(::editline *el, int key);
  static char *prompt_of(::editline *el);

  Handles *h_ = nullptr;
  std::vector<std::string> words_;
  const char *prompt_ = "";
  HistoryFile *history_ = nullptr;
  std::string latest_;
};

}  // namespace host
