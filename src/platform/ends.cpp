// ends.cpp -- flushing at the end of each routine, and the ends of the
// process: an I/O failure (exit 2) and a stop code (exit 16 or 32).
#include <errno.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/sys.h"
#include "platform/unit_table.h"

namespace platform {
namespace {

const char *op_name(Op op) {
  switch (op) {
    case Op::kConnect: return "connect";
    case Op::kRead: return "read";
    case Op::kWrite: return "write";
    case Op::kRewind: return "rewind";
    case Op::kFlush: return "write";
    case Op::kSync: return "sync";
  }
  return "use";
}

// Standard error is written directly: the report must get out even when
// the unit table is what failed.
void report(const char *text, size_t length) {
  sys::write_full(2, text, length);
}

// Ends the process with the report line[0..n-1] (as snprintf gave n for a
// buffer of size bytes), after the output produced before the failure, so
// that the report stands after it.
[[noreturn]] void report_and_end(const char *line, int n, size_t size) {
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) >= size) n = static_cast<int>(size) - 1;
  Unit *failed = nullptr;
  while (!flush_every_unit(&failed)) discard_pending(*failed);
  report(line, static_cast<size_t>(n));
  end_process(2);
}

}  // namespace

void flush_all() {
  Unit *failed = nullptr;
  if (!flush_every_unit(&failed)) {
    int64_t rec = failed->kind == Kind::kDirect ? failed->run_first : 0;
    end_io_failure(failed->number, Op::kFlush, rec, strerror(errno));
  }
}

void end_io_failure(int32_t unit, Op op, int64_t rec, const char *reason) {
  Unit *u = find_unit(unit);
  char name[32];
  // The report names the file, as the host gave its name, not the unit
  // number, which means nothing to the user.
  const char *file = "a unit without a file";
  if (u) {
    discard_pending(*u);
    file = u->path ? u->path : default_name(*u, name, sizeof name);
  }
  char line[1200];
  int n;
  if (rec > 0) {
    n = snprintf(line, sizeof line, "velk: %s: %s of record %lld failed: %s\n", file, op_name(op),
                 static_cast<long long>(rec), reason);
  } else {
    n = snprintf(line, sizeof line, "velk: %s: %s failed: %s\n", file, op_name(op), reason);
  }
  report_and_end(line, n, sizeof line);
}

void end_unsound(int32_t unit, const char *reason) {
  Unit *u = find_unit(unit);
  char name[32];
  const char *file = u ? (u->path ? u->path : default_name(*u, name, sizeof name)) : "a unit without a file";
  if (u) discard_pending(*u);
  char line[1400];
  int n = snprintf(line, sizeof line,
                   "velk: %s: not sound, so the command is refused: %s (velk --check %s tells more)\n", file,
                   reason, file);
  report_and_end(line, n, sizeof line);
}

void tell_io_failure(int32_t unit, Op op, const char *reason) {
  Unit *u = find_unit(unit);
  char name[32];
  const char *file = u ? (u->path ? u->path : default_name(*u, name, sizeof name)) : "a unit without a file";
  char line[1200];
  int n = snprintf(line, sizeof line, "velk: %s: %s failed: %s\n", file, op_name(op), reason);
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) >= sizeof line) n = sizeof line - 1;
  report(line, static_cast<size_t>(n));
}

void stop(int code) {
  Unit *failed = nullptr;
  while (!flush_every_unit(&failed)) discard_pending(*failed);
  char line[32];
  int n = snprintf(line, sizeof line, "STOP %d\n", code);
  report(line, static_cast<size_t>(n));
  end_process(code);
}

}  // namespace platform
