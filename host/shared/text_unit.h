// text_unit.h -- units on files that no other process sees: the commands
// given with -c, INI's answer, the reports kept under -q and --json.  They
// are files in memory, so a full or missing TMPDIR changes nothing; only
// where /proc is missing are they temporary files in TMPDIR.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// A new empty file, open for reading and writing on the descriptor
// returned, and in path a name by which the unit service can open it.
// Once a unit has it open, forget_name(path).  -1 with error set (the
// reason) when no file can be had.  name is what it is called in /proc.
int scratch_file(const char *name, std::string &path, std::string &error);

// The name of a scratch file goes, once a unit has the file open: a
// temporary file is unlinked (a file in memory has no name to lose).
void forget_name(const std::string &path);

// Connects unit for sequential reading of text, held in a scratch file,
// and names the unit name in the unit service's reports.  False with error
// set (the reason) when it cannot.
bool connect_text(int64_t unit, const std::string &text, const std::string &name, std::string &error);

}  // namespace host
