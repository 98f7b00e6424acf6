// consumer.cpp -- a C++ program on an installed velk: the header compiles
// as C++, the version the package reports is the header's, and a word scan
// and a round trip through the unit API work in the shared library.
// Prints what failed and exits 1; run in a scratch directory.
#include <velk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "consumer: %s\n", what);
    ++failures;
  }
}

int64_t char_word(char c) {
  unsigned char bytes[8];
  std::memset(bytes, ' ', sizeof bytes);
  bytes[0] = static_cast<unsigned char>(c);
  int64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

void scan_a_word() {
  const std::string text = "CHE  ABC";
  int64_t line[20], word[20], abc[3];
  for (int i = 0; i < 20; ++i) line[i] = char_word(i < int(text.size()) ? text[i] : ' ');
  for (int i = 0; i < 3; ++i) abc[i] = char_word("ABC"[i]);
  const int64_t length = 20, start = 1, n = 2, count = 3;
  int64_t status = -1, same = 0;
  VELK_FNDWRD(line, word, &length, &start, &n, &status);
  check(status == 0, "word 2 of the line is found");
  check(VELK_WORDS.NCHAR == 3, "word 2 is 3 characters long");
  VELK_CMPR2V(word, abc, &same, &count);
  check((same & 1) != 0, "word 2 is ABC");
}

void unit_round_trip() {
  const char *lines[] = {"first line", "second line"};
  check(velk_unit_open_write(30, "round.txt", 0) == VELK_UNIT_OK, "unit 30 opens for writing");
  for (const char *l : lines) check(velk_unit_write_line(30, l, std::strlen(l)) == VELK_UNIT_OK, "a line is written");
  check(velk_unit_close(30) == VELK_UNIT_OK, "unit 30 closes");
  check(velk_unit_open_read(30, "round.txt") == VELK_UNIT_OK, "unit 30 opens for reading");
  char buf[81];
  size_t length = 0;
  for (const char *l : lines) {
    check(velk_unit_read_line(30, buf, sizeof buf, &length) == VELK_UNIT_OK, "a line is read");
    check(std::strcmp(buf, l) == 0 && length == std::strlen(l), "the line read is the line written");
  }
  check(velk_unit_read_line(30, buf, sizeof buf, &length) == VELK_UNIT_EOF, "then the end of the file");
  check(velk_unit_connected(30, nullptr, 0) == VELK_UNIT_READ, "unit 30 is connected for reading");
}

}  // namespace

int main() {
  check(std::string(VELK_VERSION_STRING) == VELK_EXPECTED_VERSION,
        "the header's version is the package's");
  VELK_VELKBK();
  check(VELK_LUNITS.LUPAIR[0] == 19 && VELK_LUNITS.LUPAIR[1] == 20, "LUPAIR is 19, 20");
  check(VELK_IFHEAD.LAYOUT == -1, "LAYOUT starts at -1");
  scan_a_word();
  unit_round_trip();
  return failures == 0 ? 0 : 1;
}
