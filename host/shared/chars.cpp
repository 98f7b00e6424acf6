// chars.cpp -- character words and text helpers for command lines.
#include "shared/chars.h"

#include <cstring>

namespace host {

// Converts between text and arrays of 64-bit words that carry one character each, and cuts command
// lines into words. to_words and from_words go through char_word and word_char, so the byte layout
// is settled in those two alone. from_words gives back what to_words took, except for trailing
// blanks and text cut off at count.
int64_t char_word(unsigned char c) {
  // Built byte by byte so that the code lands at the lowest address on any
  // byte order.
  unsigned char bytes[8];
  memset(bytes, ' ', sizeof bytes);
  bytes[0] = c;
  int64_t word;
  memcpy(&word, bytes, sizeof word);
  return word;
}

char word_char(int64_t word) {
  unsigned char bytes[8];
  memcpy(bytes, &word, sizeof bytes);
  return static_cast<char>(bytes[0]);
}

void to_words(std::string_view text, int64_t *words, int count) {
  for (int i = 0; i < count; ++i) {
    size_t at = static_cast<size_t>(i);
    words[i] = char_word(at < text.size() ? static_cast<unsigned char>(text[at]) : ' ');
  }
}

std::string from_words(const int64_t *words, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += word_char(words[i]);
  size_t end = text.find_last_not_of(' ');
  // A text of blanks alone has no last non-blank and is erased from 0; for "AB  " end is 1, so the
  // cut starts at 2.
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char &c : out) c = upper(c);
  return out;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace host

namespace host {

bool split_quoted(std::string_view text, std::vector<std::string> &words, size_t as_typed) {
  words.clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) break;
    std::string word;
    bool quoted = false;
    // Decided once per word from the number already finished: with as_typed 2, words 0 and 1 keep
    // their quotes, and a blank ends them even after a quote.
    const bool plain = words.size() < as_typed;
    for (; i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t')); ++i) {
      if (text[i] == '"' && !plain) {
        quoted = !quoted;
      } else {
        word += text[i];
      }
    }
    if (quoted) return false;
    // Unlike split_words, this can yield an empty word: "" typed alone gives one.
    words.push_back(word);
  }
  return true;
}

}  // namespace host
