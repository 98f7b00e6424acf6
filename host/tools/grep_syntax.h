// grep_syntax.h -- the tree of grep's patterns: its parser, which knows
// the languages of basic and extended regular expressions (and takes a
// fixed string byte for byte) and bounds the depth of groups and
// repetitions, the tree of several patterns as one, and its measure, which counts the positions the
// tree compiles to before anything is compiled (tools/grep_pattern.h).
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/grep_pattern.h"

namespace host::grep_syntax {

using Set = std::bitset<256>;

enum class Assert : uint8_t { kLineStart, kLineEnd, kWordEdge, kNotWordEdge, kWordStart, kWordEnd };

struct Node {
  enum Kind : uint8_t { kSet, kAssert, kCat, kAlt, kRepeat } kind = kCat;
  int set = 0;  // kSet: the index of its set of bytes
  Assert assertion = Assert::kLineStart;
  int min = 0, max = 0;   // kRepeat: the counts, max -1 when there is no bound
  std::vector<int> kids;  // kCat and kAlt: the parts; kRepeat: what is repeated
  uint64_t positions = 0;  // what it compiles to, as measured
};

// A byte of a word for \w, \b, \< and \>: a letter, a digit or '_'.
bool is_word(unsigned char c);

// Parses source, in the language syntax names, into nodes (root is the
// index of the whole) and its sets of bytes, each with both cases of its
// letters when icase.  False with error set as regerror words it, or
// naming the limit passed.  A BRE makes the same tree as the ERE that
// says the same.
bool parse(std::string_view source, Syntax syntax, bool icase, std::vector<Node> &nodes, std::vector<Set> &sets,
           int &root, std::string &error);

// The tree that matches where any of roots does; with word, each only
// where the bytes around its match are no bytes of a word (or the ends of
// the line), and with line, only over the whole line.  Nests at most
// three deeper than its deepest root.
int any_of(std::vector<Node> &nodes, std::vector<Set> &sets, const std::vector<int> &roots, bool word, bool line);

// The positions that node n compiles to, counted up to just past
// kPatternPositions (a larger count is as bad, and could overflow), and
// kept in each node.  A repetition of what compiles to nothing, as ()* or
// (){9}{9}, compiles to nothing too: it matches the empty string and no
// more.
uint64_t measure(std::vector<Node> &nodes, int n);

}  // namespace host::grep_syntax
