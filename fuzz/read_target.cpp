// read_target.cpp -- a library file of arbitrary bytes, and the commands
// that only read it: CHE, NUM, DIR, DUM and GET of every insert the check
// finds.
//
// Besides no crash, hang or sanitizer report: the file is never changed,
// and a library the check finds sound is read to the end by every command
// (no command ends the process on it).
#include <cstdint>
#include <string>

#include "check.h"
#include "harness.h"
#include "velk.h"

namespace {

void read_all(const host::Report &report, int64_t *header_status) {
  const int64_t index = 1, unit = fuzz::kLibrary, maxrec = 999999, read = 1;
  VELK_DEFFLE(&maxrec, &unit, &index);
  VELK_FSTREC(&read, &VELK_LUNITS.LUL, header_status);
  if (*header_status != 0) return;
  int64_t count = 0, status = 0, cmd[20], name[20];
  VELK_NUM(&count);
  VELK_DIR(&maxrec);
  VELK_DUM();
  fuzz::command_line("CHE NOSUCH", cmd);
  VELK_CHE(cmd, name, &status);
  size_t tried = 0;
  for (const host::Entry &e : report.live) {
    if (++tried > 64) break;
    fuzz::command_line("GET " + e.name, cmd);
    VELK_GET(cmd, name, &status);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::reset();
  const std::string lib = fuzz::scratch("lib");
  fuzz::write_file(lib, data, size);
  const host::Report report = host::check_image(reinterpret_cast<const char *>(data), size);
  int64_t header_status = -1;
  const int ended = fuzz::run([&] { read_all(report, &header_status); });
  fuzz::reset();
  if (fuzz::read_file(lib) != std::string(reinterpret_cast<const char *>(data), size)) {
    fuzz::fail("a command that only reads changed the library file");
  }
  if (report.sound() && (header_status != 0 || ended != -1)) {
    fuzz::fail("the check finds the library sound, but the system " +
               std::string(header_status != 0 ? "cannot read its header" : "ended the process") +
               " (status " + std::to_string(ended) + ")");
  }
  return 0;
}
