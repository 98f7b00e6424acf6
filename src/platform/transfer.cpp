// transfer.cpp -- record and line transfers on connected units.
//
// Divisions: direct-access records (a read-only shared mapping serves
// reads without a system call; writes gather in one run of consecutive
// records, handed over with one pwrite when the run breaks or the routine
// returns); sequential lines; flushing.
//
// Order matters more than anything here: a command writes insert lines,
// then the directory line, then the header, and the file survives a crash
// only if the operating system receives them in that order.  A run is
// therefore handed over before any write outside it is accepted.
#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/sys.h"
#include "platform/unit_table.h"
#include "velk.h"

namespace platform {
namespace {

constexpr size_t kRunLimit = 1 << 20;     // bytes gathered before a run is handed over
constexpr size_t kWritebackRun = 1 << 18; // a run this long starts its writeback when handed over
constexpr size_t kLineBuffer = 1 << 16;   // sequential read window and write buffer
constexpr size_t kMinMap = size_t{64} << 20;
// The longest line a sequential read takes: a longer one without a line
// end (the bytes of /dev/zero, a binary file) is a read error, not a wait
// for a newline that never comes.
constexpr size_t kLongestLine = size_t{1} << 20;
const char *const kLineTooLong = "a line of more than 1 MB without a line end";

constexpr char kBlankRecord[82] =
    "                                                                                \n";

Unit *direct_unit(int32_t number) {
  Unit *u = find_unit(number);
  return (u && u->kind == Kind::kDirect) ? u : nullptr;
}

bool grow(char **buf, size_t *cap, size_t need) {
  if (need <= *cap) return true;
  size_t n = *cap ? *cap : 4096;
  while (n < need) n *= 2;
  char *p = static_cast<char *>(realloc(*buf, n));
  if (!p) return false;
  *buf = p;
  *cap = n;
  return true;
}

}  // namespace

namespace {

// Appends text to line at *n, within size.
void put(char *line, size_t size, size_t *n, const char *text) {
  while (*text && *n < size) line[(*n)++] = *text++;
}

// A read of a mapped record of a file that another process cut short
// raises SIGBUS.  The process ends as on any failed read, with the unit
// service's report naming the file and the record, and exit status 2;
// nothing of the command that was running is handed over.  Only
// async-signal-safe calls here: the report is put together by hand.
void on_bus_error(int sig, siginfo_t *info, void *) {
  const Unit *u = unit_mapping(info ? info->si_addr : nullptr);
  if (!u) {
    // Not a mapped record: the default action, once the handler returns.
    sys::on_bus_error(nullptr);
    (void)sig;
    return;
  }
  char line[1200];
  size_t n = 0;
  put(line, sizeof line, &n, "velk: ");
  put(line, sizeof line, &n, u->path ? u->path : "the library");
  put(line, sizeof line, &n, ": read of record ");
  const size_t offset = static_cast<size_t>(static_cast<const char *>(info->si_addr) - u->map);
  char digits[24];
  size_t d = 0;
  for (size_t rec = offset / record_size(*u) + 1; rec > 0 && d < sizeof digits; rec /= 10) {
    digits[d++] = static_cast<char>('0' + rec % 10);
  }
  while (d > 0 && n < sizeof line) line[n++] = digits[--d];
  put(line, sizeof line, &n, " failed: the file changed size underneath (another process cut it short)\n");
  (void)sys::write_full(2, line, n);
  std::_Exit(2);
}

}  // namespace

// Maps the records on disk.  The mapping reserves room beyond the end of
// the file so that a growing library is remapped only now and then; bytes
// past the end are never touched.
bool cover(Unit &u) {
  size_t need = static_cast<size_t>(u.on_disk) * record_size(u);
  if (need <= u.map_len && u.map) return true;
  if (u.map) sys::unmap(u.map, u.map_len);
  u.map = nullptr;
  size_t len = need * 2 > kMinMap ? need * 2 : kMinMap;
  static bool handled = false;
  if (!handled) handled = sys::on_bus_error(on_bus_error) == 0;
  void *p = sys::map_shared_read(u.fd, len);
  if (p == MAP_FAILED) return false;
  u.map = static_cast<const char *>(p);
  u.map_len = len;
  return true;
}

namespace {

// Writes count records of the run, from its index from on.
bool write_part(Unit &u, int64_t from, int64_t count) {
  if (count <= 0) return true;
  size_t rs = record_size(u);
  off_t at = static_cast<off_t>(u.run_first - 1 + from) * static_cast<off_t>(rs);
  return sys::pwrite_full(u.fd, u.run + static_cast<size_t>(from) * rs, static_cast<size_t>(count) * rs, at) >= 0;
}

// The records of a run past the end of the file go out before those within
// it.  Readers look only at records within the file (the header among
// them), so a write cut short -- a killed process, a full disk -- leaves
// them as they were, and the file grown by records no reader looks at.
//
// A run that grows the file first sets the file's new size, so that the
// file always holds whole records: a process killed in the middle of the
// write leaves records of zero bytes past the end of the library, not
// part of a record that would make the file unreadable.  A file with no
// record yet is not grown first: killed before its first record is written,
// it would hold zero bytes where that record goes and connect as no library
// at all (the sibling of a first pack, which every later pack then could
// not write).  Written directly, it stays empty or gets its first record,
// and connecting ignores part of a record at its end.
bool flush_run(Unit &u) {
  if (u.run_count == 0) return true;
  u.written = true;
  const int64_t end = u.run_first + u.run_count - 1;
  const size_t rs = record_size(u);
  if (end > u.on_disk && u.on_disk > 0 &&
      sys::truncate_fd(u.fd, static_cast<off_t>(end) * static_cast<off_t>(rs)) != 0) {
    return false;
  }
  int64_t inside = u.on_disk - u.run_first + 1;
  if (inside < 0) inside = 0;
  if (inside > u.run_count) inside = u.run_count;
  if (!write_part(u, inside, u.run_count - inside) || !write_part(u, 0, inside)) {
    // A write cut short by a full disk or a file-size limit: the file is cut
    // back to the records it held, so that it reads as it did before.
    int err = errno;
    off_t whole = static_cast<off_t>(u.on_disk) * static_cast<off_t>(rs);
    struct stat st;
    if (sys::stat_fd(u.fd, &st) == 0 && st.st_size > whole) (void)sys::truncate_fd(u.fd, whole);
    errno = err;
    return false;
  }
  // A long run (a pack's lines, INI's directory) is sent on its way to
  // the disk at once when the commands sync: the sync at the end of the
  // step then waits for less, the disk having written while the command
  // went on.  A hint only: the sync reports any failure.
  const size_t bytes = static_cast<size_t>(u.run_count) * rs;
  if (bytes >= kWritebackRun && sync_policy() != SyncPolicy::kOff) {
    (void)sys::start_writeback(u.fd, static_cast<off_t>(u.run_first - 1) * static_cast<off_t>(rs),
                               static_cast<off_t>(bytes));
  }
  if (end > u.on_disk) u.on_disk = end;
  u.run_count = 0;
  return true;
}

// Appends one record to the run, handing the run over first when it is
// full; the run then starts again at this record.
void append_to_run(Unit &u, int64_t rec, const char *text) {
  size_t rs = record_size(u);
  size_t used = static_cast<size_t>(u.run_count) * rs;
  if (used + rs > kRunLimit && u.run_count > 0) {
    if (!flush_run(u)) end_io_failure(u.number, Op::kWrite, u.run_first, strerror(errno));
    used = 0;
  }
  if (u.run_count == 0) u.run_first = rec;
  if (!grow(&u.run, &u.run_cap, used + rs)) end_io_failure(u.number, Op::kWrite, rec, "out of memory");
  memcpy(u.run + used, text, kRecordLength);
  if (u.text) u.run[used + kRecordLength] = '\n';
  u.run_count++;
  if (rec > u.records) u.records = rec;
}

}  // namespace

// ---- direct access ------------------------------------------------------

const char *kNotDirect = "the unit is not connected for direct access";
const char *kNoRecord = "no such record";
const char *kDamaged = "damaged record: no newline after column 80";

namespace {

const char *locate(int32_t unit, int64_t rec, const char **record) {
  Unit *u = direct_unit(unit);
  if (!u) return kNotDirect;
  if (rec < 1 || rec > u->records) return kNoRecord;
  size_t rs = record_size(*u);
  if (u->run_count > 0 && rec >= u->run_first && rec < u->run_first + u->run_count) {
    *record = u->run + static_cast<size_t>(rec - u->run_first) * rs;
    return nullptr;
  }
  if (!cover(*u)) return strerror(errno);
  const char *p = u->map + static_cast<size_t>(rec - 1) * rs;
  if (u->text && p[kRecordLength] != '\n') return kDamaged;
  *record = p;
  return nullptr;
}

}  // namespace

int64_t map_records(int32_t unit, int64_t first, int64_t count, const char **base, size_t *stride) {
  Unit *u = direct_unit(unit);
  if (!u || first < 1 || count <= 0) return 0;
  int64_t last = first + count - 1;
  if (last > u->records) last = u->records;
  if (last < first) return 0;
  // Pending writes in the span go out first, so that the whole span can be
  // served from the mapping; the order of the writes is kept.
  if (u->run_count > 0 && u->run_first <= last && u->run_first + u->run_count > first) {
    if (!flush_run(*u)) end_io_failure(unit, Op::kWrite, u->run_first, strerror(errno));
  }
  if (last > u->on_disk) last = u->on_disk;
  if (last < first || !cover(*u)) return 0;
  *stride = record_size(*u);
  *base = u->map + static_cast<size_t>(first - 1) * *stride;
  return last - first + 1;
}

int read_record(int32_t unit, int64_t rec, const char **record) {
  return locate(unit, rec, record) ? 1 : 0;
}

const char *read_record_or_end(int32_t unit, int64_t rec) {
  const char *record = nullptr;
  if (const char *why = locate(unit, rec, &record)) end_io_failure(unit, Op::kRead, rec, why);
  return record;
}

int64_t record_count(int32_t unit) {
  Unit *u = direct_unit(unit);
  return u ? u->records : 0;
}

int64_t record_bytes(int32_t unit) {
  Unit *u = direct_unit(unit);
  return u ? static_cast<int64_t>(record_size(*u)) : 0;
}

bool holds_exclusive_lock(int32_t unit) {
  Unit *u = direct_unit(unit);
  return u && !u->read_only && !u->nul_filled && u->shared_access && u->lock_mode == VELK_LOCK_EXCLUSIVE;
}

namespace {

// Makes rec the next record of the run of a unit that may be written: a
// run that rec does not continue is handed over first, and the records
// between the end of the file and rec go into the new run as blanks.  For
// a rec outside the run only.
void continue_run_at(Unit &u, int64_t rec) {
  if (u.run_count > 0 && rec == u.run_first + u.run_count) return;
  if (!flush_run(u)) end_io_failure(u.number, Op::kWrite, u.run_first, strerror(errno));
  // Records between the end of the file and rec are written as blanks.
  for (int64_t r = u.records + 1; r < rec; ++r) append_to_run(u, r, kBlankRecord);
}

// Reads up to count records of s from record from on straight into the
// run of d, which then continues at to (from > 0, to > 0, s not d, and s
// with no pending writes: the records come from its file).  Records in the
// form of d: a text record keeps its newline or gets one, a raw one loses
// it.  Stops before the first text record without its newline and at the
// end of the file, and returns how many went into the run; 0 when none
// did, which leaves the run as it was.
int64_t read_into_run(Unit &s, int64_t from, Unit &d, int64_t to, int64_t count) {
  const size_t rs = record_size(s), rd = record_size(d);
  int64_t n = static_cast<int64_t>(kRunLimit / rd) - d.run_count;
  if (n > count) n = count;
  if (n > s.on_disk - from + 1) n = s.on_disk - from + 1;
  if (n <= 0) return 0;
  const size_t used = static_cast<size_t>(d.run_count) * rd, bytes = static_cast<size_t>(n) * rs;
  // Raw records read into text ones are read n bytes further on and moved
  // down, one record at a time, to their places.
  const size_t ahead = rd > rs ? static_cast<size_t>(n) * (rd - rs) : 0;
  if (!grow(&d.run, &d.run_cap, used + ahead + bytes)) end_io_failure(d.number, Op::kWrite, to, "out of memory");
  char *q = d.run + used;
  const ssize_t got = sys::pread_full(s.fd, q + ahead, bytes, static_cast<off_t>(from - 1) * static_cast<off_t>(rs));
  if (got < 0) end_io_failure(s.number, Op::kRead, from, strerror(errno));
  const int64_t read = got / static_cast<ssize_t>(rs);
  int64_t whole = 0;
  if (s.text) {
    while (whole < read && q[ahead + static_cast<size_t>(whole) * rs + kRecordLength] == '\n') ++whole;
  } else {
    whole = read;
  }
  if (rs != rd) {
    for (int64_t i = 0; i < whole; ++i) {
      char *r = q + static_cast<size_t>(i) * rd;
      memmove(r, q + ahead + static_cast<size_t>(i) * rs, kRecordLength);
      if (d.text) r[kRecordLength] = '\n';
    }
  }
  if (whole == 0) return 0;
  if (d.run_count == 0) d.run_first = to;
  d.run_count += whole;
  if (to + whole - 1 > d.records) d.records = to + whole - 1;
  return whole;
}

}  // namespace

void write_record(int32_t unit, int64_t rec, const char *text) {
  Unit *u = direct_unit(unit);
  if (!u) end_io_failure(unit, Op::kWrite, rec, kNotDirect);
  if (rec < 1) end_io_failure(unit, Op::kWrite, rec, kNoRecord);
  if (u->read_only) end_io_failure(unit, Op::kWrite, rec, "the file is read-only");
  if (u->nul_filled) {
    end_io_failure(unit, Op::kWrite, rec, "the file holds NUL bytes alone, no library: INI makes a new one beside it");
  }
  size_t rs = record_size(*u);
  if (u->run_count > 0 && rec >= u->run_first && rec < u->run_first + u->run_count) {
    memcpy(u->run + static_cast<size_t>(rec - u->run_first) * rs, text, kRecordLength);
    return;
  }
  continue_run_at(*u, rec);
  append_to_run(*u, rec, text);
}

void copy_records(int32_t src, int64_t from, int32_t dst, int64_t to, int64_t count) {
  while (count > 0) {
    // Runs of records on the disk in the source go from its file into the
    // destination's write run with one read each.  Through the mapping,
    // each page would be mapped and later unmapped, which costs more than
    // the read when the pages are small.
    Unit *s = direct_unit(src), *d = direct_unit(dst);
    const bool inside = d && d->run_count > 0 && to >= d->run_first && to < d->run_first + d->run_count;
    if (s && d && s != d && s->run_count == 0 && from >= 1 && to >= 1 && !d->read_only && !d->nul_filled && !inside) {
      // A run handed over here before a read that fails would be handed
      // over all the same as the process ends.
      const bool full = static_cast<size_t>(d->run_count + 1) * record_size(*d) > kRunLimit;
      continue_run_at(*d, to);
      if (full && !flush_run(*d)) end_io_failure(dst, Op::kWrite, d->run_first, strerror(errno));
      const int64_t n = read_into_run(*s, from, *d, to, count);
      from += n, to += n, count -= n;
      if (n > 0) continue;
    }
    // One record the plain way: one the source has pending, one that
    // writes over the run, or one that cannot be read, which ends the
    // process as a lone copy would.
    char r[kRecordLength];
    memcpy(r, read_record_or_end(src, from), sizeof r);
    write_record(dst, to, r);
    ++from, ++to, --count;
  }
}

// ---- sequential -----------------------------------------------------------

namespace {

// The next line of a reading unit, without its "\n" or "\r\n": at most cap
// bytes go to dst, *full gets the whole length.  Returns the bytes stored,
// -1 at end of file, -2 on a read error, -3 for a line longer than
// kLongestLine.
long next_line(Unit &u, char *dst, size_t cap, size_t *full) {
  if (!u.in && !grow(&u.in, &u.in_cap, kLineBuffer)) return -2;
  size_t total = 0, stored = 0;
  char last = 0;
  bool any = false;
  for (;;) {
    if (u.in_pos == u.in_len) {
      ssize_t n = sys::read_some(u.fd, u.in, u.in_cap);
      if (n < 0) return -2;
      if (n == 0) {
        if (!any) return -1;
        break;  // a last line without its newline is a line
      }
      u.in_pos = 0;
      u.in_len = static_cast<size_t>(n);
    }
    any = true;
    const char *start = u.in + u.in_pos;
    size_t avail = u.in_len - u.in_pos;
    const char *nl = static_cast<const char *>(memchr(start, '\n', avail));
    size_t take = nl ? static_cast<size_t>(nl - start) : avail;
    size_t room = cap - stored;
    size_t copy = take < room ? take : room;
    memcpy(dst + stored, start, copy);
    stored += copy;
    total += take;
    if (take > 0) last = start[take - 1];
    u.in_pos += take + (nl ? 1 : 0);
    if (nl) break;
    if (total > kLongestLine) return -3;
  }
  if (total > 0 && last == '\r') {
    --total;
    if (stored > total) stored = total;
  }
  *full = total;
  return static_cast<long>(stored);
}

// The unit to read from, connected to its file when it has no connection.
// Null when it cannot be read (reason in *why).
Unit *reading_unit(int32_t number, const char **why) {
  Unit *u = slot_for(number);
  if (!u) {
    *why = "too many units";
    return nullptr;
  }
  if (u->kind == Kind::kNone && connect_read(*u, nullptr) != 0) {
    *why = strerror(errno);
    return nullptr;
  }
  if (u->kind != Kind::kRead) {
    *why = "the unit is not connected for reading";
    return nullptr;
  }
  return u;
}

}  // namespace

long read_line_raw(int32_t unit, char *dst, size_t cap, size_t *full, const char **why) {
  Unit *u = reading_unit(unit, why);
  if (!u) return -2;
  long n = next_line(*u, dst, cap, full);
  if (n == -2) *why = strerror(errno);
  if (n == -3) {
    *why = kLineTooLong;
    n = -2;
  }
  return n;
}

int read_line(int32_t unit, char *line, int width) {
  const char *why = nullptr;
  size_t full = 0;
  long n = read_line_raw(unit, line, static_cast<size_t>(width), &full, &why);
  if (n == -1) return -1;
  if (n < 0) {
    // The caller's message does not tell a line without end from a file
    // that is missing; this line does.
    if (why == kLineTooLong) tell_io_failure(unit, Op::kRead, why);
    return 1;
  }
  memset(line + n, ' ', static_cast<size_t>(width - n));
  return 0;
}

void read_line_or_end(int32_t unit, char *line, int width) {
  const char *why = nullptr;
  size_t full = 0;
  long n = read_line_raw(unit, line, static_cast<size_t>(width), &full, &why);
  if (n == -1) end_io_failure(unit, Op::kRead, 0, "end of file");
  if (n < 0) end_io_failure(unit, Op::kRead, 0, why);
  memset(line + n, ' ', static_cast<size_t>(width - n));
}

bool may_deliver_more(int32_t unit) {
  Unit *u = find_unit(unit);
  struct stat st;
  if (!u || u->fd < 0 || sys::stat_fd(u->fd, &st) != 0) return false;
  return !S_ISREG(st.st_mode);
}

// The unit to write lines to, connected to its file (replaced) when it has
// no connection.  Null when it cannot be written (reason in *why).
Unit *writing_unit(int32_t number, const char **why) {
  Unit *u = slot_for(number);
  if (!u) {
    *why = "too many units";
    return nullptr;
  }
  if (u->kind == Kind::kNone && connect_write(*u, nullptr, false) != 0) {
    *why = strerror(errno);
    return nullptr;
  }
  if (u->kind != Kind::kWrite) {
    *why = "the unit is not connected for writing";
    return nullptr;
  }
  return u;
}

bool append_line(Unit &u, const char *text, size_t length) {
  if (u.out_len + length + 1 > kLineBuffer && !flush_unit(u)) return false;
  if (!grow(&u.out, &u.out_cap, u.out_len + length + 1)) return false;
  memcpy(u.out + u.out_len, text, length);
  if (u.terminal) {
    for (size_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(u.out[u.out_len + i]);
      if (c < 32 || c == 127) u.out[u.out_len + i] = '?';
    }
  }
  u.out_len += length;
  u.out[u.out_len++] = '\n';
  return true;
}

void write_line(int32_t unit, const char *text, size_t length) {
  const char *why = nullptr;
  Unit *u = writing_unit(unit, &why);
  if (!u) end_io_failure(unit, Op::kWrite, 0, why);
  if (!append_line(*u, text, length)) end_io_failure(unit, Op::kWrite, 0, strerror(errno));
}

void write_lines(int32_t unit, const char *text, size_t length, size_t count) {
  if (count == 0) return;  // as no write_line call at all
  const char *why = nullptr;
  Unit *u = writing_unit(unit, &why);
  if (!u) end_io_failure(unit, Op::kWrite, 0, why);
  const size_t stride = length + 1, size = count * stride;
  if (u->terminal) {
    for (size_t i = 0; i < count; ++i) {
      if (!append_line(*u, text + i * stride, length)) end_io_failure(unit, Op::kWrite, 0, strerror(errno));
    }
    return;
  }
  if (u->out_len + size > kLineBuffer && !flush_unit(*u)) end_io_failure(unit, Op::kWrite, 0, strerror(errno));
  if (!grow(&u->out, &u->out_cap, u->out_len + size)) end_io_failure(unit, Op::kWrite, 0, strerror(errno));
  memcpy(u->out + u->out_len, text, size);
  u->out_len += size;
}

void rewind_or_end(int32_t unit) {
  Unit *u = find_unit(unit);
  if (!u || u->kind != Kind::kRead) end_io_failure(unit, Op::kRewind, 0, "the unit is not connected for reading");
  if (sys::seek_start(u->fd) < 0) end_io_failure(unit, Op::kRewind, 0, strerror(errno));
  u->in_pos = u->in_len = 0;
}

// ---- flushing -------------------------------------------------------------

bool flush_unit(Unit &u) {
  if (u.kind == Kind::kDirect) return flush_run(u);
  if (u.kind == Kind::kWrite && u.out_len > 0) {
    if (sys::write_full(u.fd, u.out, u.out_len) < 0) return false;
    u.out_len = 0;
  }
  return true;
}

}  // namespace platform
