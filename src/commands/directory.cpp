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
  char buf_[96];
  size_t len_ = 0;
};

void empty_line() { ReportLine().emit(); }

}  // namespace
}  // namespace commands

extern "C" void VELK_DIR(const int64_t *maxrec) {
  using commands::ReportLine;
  platform::CallScope scope;
  const int64_t n = commands::census().live;
  if (n > 0) {
    commands::empty_line();
    ReportLine().text(" NAME     LENGTH").emit();
    commands::empty_line();
  }

  const int64_t lul = VELK_LUNITS.LUL;
  const int64_t last = VELK_IFHEAD.NLINES + 1;
  const bool current = store::current_layout();
  struct Tally {
    int32_t out;
    int64_t deleted = 0, recoverable = 0;
  } tally{platform::unit_number(VELK_LUNITS.LUO)};
  VELK_WORDS.IDIR = 2;
  store::visit_lines(
      lul, 2, last, current,
      [](void *context, int64_t rec, const char *name, int64_t start, int64_t count) {
        Tally &t = *static_cast<Tally *>(context);
        VELK_WORDS.IDIR = rec + 1;
        if (start == 0) {
          ++t.deleted;
          t.recoverable += count;
          return;
        }
        // " NAME    COUNT": the name, then the count in six columns.  This
        // line is most of the report, so it is put together here rather
        // than piece by piece.
        char line[15] = {' ', 0, 0, 0, 0, 0, 0, ' ', ' '};
        std::memcpy(line + 1, name, 6);
        if (count >= 0 && count <= 999999) {
          int at = 15;
          for (int64_t v = count; at == 15 || v != 0; v /= 10) line[--at] = static_cast<char>('0' + v % 10);
          while (at > 9) line[--at] = ' ';
        } else {
          platform::format_int_field(line + 9, 6, count);
        }
        platform::write_line(t.out, line, sizeof line);
      },
      &tally);
  const int64_t deleted = tally.deleted, recoverable = tally.recoverable;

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
