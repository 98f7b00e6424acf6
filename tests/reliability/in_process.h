// in_process.h -- the librarian's commands run inside a test program, on
// units connected as the host connects them: the library pair on the
// files lib and lib.bak (units 19 and 20), the terminal output on the file
// terminal, INI's answers (all Y) in answer, and the insert source in
// source.  For tests that put something behind the platform's table of
// system calls while the commands run.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"
#include "velk.h"

namespace in_process {

constexpr int64_t kLui = 11, kLuo = 12, kLuv = 14;
constexpr int64_t kMaxrec = 999999;
inline const std::string kLibraryFiles[2] = {"lib", "lib.bak"};

// Sets the system up and connects the units; the library file is read as
// the host reads it at the start of a session.
inline void start(int answers = 1000) {
  std::string yes;
  for (int i = 0; i < answers; ++i) yes += "Y\n";
  velk_test::write_file("answer", yes);
  VELK_VELKBK();
  VELK_LUNITS.LUO = kLuo;
  VELK_LUNITS.LUI = kLui;
  VELK_LUNITS.LUV = kLuv;
  VELK_LUNITS.LUL = 19;
  VELK_LUNITS.LUIDX = 1;
  velk_unit_open_write(kLuo, "terminal", 0);
  velk_unit_open_read(kLui, "answer");
  velk_unit_assign(19, kLibraryFiles[0].c_str());
  velk_unit_assign(20, kLibraryFiles[1].c_str());
  const int64_t index = 1, read = 1;
  int64_t status = 0;
  VELK_DEFFLE(&kMaxrec, &VELK_LUNITS.LUPAIR[0], &index);
  VELK_FSTREC(&read, &VELK_LUNITS.LUL, &status);
}

// The file of the current library unit.
inline const std::string &current_file() { return kLibraryFiles[VELK_LUNITS.LUL == 20 ? 1 : 0]; }

// Runs one command line (INI, ADD, REP, DEL or PAC) and returns its
// status.  ADD and REP read lines, then an END line, from the source.
inline int64_t run(const std::string &text, const std::vector<std::string> &lines = {}) {
  const std::string verb = text.substr(0, 3);
  if (verb == "ADD" || verb == "REP") {
    std::string source;
    for (const std::string &l : lines) source += l + "\n";
    velk_test::write_file("source", source + "END\n");
    velk_unit_open_read(kLuv, "source");
  }
  std::vector<int64_t> cmd = velk_test::words(text, 20), name(20, velk_test::kBlank);
  int64_t status = -1;
  if (verb == "INI") VELK_INI(cmd.data(), &status, &kMaxrec);
  if (verb == "ADD") VELK_IFADD(cmd.data(), name.data(), &status, &kMaxrec);
  if (verb == "REP") VELK_REP(cmd.data(), name.data(), &status, &kMaxrec);
  if (verb == "DEL") VELK_DEL(cmd.data(), name.data(), &status);
  if (verb == "PAC") VELK_PAC(cmd.data(), &status, &kMaxrec);
  return status;
}

}  // namespace in_process
