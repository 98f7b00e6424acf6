// voice.cpp -- the one voice of the host (see voice.h).
#include "shared/voice.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "shared/fs.h"

namespace host {
namespace {

std::string g_speaker = "velk";
// Borrowed, not owned: the vector has to outlive its use here, until keep_messages is given
// another one or nullptr.
std::vector<std::string> *g_kept = nullptr;
void (*g_hand_over)() = nullptr;
bool (*g_decide)(int) = nullptr;

// Writes the whole line to standard error, after what went to the
// terminal before it.
bool write_line(const std::string &line) {
  // The hook takes the place of the flush, so it must itself push out whatever standard output
  // still buffers.
  if (g_hand_over) {
    g_hand_over();
  } else {
    fflush(stdout);
  }
  // Goes straight to the descriptor, past stdio's buffers, which is why the earlier output had to
  // be handed over first.
  return fs::write_all(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

void set_speaker(const std::string &name) { g_speaker = name; }
void keep_messages(std::vector<std::string> *errors) { g_kept = errors; }
void before_messages(void (*hand_over)()) { g_hand_over = hand_over; }

std::string shown(std::string_view text) {
  std::string out(text);
  for (char &c : out) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the < 0x20 test and
    // turn into '?'.
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) c = '?';
  }
  return out;
}

bool tell_line(std::string_view line) {
  const std::string text = shown(line);
  if (g_kept) g_kept->push_back(text);
  // The newline is added after shown, which would have made it '?'.
  return write_line(text + "\n");
}

bool tell(std::string_view message) {
  const std::string text = shown(message);
  // Kept before the write, so the message reaches the list even when standard error fails.
  if (g_kept) g_kept->push_back(text);
  return write_line(g_speaker + ": " + text + "\n");
}

bool tellf(const char *format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) n = 0;
  // vsnprintf returns the length it wanted: for 3000, n becomes 2047, the bytes stored before the
  // terminating null.
  if (static_cast<size_t>(n) >= sizeof line) n = sizeof line - 1;
  return tell(std::string_view(line, static_cast<size_t>(n)));
}

bool tell_aside(std::string_view message) { return write_line(g_speaker + ": " + shown(message) + "\n"); }

bool is_terminal(int fd) { return g_decide ? g_decide(fd) : fs::isatty(fd) == 1; }
void decide_terminal(bool (*decide)(int fd)) { g_decide = decide; }

void put_text(std::FILE *out, std::string_view text, bool terminal) {
  if (!terminal) {
    fwrite(text.data(), 1, text.size(), out);
    return;
  }
  // Newlines and tabs become '?' as well, so a line's end has to be written separately from text.
  const std::string safe = shown(text);
  fwrite(safe.data(), 1, safe.size(), out);
}

}  // namespace host
