// library_view.h -- a library opened for reading by the tools (export,
// grep, expand): mapped, judged by the integrity check, and read from the
// map without the system's units.
//
// The view refuses a library that the check finds unsound, with the
// check's own words, so a tool never reads text through a directory that
// contradicts itself.  A name filed twice (a replace interrupted before it
// deleted the old text) reads as the commands read it: the first entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/check.h"
#include "shared/lock.h"

namespace host {

class LibraryView {
 public:
  LibraryView() = default;
  LibraryView(const LibraryView &) = delete;
  LibraryView &operator=(const LibraryView &) = delete;
  ~LibraryView();

  // Opens path read-only (a FIFO or device is refused without waiting),
  // takes the shared lock, waiting up to wait_seconds for a command that
  // writes (and following the name when another process packed), maps the
  // file and checks it.  Returns false with error set (naming path) when
  // the file cannot be read or is not a sound library, or when the wait
  // ran out: timed_out() then says so, and the tool exits kExitTimedOut.
  bool open(const std::string &path, std::string &error, int64_t wait_seconds = kDefaultWaitSeconds);
  bool timed_out() const { return timed_out_; }

  // The check's report: header fields, file form, every live entry.
  const Report &report() const { return report_; }

  // The live inserts in directory order, the first entry of each name.
  const std::vector<Entry> &inserts() const { return inserts_; }

  // The 80 columns of line i (from 0) of insert e, i < e.count.
  const char *line(const Entry &e, int64_t i) const;

  // The 80 columns of record n (from 1) of the file.
  const char *record(int64_t n) const;

 private:
  int fd_ = -1;
  const char *data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
  bool timed_out_ = false;
  Report report_;
  std::vector<Entry> inserts_;
};

// A name without its trailing blanks.
std::string trimmed_name(const std::string &name);

// The length of the 80 columns at line without their trailing blanks.
size_t trimmed_length(const char *line);

}  // namespace host
