// history.h -- the command lines typed at a terminal, kept from one
// session to the next in a file of the user's own.
//
// The file is $XDG_STATE_HOME/velk/history (~/.local/state/velk/history
// when XDG_STATE_HOME is unset, empty or not an absolute path), one line a
// command, oldest first.  Its directory is made with mode 0700 and the file
// with mode 0600, since the lines may name files and inserts the user
// keeps to themselves.  Neither is ever reached through a symbolic link,
// and a file that is not a regular one, or not the user's, is not used: a
// link planted there must not make the session append to, or read, a file
// of someone else's choosing.
#pragma once

#include <string>
#include <vector>

namespace host {

// The history file's name from the environment; empty, with error set,
// when neither XDG_STATE_HOME nor HOME gives a place for it.
std::string history_path(std::string &error);

class HistoryFile {
 public:
  // The lines a session takes from the file; a file grown past
  // kRewriteBytes is written again with only these.
  static constexpr size_t kKeptLines = 1000;
  static constexpr size_t kRewriteBytes = 256 * 1024;

  HistoryFile() = default;
  HistoryFile(const HistoryFile &) = delete;
  HistoryFile &operator=(const HistoryFile &) = delete;
  ~HistoryFile();

  // Opens the file at path for appending, creating it and the directories
  // above it when they are missing, and reads the lines it keeps.  False
  // with error set when it cannot, or will not, be used.
  bool open(const std::string &path, std::string &error);

  // The last kKeptLines lines of the file when it was opened, oldest
  // first, empty ones left out.
  const std::vector<std::string> &lines() const { return lines_; }

  // Appends one line at once, so that a session that is killed keeps what
  // was typed before.  False with error set; the file is closed then.
  bool append(const std::string &line, std::string &error);

  bool is_open() const { return fd_ >= 0; }

 private:
  bool open_file(std::string &error);
  bool read_lines(std::string &error);

  std::string path_;
  int fd_ = -1;
  std::vector<std::string> lines_;
};

}  // namespace host
