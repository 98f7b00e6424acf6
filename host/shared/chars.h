// chars.h -- command lines as the routines take them: vectors of
// character words, and the few text helpers the host needs around them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A command line and a name buffer are 20 character words each.
constexpr int kLineWords = 20;
// An insert name is the first six words of a name buffer.
constexpr int kNameWords = 6;

// One character as a character word: its code in the first byte, blanks in
// the other seven, whatever the byte order of the machine.
int64_t char_word(unsigned char c);

// The first byte of a character word.
char word_char(int64_t word);

// Fills words[0..count-1] from text, blank-filled past its end; text past
// count characters is cut off.
void to_words(std::string_view text, int64_t *words, int count);

// The characters of words[0..count-1] with trailing blanks removed.
std::string from_words(const int64_t *words, int count);

// ASCII upper case; other bytes are kept.  The host's one way to upper
// case, as the library's case change has it (a to z only).
char upper(char c);
std::string upper(std::string_view text);

// The blank-separated words of text (tabs count as blanks).
std::vector<std::string> split_words(std::string_view text);

// The same, as a shell splits them: a double-quoted part of a word keeps
// its blanks and tabs ("out put.txt"), and the quotes themselves are
// dropped; but the first as_typed words are taken as typed, quotes and
// all, as the system takes them (a command word and an insert name, which
// may hold a quote: A").  Returns false when a quote is not closed.
bool split_quoted(std::string_view text, std::vector<std::string> &words, size_t as_typed = 0);

}  // namespace host
