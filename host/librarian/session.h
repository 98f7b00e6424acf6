// session.h -- one librarian session: its settings, the library and the
// user's files it is connected to, and whether any command has failed; its
// start-up and command loop, the voice of its status lines and messages
// (say, complain), and the system's reports kept under -q and --json.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "librarian/options.h"
#include "shared/json.h"

namespace host {

// Unit numbers.  5 and 6 are standard input and output; 19 and 20 are the
// library pair, fixed by the system.
constexpr int64_t kTerminalIn = 5;
constexpr int64_t kTerminalOut = 6;
constexpr int64_t kLibraryUnits[2] = {19, 20};
constexpr int64_t kOutputUnit = 7;  // LUU when GET writes to a file
constexpr int64_t kSourceUnit = 8;  // LUV
constexpr int64_t kScriptUnit = 9;  // LUI and the command lines given with -c or -f
constexpr int64_t kQuietUnit = 10;  // LUO while the header is read again before a command
constexpr int64_t kErrorUnit = 0;   // standard error
constexpr int64_t kReportUnit = 11; // LUO under -q and --json: the reports are kept from the terminal
constexpr int64_t kAnswerUnit = 12; // LUI while INI reads the answer of -y
constexpr int64_t kCopyUnit = 13;   // LUV while ADD or REP files the insert read before the lock

// The exit statuses of a session.
constexpr int kExitFailed = 1;   // a command ran and failed, or its answer is no
constexpr int kExitStart = 2;    // a usage error, the start failed, an I/O failure
constexpr int kExitRefused = 3;  // a command could not be run as given

// What one command tells a --json reader beyond its status lines.
struct Answer {
  bool has_status = false;  // a routine of the system ran and gave a status
  int64_t status = 0;
  JsonObject fields;                  // the command's own fields, in order
  std::string message;                // the status line, without its leading blank
  std::vector<std::string> errors;    // the host's own messages, without "velk: "
};

struct Session {
  Settings settings;
  // The library's file name: LIBRARY, or the file it links to.
  std::string library_file;
  // The library file and its sibling, which keeps the library as it was
  // before the last pack.  After every pack the current library unit's
  // file is the one named library_file.
  std::string names[2];
  std::string source;        // the file LUV reads; empty while there is none
  std::string output;        // the file GETs write; empty for standard output
  bool output_direct = false;  // it is a FIFO or device, connected to LUU for good
  std::string output_data;   // what this session's GETs have put in output so far
  bool library_missing = false;  // LIBRARY did not exist: only INI creates it
  bool library_created = false;  // this session's INI created the file
  bool has_library = false;  // the header record was read, or INI made one
  bool failed = false;       // some command failed
  bool refused = false;      // some command could not be run as given
  // What a command read before it took its lock: the insert of ADD or REP
  // (connected to kCopyUnit), INI's answer.
  bool insert_ready = false;
  bool insert_direct = false;  // the source failed a read: the system reads it itself, and says why
  bool ini_ready = false;
  bool ini_asked = false;    // INI asked its question; ini_answer is the answer
  std::string ini_answer;
  bool interactive = false;  // commands come from a terminal
  bool locks = true;         // false on a file system that keeps no locks
  bool timed_out = false;    // a command waited for all of --wait in vain
  Answer answer;             // the command being carried out
};

// How the session speaks: status lines and reports (normal), only what a
// command exists to print (-q), or one JSON object per command (--json).
enum class Voice { kNormal, kQuiet, kJson };
void set_voice(Voice voice);
Voice voice();
// Where say and complain record what they print for --json; nullptr
// between commands.
void set_answer(Answer *answer);

// The answer of the current command, for --json: its status, and its
// own fields through s.answer.fields.
void set_status(Session &s, int64_t status);


// The start-up sequence: blocks, units, library unit, header record.  The
// system ends the process itself when the library cannot be connected (not
// a library).  Returns false with error set when one of the user's files
// cannot be used, or with timed_out set (and the message given) when
// another process held the library for all of --wait.  The command script
// and the insert source are tried before the library is connected, so
// nothing has been written when one of them fails; the output file (-o) is
// tried after it, so by then the library file has been connected, and made
// when it did not exist.
bool start(Session &s, std::string &error);

// start, with what it says kept for the object of a start that fails
// (dispatch.cpp); under --json a start that the system ends (a file that
// is no library) gives that object too.
bool start_session(Session &s, std::string &error);

// After a start that failed (dispatch.cpp): gives error through the
// voice (unless it is empty: the message is out already) and, under
// --json, the object of the start (command null) with the messages it
// gave.  Returns the exit status: kExitTimedOut after a wait that ran out,
// else 2.
int start_failed(Session &s, const std::string &error);

// Reads and carries out commands from LUI until EX or the end of input
// (under --bail: until a command fails).  Returns the exit status: 0 when
// every command succeeded, kExitTimedOut when one waited in vain for its
// lock, else kExitRefused when one could not be run as given, else
// kExitFailed (under --bail: the status of the command that failed).  A time-out ends a session that
// does not read from a terminal: the commands after it may rely on it.
int run(Session &s);

// Writes one status line to the terminal, after whatever the system wrote
// there (to standard error while GET copies to standard output); nothing
// under -q or --json, where it is the object's "message".  A failed write
// ends the process with status 2.  Within a command the line is written
// when the command is over (end_status_lines): to standard error when it
// failed.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Writes the status lines the command said: to standard error when failed.
void end_status_lines(bool failed);


// The host's own messages: "velk: MESSAGE" on standard error through the
// voice (shared/voice.h), whatever the options; under --json also the
// object's "errors".  A failed write ends the process with status 2.
void complain(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Writes one line of data (what a command exists to print) to standard
// output, whatever the voice.
void print_data(const std::string &line);

// Sends the status lines to standard error (true) or back to the terminal.
void status_to_stderr(bool on);

// The lines the system wrote to LUO under -q or --json since the last call.
std::vector<std::string> take_reports();
// Keeps the lines written so far for the next take_reports; drops the
// lines written since.
void hold_reports();
void drop_reports();

// Reads the line that answers the system's question (INI's) from unit, as
// velk_unit_read_line does; at a terminal whose command lines go through
// the line editor, through the editor too, so that lines typed ahead
// (pasted) are read by one reader in their order and none is lost.
int read_answer(int64_t unit, char *buf, size_t size);

// Connects the library unit pair when LIBRARY was missing at start-up, for
// INI; afterwards the session is as if the file had been there.  False
// when the wait for its lock ran out (said already).
bool connect_missing_library(Session &s);
// After an INI that did not make a library: removes the empty file that
// connect_missing_library made, so that a refused INI leaves nothing.
void drop_missing_library(Session &s);


}  // namespace host
