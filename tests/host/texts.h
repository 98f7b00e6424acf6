// texts.h -- the system's own lines that many sessions show, and small
// builders for the expected output of a session.
#pragma once

#include <string>

namespace velk_host_test {

// Shown at start-up when the library file holds no library yet.
inline const std::string kNotice =
    " YOU ARE CREATING A NEW INSERT. THE FIRST COMMAND MUST BE INI.\n"
    " TYPE HELP FOR MORE INFORMATION\n";

// INI's question.
inline const std::string kQuestion =
    "\n"
    " IF THE INITIALIZE COMMAND IS USED, ALL INSERTS\n"
    " IN THE LIBRARY WILL BE LOST.  DO YOU WANT TO\n"
    " INITIALIZE THE LIBRARY? (Y/N)\n";

// Two inserts in one source, the second line of the first keeping a
// leading blank; ADD files them in upper case.
inline const std::string kTwoInserts =
    "first line\n"
    " Second Line\n"
    "END\n"
    "zeta\n"
    "END\n";

// A session on a new library starts with this script, INI 5 answered yes...
inline const std::string kFresh = "INI 5\ny\n";
// ...and this output.
inline const std::string kFreshOut =
    kNotice + kQuestion + " LIBRARY INITIALIZED WITH 5 DIRECTORY RECORDS\n";

}  // namespace velk_host_test
