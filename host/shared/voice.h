// voice.h -- the one voice of the host: every message of velk and of its
// tools goes out through here, as one line on standard error,
//
//   velk: MESSAGE            (the librarian, velk --check)
//   velk grep: MESSAGE       (a tool, once it has said who it is)
//
// with control bytes shown as '?' (a message repeats names and words that
// came from the user or from the library, and an escape sequence among
// them must not work the terminal).  While a --json object is being made
// the messages are kept for its "errors" too.
//
// What a tool exists to print (grep's lines) is data, not a message: it
// goes to standard output as it is, and with its control bytes as '?' only
// on a terminal (put_text).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Who speaks: "velk" until a tool says otherwise ("velk grep").
void set_speaker(const std::string &name);

// Where the messages are kept as well, without the speaker's prefix:
// the errors of the --json object being made; nullptr: nowhere.
void keep_messages(std::vector<std::string> *errors);

// Called before each message goes out, to hand over what was written to
// the terminal before it, so that the message stands after it; nullptr:
// standard output is flushed.
void before_messages(void (*hand_over)());

// One message: "SPEAKER: MESSAGE" on standard error, and kept.  Returns
// false when standard error could not be written.
bool tell(std::string_view message);
bool tellf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A line of its own form (a diagnostic "FILE:LINE: ..." that editors
// read), without the prefix; kept like a message.
bool tell_line(std::string_view line);

// A line about the wait for a lock, shown on a terminal: written like a
// message but not kept, since it is no error of the command.
bool tell_aside(std::string_view message);

// text with each control byte (below 0x20, and 0x7f) as '?'.
std::string shown(std::string_view text);

// Whether fd is a terminal.  A test may decide it instead (nullptr: isatty
// decides again).
bool is_terminal(int fd);
void decide_terminal(bool (*decide)(int fd));

// Writes text to out as it is, or, when out is a terminal, with its
// control bytes as '?'.  terminal is is_terminal of out's descriptor,
// asked once by the caller.
void put_text(std::FILE *out, std::string_view text, bool terminal);

}  // namespace host
