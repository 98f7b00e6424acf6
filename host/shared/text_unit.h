// text_unit.h -- units on files held in memory: the commands given with
// -c, INI's answer, the reports kept under -q and --json.  Nothing is
// written to disk, so a full or missing TMPDIR changes nothing.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// A new empty file in memory (memfd_create), open for reading and writing
// on the descriptor returned; -1 with error set (the reason) when none can
// be had.  name is what it is called in /proc, for a person looking.
int memory_file(const char *name, std::string &error);

// The name through which the unit service connects a unit to the file open
// on fd: the file itself, opened again.
std::string name_of_fd(int fd);

// Connects unit for sequential reading of text, held in a memory file,
// and names the unit name in the unit service's reports.  False with error
// set (the reason) when it cannot.
bool connect_text(int64_t unit, const std::string &text, const std::string &name, std::string &error);

}  // namespace host
