// directory.cpp -- the directory report (DIR): the live inserts with
// their lengths, the space in use, and what a pack would give back.
#include <cstring>

#include "commands/commands.h"
#include "platform/platform.h"
#include "state/state.h"
#include "store/records.h"

namespace commands {
namespace {

// A report line assembled piece by piece; numbers take six columns.
class ReportLine {
 public:
  ReportLine &text(const char *s) {
    size_t n = std::strlen(s);
    std::memcpy(buf_ + len_, s, n);
    len_ += n;
    return *this;
  }
  ReportLine &number(int64_t v) {
    platform::format_int_field(buf_ + len_, 6, v);
    len_ += 6;
    return *this;
  }
  ReportLine &chars(const char *s, size_t n) {
    std::memcpy(buf_ + len_, s, n);
    len_ += n;
    return *this;
  }
  void emit() { platform::write_line(platform::unit_number(VELK_LUNITS.LUO), buf_, len_); }

 private:
  // The appenders do not check for room. The longest line built here is the plural deleted-entries
  // line, 12 + 6 + 31 = 49 bytes, so weigh any longer text against this size.
  char buf_[96];
  size_t len_ = 0;
};

void empty_line() { ReportLine().emit(); }

// The walk that lists the live entries, " NAME    COUNT" each, and counts
// the entries, live and deleted, and the records the deleted ones hold.
// The lines are put together in a chunk, handed to the report unit a
// chunk at a time: a call for each line costs as much as the line itself.
class Listing {
 public:
  static constexpr size_t kLength = 15;  // the name, then the count in six columns

  explicit Listing(int32_t out) : out_(out) {}

  static void take(void *context, int64_t rec, const char *name, int64_t start, int64_t count) {
    Listing &l = *static_cast<Listing *>(context);
    VELK_WORDS.IDIR = rec + 1;
    if (start == 0) {
      ++l.deleted;
      l.recoverable += count;
      return;
    }
    ++l.live;
    char *line = l.chunk_ + l.used_ * kStride;
    line[0] = ' ';
    std::memcpy(line + 1, name, 6);
    line[7] = line[8] = ' ';
    if (count >= 0 && count <= 999999) {
      constexpr int kEnd = static_cast<int>(kLength);
      int at = kEnd;
      for (int64_t v = count; at == kEnd || v != 0; v /= 10) line[--at] = static_cast<char>('0' + v % 10);
      while (at > 9) line[--at] = ' ';
    } else {
      platform::format_int_field(line + 9, 6, count);
    }
    line[kLength] = '\n';
    if (++l.used_ == kLines) l.hand_over();
  }

  void hand_over() {
    platform::write_lines(out_, chunk_, kLength, used_);
    used_ = 0;
  }

  int64_t live = 0, deleted = 0, recoverable = 0;

 private:
  static constexpr size_t kStride = kLength + 1, kLines = 256;
  int32_t out_;
  size_t used_ = 0;
  char chunk_[kLines * kStride];
};

}  // namespace
}  // namespace commands

extern "C" void VELK_DIR(const int64_t *maxrec) {
  using commands::ReportLine;
  platform::CallScope scope;
  commands::require_sound_header();
  const int64_t lul = VELK_LUNITS.LUL;
  const int64_t last = VELK_IFHEAD.NLINES + 1;
  const bool current = store::current_layout();
  // One walk lists and counts; the heading needs only to know that there is
  // a live entry, which the first lines tell.  A directory line that does
  // not read ends the process where the walk meets it, before the counts.
  if (store::find_live(lul, 2, last, current) <= last) {
    commands::empty_line();
    ReportLine().text(" NAME     LENGTH").emit();
    commands::empty_line();
  }
  commands::Listing listing(platform::unit_number(VELK_LUNITS.LUO));
  VELK_WORDS.IDIR = 2;
  store::visit_lines(lul, 2, last, current, commands::Listing::take, &listing);
  listing.hand_over();
  const int64_t n = listing.live, deleted = listing.deleted, recoverable = listing.recoverable;

  commands::empty_line();
  ReportLine().text(" NUMBER OF INSERTS: ").number(n).emit();
  const int64_t used = VELK_IFHEAD.NXTDIR - 2;
  if (used > 1) {
    ReportLine().text(" ").number(used).text(" DIRECTORY LINES USED/").number(VELK_IFHEAD.NDIRSZ).text(" ALLOCATED.").emit();
  } else if (used == 1) {
    ReportLine().text(" ").number(1).text(" DIRECTORY LINE USED/").number(VELK_IFHEAD.NDIRSZ).text(" ALLOCATED.").emit();
  }
  ReportLine().text(" ").number(VELK_IFHEAD.NXTREC - 1).text(" LIBRARY RECORDS USED/").number(*maxrec).text(" ALLOCATED.").emit();
  if (recoverable > 1) {
    commands::empty_line();
    ReportLine().text(" THERE ARE: ").number(recoverable).text(" RECOVERABLE LIBRARY RECORDS.").emit();
  } else if (recoverable == 1) {
    commands::empty_line();
    ReportLine().text(" THERE ARE: ").number(1).text(" RECOVERABLE LIBRARY RECORD.").emit();
  }
  if (deleted > 1) {
    ReportLine().text("            ").number(deleted).text(" RECOVERABLE DIRECTORY RECORDS.").emit();
  } else if (deleted == 1) {
    ReportLine().text("            ").number(1).text(" RECOVERABLE DIRECTORY RECORD.").emit();
  }
}
