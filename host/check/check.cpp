// check.cpp -- the integrity check (velk --check LIBRARY).
//
// Divisions: the record layouts as the check reads them; the passes over
// an image of the file (form, header, invariants, directory, entries,
// leftovers); reading the file; the printed report.
//
// The layouts are written out here again on purpose: the check is the
// judge of what the system wrote, so it must not read through the
// system's own code.  What it accepts is exactly what the system reads:
//   - a file with a newline after its first 80 bytes is text, 81-byte
//     records, and its whole records are the library (part of one may
//     follow, where a write past the end was cut short); any other file of
//     whole 80-byte records is raw; nothing else connects;
//   - an integer field ignores blanks, allows one sign before its digits,
//     and is 0 when blank;
//   - column 80 of the header selects the layout (1 current, else legacy);
//   - a directory line whose column 18 is blank is read in the legacy
//     layout, whatever the header says.
#include "check.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace host {
namespace {

constexpr size_t kColumns = 80;

struct Field {
  int column;  // first column, from 0
  int width;
  const char *name;
};

constexpr Field kHeader[4] = {{0, 6, "NLINES"}, {7, 6, "NXTDIR"}, {14, 6, "NXTREC"}, {21, 6, "NDIRSZ"}};
constexpr Field kLegacyHeader[4] = {{0, 5, "NLINES"}, {6, 5, "NXTDIR"}, {12, 5, "NXTREC"}, {18, 5, "NDIRSZ"}};
constexpr int kLayoutColumn = 79;
// Column 73 of the header: K in a library that files its text as given.
// Lower case in its inserts is then what was filed, never damage.
constexpr int kKeepCaseColumn = 72;
constexpr Field kStart{6, 6, "start record"}, kCount{12, 6, "line count"};
constexpr Field kLegacyStart{6, 5, "start record"}, kLegacyCount{11, 5, "line count"};
constexpr int kMarkColumn = 17;  // column 18: blank in a legacy directory line
constexpr char kDeleted[7] = " EMPTY";
// The delete note in the header's columns 28-72: its texts and fields.
constexpr int kNoteColumn = 28;
constexpr char kNoteLabel[] = "DELETING RECORD ";
constexpr Field kNoteRecord{44, 6, "its record"}, kNoteCount{57, 6, "its line count"};
constexpr int kNoteCountLabelColumn = 50, kNoteLayoutLabelColumn = 63, kNoteLayoutColumn = 71;
constexpr char kNoteCountLabel[] = " COUNT ", kNoteLayoutLabel[] = " LAYOUT ";

bool parse_number(const char *p, int width, int64_t *value) {
  int64_t v = 0;
  bool negative = false, sign = false, digit = false;
  for (int i = 0; i < width; ++i) {
    const char c = p[i];
    if (c == ' ') continue;
    if ((c == '+' || c == '-') && !sign && !digit) {
      sign = true;
      negative = c == '-';
    } else if (c >= '0' && c <= '9') {
      digit = true;
      v = v * 10 + (c - '0');
    } else {
      return false;
    }
  }
  *value = negative ? -v : v;
  return true;
}

// The bytes of a field for a report: quoted, unprintable bytes as \xHH.
std::string quoted(const char *p, size_t n) {
  std::string s = "\"";
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      s += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      s += hex;
    }
  }
  return s + "\"";
}

std::string columns(const Field &f) {
  return "columns " + std::to_string(f.column + 1) + "-" + std::to_string(f.column + f.width);
}

std::string span(int64_t first, int64_t count) {
  if (count == 1) return "record " + std::to_string(first);
  return "records " + std::to_string(first) + "-" + std::to_string(first + count - 1);
}

// The bytes of the file the check reads: an image in memory, or the file
// itself read through one window of kWindow bytes, so that a file of any
// size is checked in bounded memory.  The passes go through the records in
// order, so the window moves forward and each byte is read about once.
class Bytes {
 public:
  Bytes(const char *data, size_t size) : data_(data), size_(size) {}
  Bytes(int fd, size_t size) : fd_(fd), size_(size) {}

  size_t size() const { return size_; }

  // The length bytes at offset (within size()); valid until the next call.
  const char *at(size_t offset, size_t length) {
    if (data_) return data_ + offset;
    if (offset < window_at_ || offset + length > window_at_ + window_len_) fill(offset);
    return window_.data() + (offset - window_at_);
  }

 private:
  static constexpr size_t kWindow = size_t{1} << 20;

  void fill(size_t offset) {
    window_len_ = std::min(kWindow, size_ - offset);
    window_.resize(kWindow);
    window_at_ = offset;
    size_t done = 0;
    while (done < window_len_) {
      ssize_t n = pread(fd_, window_.data() + done, window_len_ - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // The file shrank (or failed) while it was read: what is gone reads as
    // NUL bytes, which no record holds where the check looks.
    std::fill(window_.begin() + static_cast<std::ptrdiff_t>(done),
              window_.begin() + static_cast<std::ptrdiff_t>(window_len_), '\0');
  }

  const char *data_ = nullptr;
  int fd_ = -1;
  size_t size_ = 0;
  std::vector<char> window_;
  size_t window_at_ = 0, window_len_ = 0;
};

class Checker {
 public:
  Checker(Bytes &bytes, Report &report) : bytes_(bytes), size_(bytes.size()), r_(report) {}

  void run() {
    if (!form()) return;
    if (!header()) {
      newlines(r_.records);
      return;
    }
    invariants();
    newlines(std::min(r_.records, r_.nxtrec - 1));
    directory();
    entries();
    leftovers();
  }

 private:
  Bytes &bytes_;
  size_t size_;
  Report &r_;

  size_t record_size() const { return r_.text ? kColumns + 1 : kColumns; }
  const char *record(int64_t n) { return bytes_.at(static_cast<size_t>(n - 1) * record_size(), record_size()); }

  void add(Finding kind, int64_t first, int64_t last, std::string text) {
    r_.problems.push_back(Problem{kind, first, last, std::move(text)});
  }

  // The file form, decided as the unit service decides it when it
  // connects the file: a newline after the first 80 bytes makes it text,
  // its whole records the library; else whole 80-byte records are raw.
  bool form() {
    if (size_ == 0) {
      add(Finding::kEmpty, 0, 0, "the file is empty: no header record (INI makes a library)");
      return false;
    }
    if (size_ > kColumns && *bytes_.at(kColumns, 1) == '\n') {
      r_.text = true;
    } else if (size_ % kColumns == 0) {
      r_.text = false;
    } else {
      add(Finding::kForm, 0, 0,
          "the size, " + std::to_string(size_) +
              " bytes, is no whole number of 80-byte records, and record 1 ends in no newline");
      return false;
    }
    r_.records = static_cast<int64_t>(size_ / record_size());
    if (const size_t tail = size_ % record_size(); r_.text && tail != 0) {
      add(Finding::kPartial, r_.records + 1, r_.records + 1,
          "leftover: " + std::to_string(tail) +
              " bytes of a record after the last whole one (a write past the end cut short; "
              "the next record written there replaces them)");
    }
    return true;
  }

  bool header() {
    const char *h = record(1);
    int64_t mark = 0;
    if (!parse_number(h + kLayoutColumn, 1, &mark)) {
      add(Finding::kHeader, 1, 1, "header unreadable: column 80 holds " + quoted(h + kLayoutColumn, 1));
      return false;
    }
    r_.current_layout = mark == 1;
    const Field *fields = r_.current_layout ? kHeader : kLegacyHeader;
    int64_t *values[4] = {&r_.nlines, &r_.nxtdir, &r_.nxtrec, &r_.ndirsz};
    for (int i = 0; i < 4; ++i) {
      const Field &f = fields[i];
      if (!parse_number(h + f.column, f.width, values[i])) {
        add(Finding::kHeader, 1, 1,
            std::string("header unreadable: ") + f.name + " (" + columns(f) + ") holds " +
                quoted(h + f.column, static_cast<size_t>(f.width)));
        return false;
      }
    }
    r_.header_read = true;
    r_.keeps_case = h[kKeepCaseColumn] == 'K';
    note(h);
    return true;
  }

  // A delete note: its record reads as a deleted entry.  A note that does
  // not read, or names a record outside the lines in use, is damage: the
  // commands do not know which line it meant.
  void note(const char *h) {
    if (std::memcmp(h + kNoteColumn, kNoteLabel, sizeof kNoteLabel - 1) != 0) return;
    int64_t rec = 0, count = 0;
    const bool reads = std::memcmp(h + kNoteCountLabelColumn, kNoteCountLabel, sizeof kNoteCountLabel - 1) == 0 &&
                       std::memcmp(h + kNoteLayoutLabelColumn, kNoteLayoutLabel, sizeof kNoteLayoutLabel - 1) == 0 &&
                       (h[kNoteLayoutColumn] == '0' || h[kNoteLayoutColumn] == '1') &&
                       parse_number(h + kNoteRecord.column, kNoteRecord.width, &rec) &&
                       parse_number(h + kNoteCount.column, kNoteCount.width, &count);
    if (!reads) {
      add(Finding::kNote, 1, 1, "header: a delete note that does not read: " + quoted(h + 27, 52));
    } else if (rec < 2 || rec > r_.nlines + 1 || rec > r_.records) {
      add(Finding::kNote, 1, 1,
          "header: a delete note of record " + std::to_string(rec) + ", which is no directory line in use");
    } else {
      r_.noted = rec;
      r_.noted_count = count;
      add(Finding::kUnfinishedDelete, rec, rec,
          "leftover: a delete of this line was cut short (the header's note); it reads as a deleted entry, "
          "and the next command that writes finishes it");
    }
  }

  void invariants() {
    const std::string nums = " (NLINES " + std::to_string(r_.nlines) + ", NXTDIR " +
                             std::to_string(r_.nxtdir) + ", NXTREC " + std::to_string(r_.nxtrec) +
                             ", NDIRSZ " + std::to_string(r_.ndirsz) + ")";
    if (r_.nlines != r_.nxtdir - 2) add(Finding::kNlines, 1, 1, "header: NLINES is not NXTDIR - 2" + nums);
    if (r_.nxtdir < 2 || r_.nxtdir > r_.ndirsz + 2) {
      add(Finding::kNxtdir, 1, 1, "header: NXTDIR is outside 2 to NDIRSZ + 2" + nums);
    }
    if (r_.nxtrec < r_.ndirsz + 2) add(Finding::kNxtrec, 1, 1, "header: NXTREC is below NDIRSZ + 2" + nums);
    if (r_.records < r_.nxtrec - 1) {
      add(Finding::kShort, 0, 0,
          "the file holds " + std::to_string(r_.records) + " records, but records 1 to " +
              std::to_string(r_.nxtrec - 1) + " are in use (NXTREC " + std::to_string(r_.nxtrec) + ")");
    }
  }

  // Text records in use must end in their newline; a run of damaged
  // records is one problem.
  void newlines(int64_t last) {
    if (!r_.text) return;
    int64_t first_bad = 0;
    for (int64_t n = 1; n <= last + 1; ++n) {
      const bool bad = n <= last && record(n)[kColumns] != '\n';
      if (bad && first_bad == 0) first_bad = n;
      if (!bad && first_bad != 0) {
        add(Finding::kNoNewline, first_bad, n - 1, "no newline after column 80");
        first_bad = 0;
      }
    }
  }

  // The directory lines in use, records 2 to NLINES + 1, as the commands
  // read them.
  void directory() {
    const int64_t last = r_.nlines + 1;
    const int64_t present = std::min(last, r_.records);
    for (int64_t n = 2; n <= present; ++n) line(n);
    if (last > r_.records && last >= 2) {
      const int64_t first = std::max<int64_t>(2, r_.records + 1);
      add(Finding::kDirMissing, first, last, "directory lines in use are past the end of the file");
    }
  }

  void line(int64_t n) {
    if (n == r_.noted) {
      ++r_.deleted;
      r_.deleted_lines += r_.noted_count;
      return;
    }
    const char *rec = record(n);
    const bool current = r_.current_layout && rec[kMarkColumn] != ' ';
    const Field &fs = current ? kStart : kLegacyStart;
    const Field &fc = current ? kCount : kLegacyCount;
    int64_t start = 0, count = 0;
    if (!field(n, fs, &start) || !field(n, fc, &count)) return;
    const std::string name(rec, 6);
    if (start == 0) {
      ++r_.deleted;
      r_.deleted_lines += count;
      if (name != kDeleted) {
        add(Finding::kDeletedName, n, n, "start record 0 (a deleted entry) under the name " + quoted(rec, 6));
      }
      return;
    }
    r_.live.push_back(Entry{name, n, start, count});
  }

  bool field(int64_t n, const Field &f, int64_t *value) {
    const char *p = record(n) + f.column;
    if (parse_number(p, f.width, value)) return true;
    add(Finding::kDirUnreadable, n, n,
        std::string("directory line unreadable: ") + f.name + " (" + columns(f) + ") holds " +
            quoted(p, static_cast<size_t>(f.width)));
    return false;
  }

  void entries() {
    for (const Entry &e : r_.live) entry(e);
    overlaps();
    duplicates();
  }

  void entry(const Entry &e) {
    const std::string who = "insert " + quoted(e.name.data(), 6) + " ";
    if (e.name[0] == ' ') add(Finding::kBlankName, e.record, e.record, who + "has a name that begins with a blank");
    if (std::any_of(e.name.begin(), e.name.end(), [](char c) {
          const unsigned char u = static_cast<unsigned char>(c);
          return u < 32 || u == 127;
        })) {
      add(Finding::kControlName, e.record, e.record,
          "note: " + who + "has control bytes in its name (shown as '?' on a terminal)");
    }
    if (e.count < 0) {
      add(Finding::kNegativeCount, e.record, e.record, who + "has line count " + std::to_string(e.count));
      return;
    }
    const int64_t low = r_.ndirsz + 2, high = r_.nxtrec - 1;
    // An insert of no lines takes no record; it may stand at NXTREC.
    const bool inside = e.count == 0 ? e.start >= low && e.start <= high + 1
                                     : e.start >= low && e.start + e.count - 1 <= high;
    if (!inside) {
      add(Finding::kOutside, e.record, e.record,
          who + "(" + span(e.start, e.count) + ") is outside the insert records " +
              std::to_string(low) + "-" + std::to_string(high));
    }
  }

  void overlaps() {
    std::vector<const Entry *> by_start;
    for (const Entry &e : r_.live) {
      if (e.count > 0) by_start.push_back(&e);
    }
    std::stable_sort(by_start.begin(), by_start.end(),
                     [](const Entry *a, const Entry *b) { return a->start < b->start; });
    const Entry *reach = nullptr;  // the entry that reaches furthest so far
    for (const Entry *e : by_start) {
      if (reach && e->start <= reach->start + reach->count - 1) {
        add(Finding::kOverlap, e->record, e->record,
            "insert " + quoted(e->name.data(), 6) + " (" + span(e->start, e->count) + ") overlaps insert " +
                quoted(reach->name.data(), 6) + " of record " + std::to_string(reach->record) + " (" +
                span(reach->start, reach->count) + ")");
      }
      if (!reach || e->start + e->count > reach->start + reach->count) reach = e;
    }
  }

  void duplicates() {
    std::map<std::string, int64_t> first;
    for (const Entry &e : r_.live) {
      auto [at, fresh] = first.emplace(e.name, e.record);
      if (fresh) continue;
      add(Finding::kDuplicate, e.record, e.record,
          "leftover: insert " + quoted(e.name.data(), 6) + " is filed again here; commands find the one at record " +
              std::to_string(at->second) + " (a replace interrupted before it deleted the old text)");
    }
  }

  // Unused directory records should be blank; runs of records that are not
  // are reported as one leftover each.
  void leftovers() {
    if (r_.nxtdir < 2) return;
    const int64_t last = std::min(r_.ndirsz + 1, r_.records);
    int64_t first_used = 0;
    for (int64_t n = r_.nxtdir; n <= last + 1; ++n) {
      const bool used = n <= last && !blank(record(n));
      if (used && first_used == 0) first_used = n;
      if (!used && first_used != 0) {
        add(Finding::kLeftover, first_used, n - 1,
            "leftover: unused directory record not blank (an ADD or INI interrupted; "
            "the next ADD or PAC writes over it)");
        first_used = 0;
      }
    }
  }

  static bool blank(const char *rec) {
    for (size_t i = 0; i < kColumns; ++i) {
      if (rec[i] != ' ') return false;
    }
    return true;
  }
};

// Opens a regular file for the check, with a shared lock when it can have
// one (noting a file another process holds).  -1 with a problem added when
// it cannot be read.
int open_for_check(const char *path, struct stat &st, Report &report) {
  auto fail = [&](Finding kind, const std::string &why) {
    report.problems.push_back(Problem{kind, 0, 0, why});
    return -1;
  };
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(Finding::kOpen, std::string("cannot open: ") + strerror(errno));
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail(Finding::kNotRegular, "not a regular file");
  }
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    report.problems.push_back(Problem{Finding::kBusy, 0, 0,
                                      "in use by another process, which may be changing it now"});
  }
  return fd;
}

std::string summary(const Report &r) {
  size_t damage = 0, leftovers = 0, notes = 0;
  for (const Problem &p : r.problems) {
    if (is_damage(p.kind)) {
      ++damage;
    } else if (p.kind == Finding::kControlName) {
      ++notes;
    } else if (p.kind != Finding::kBusy) {
      ++leftovers;
    }
  }
  std::string s;
  if (damage > 0) {
    s = "NOT SOUND: " + std::to_string(damage) + (damage == 1 ? " problem" : " problems");
  } else {
    s = "sound: " + std::to_string(r.records) + (r.text ? " text" : " raw") + " records; " +
        std::to_string(r.nlines) + " of " + std::to_string(r.ndirsz) + " directory lines in use; " +
        std::to_string(r.live.size()) + (r.live.size() == 1 ? " insert, " : " inserts, ") +
        std::to_string(r.deleted) + " deleted";
    if (r.keeps_case) s += "; keeps case";
  }
  if (leftovers > 0) s += "; " + std::to_string(leftovers) + (leftovers == 1 ? " leftover" : " leftovers");
  if (notes > 0) s += "; " + std::to_string(notes) + (notes == 1 ? " note" : " notes");
  return s;
}

}  // namespace

bool is_damage(Finding kind) {
  return kind != Finding::kLeftover && kind != Finding::kDuplicate && kind != Finding::kPartial &&
         kind != Finding::kBusy && kind != Finding::kControlName && kind != Finding::kUnfinishedDelete;
}

bool Report::sound() const {
  return std::none_of(problems.begin(), problems.end(), [](const Problem &p) { return is_damage(p.kind); });
}

size_t Report::count(Finding k) const {
  return static_cast<size_t>(
      std::count_if(problems.begin(), problems.end(), [k](const Problem &p) { return p.kind == k; }));
}

Report check_image(const char *data, size_t size) {
  Report report;
  Bytes bytes(data, size);
  Checker(bytes, report).run();
  return report;
}

Report check_file(const char *path) {
  Report opening;
  struct stat st;
  const int fd = open_for_check(path, st, opening);
  if (fd < 0) return opening;
  Report report;
  Bytes bytes(fd, static_cast<size_t>(st.st_size));
  Checker(bytes, report).run();
  close(fd);  // releases the shared lock
  report.problems.insert(report.problems.begin(), opening.problems.begin(), opening.problems.end());
  return report;
}

int check_library(const char *path, std::FILE *out) {
  const Report r = check_file(path);
  for (const Problem &p : r.problems) {
    std::string where;
    if (p.first > 0) {
      where = (p.last > p.first ? "records " + std::to_string(p.first) + "-" + std::to_string(p.last)
                                : "record " + std::to_string(p.first)) +
              ": ";
    }
    fprintf(out, "%s: %s%s\n", path, where.c_str(), p.text.c_str());
  }
  fprintf(out, "%s: %s\n", path, summary(r).c_str());
  fflush(out);
  return r.sound() ? 0 : 1;
}

}  // namespace host
