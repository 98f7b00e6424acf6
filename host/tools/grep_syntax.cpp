// grep_syntax.cpp -- the parser of grep's patterns, its sets of bytes
// (the classes of the C locale, folded for -i), and the measure of a tree.
#include "tools/grep_syntax.h"

#include <algorithm>

#include "shared/chars.h"
#include "tools/grep_pattern.h"

namespace host::grep_syntax {
namespace {

constexpr int kDupMax = 32767;  // the largest count in braces, as regcomp's

Set range(int from, int to) {
  Set s;
  for (int c = from; c <= to; ++c) s.set(static_cast<size_t>(c));
  return s;
}

// The bytes of a class of the C locale; false for a name that is none.
bool class_set(std::string_view name, Set &s) {
  const Set upper_set = range('A', 'Z'), lower_set = range('a', 'z'), digit = range('0', '9');
  if (name == "alpha") s = upper_set | lower_set;
  else if (name == "digit") s = digit;
  else if (name == "alnum") s = upper_set | lower_set | digit;
  else if (name == "upper") s = upper_set;
  else if (name == "lower") s = lower_set;
  else if (name == "space") s = range('\t', '\r') | range(' ', ' ');
  else if (name == "blank") s = range('\t', '\t') | range(' ', ' ');
  else if (name == "punct") s = range('!', '/') | range(':', '@') | range('[', '`') | range('{', '~');
  else if (name == "print") s = range(' ', '~');
  else if (name == "graph") s = range('!', '~');
  else if (name == "cntrl") s = range(0, 31) | range(127, 127);
  else if (name == "xdigit") s = digit | range('A', 'F') | range('a', 'f');
  else return false;
  return true;
}

// Adds to s the other case of each letter in it.
void fold(Set &s) {
  for (int c = 'a'; c <= 'z'; ++c) {
    const size_t lo = static_cast<size_t>(c), up = static_cast<unsigned char>(upper(static_cast<char>(c)));
    if (s[lo] || s[up]) s.set(lo).set(up);
  }
}

// The parser: the grammar of an ERE by recursive descent, the depth of its
// groups and repetitions bounded, each fault named as regerror names it.
class Parser {
 public:
  Parser(std::string_view source, bool icase, std::vector<Node> &nodes, std::vector<Set> &sets)
      : s_(source), icase_(icase), nodes_(nodes), sets_(sets) {}

  bool parse(int &root, std::string &error) {
    // At the top a ')' is a byte like any other, so the whole text is read.
    const bool ok = alternation(0, root);
    error = error_;
    return ok;
  }

 private:
  bool fail(const char *why) {
    error_ = why;
    return false;
  }
  bool more() const { return at_ < s_.size(); }
  char peek() const { return s_[at_]; }

  int add(Node n) {
    nodes_.push_back(std::move(n));
    return static_cast<int>(nodes_.size() - 1);
  }
  int add_set(Set s) {
    if (icase_) fold(s);
    sets_.push_back(s);
    Node n;
    n.kind = Node::kSet;
    n.set = static_cast<int>(sets_.size() - 1);
    return add(n);
  }
  int add_assert(Assert a) {
    Node n;
    n.kind = Node::kAssert;
    n.assertion = a;
    return add(n);
  }

  bool alternation(int depth, int &out) {
    Node alt;
    alt.kind = Node::kAlt;
    for (;;) {
      int part;
      if (!sequence(depth, part)) return false;
      alt.kids.push_back(part);
      if (!more() || peek() != '|') break;
      ++at_;
    }
    out = alt.kids.size() == 1 ? alt.kids[0] : add(alt);
    return true;
  }

  bool sequence(int depth, int &out) {
    Node cat;
    cat.kind = Node::kCat;
    while (more() && peek() != '|' && !(peek() == ')' && depth > 0)) {
      int part;
      if (!atom(depth, part)) return false;
      for (int stacked = 1; more() && (peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{'); ++stacked) {
        if (nodes_[static_cast<size_t>(part)].kind == Node::kAssert) return fail("Invalid preceding regular expression");
        if (depth + stacked > kPatternDepth) return fail("groups and repetitions nest more than 100 deep");
        Node rep;
        rep.kind = Node::kRepeat;
        if (!counts(rep.min, rep.max)) return false;
        rep.kids.push_back(part);
        part = add(rep);
      }
      cat.kids.push_back(part);
    }
    out = cat.kids.size() == 1 ? cat.kids[0] : add(cat);
    return true;
  }

  // A repetition operator at at_: * + ? or a bound in braces.
  bool counts(int &min, int &max) {
    const char op = s_[at_++];
    if (op != '{') {
      min = op == '+' ? 1 : 0;
      max = op == '?' ? 1 : -1;
      return true;
    }
    bool any = false;
    if (!number(min, any)) return false;
    if (!any) min = 0;
    max = min;
    if (more() && peek() == ',') {
      ++at_;
      bool upper_given = false;
      if (!number(max, upper_given)) return false;
      if (!upper_given) max = -1;
      any = true;
    }
    if (!more()) return fail("Unmatched \\{");
    if (peek() != '}' || !any || (max >= 0 && max < min)) return fail("Invalid content of \\{\\}");
    ++at_;
    return true;
  }

  bool number(int &value, bool &given) {
    value = 0;
    given = false;
    while (more() && peek() >= '0' && peek() <= '9') {
      value = value * 10 + (peek() - '0');
      if (value > kDupMax) return fail("Regular expression too big");
      given = true;
      ++at_;
    }
    return true;
  }

  bool atom(int depth, int &out) {
    const char c = s_[at_++];
    switch (c) {
      case '*': case '+': case '?': case '{': return fail("Invalid preceding regular expression");
      case '^': out = add_assert(Assert::kLineStart); return true;
      case '$': out = add_assert(Assert::kLineEnd); return true;
      case '.': out = add_set(~range('\n', '\n') & ~range(0, 0)); return true;  // as regcomp: not NUL
      case '[': return bracket(out);
      case '\\': return escape(out);
      case '(':
        if (depth + 1 > kPatternDepth) return fail("groups and repetitions nest more than 100 deep");
        if (!alternation(depth + 1, out)) return false;
        if (!more()) return fail("Unmatched ( or \\(");
        ++at_;
        return true;
      default: out = add_set(range(static_cast<unsigned char>(c), static_cast<unsigned char>(c))); return true;
    }
  }

  bool escape(int &out) {
    if (!more()) return fail("Trailing backslash");
    const char c = s_[at_++];
    Set word;
    for (int b = 0; b < 256; ++b) word[static_cast<size_t>(b)] = is_word(static_cast<unsigned char>(b));
    Set space;
    class_set("space", space);
    switch (c) {
      case 'w': out = add_set(word); return true;
      case 'W': out = add_set(~word & ~range('\n', '\n')); return true;
      case 's': out = add_set(space); return true;
      case 'S': out = add_set(~space); return true;
      case 'b': out = add_assert(Assert::kWordEdge); return true;
      case 'B': out = add_assert(Assert::kNotWordEdge); return true;
      case '<': out = add_assert(Assert::kWordStart); return true;
      case '>': out = add_assert(Assert::kWordEnd); return true;
      case '`': out = add_assert(Assert::kLineStart); return true;
      case '\'': out = add_assert(Assert::kLineEnd); return true;
      default:
        if (c >= '1' && c <= '9') return fail("back-references (\\1 to \\9) are not supported");
        out = add_set(range(static_cast<unsigned char>(c), static_cast<unsigned char>(c)));
        return true;
    }
  }

  // One element of a bracket expression: a byte (also [.c.] and [=c=]) in
  // c, or a class in s (is_class).
  bool element(int &c, Set &s, bool &is_class) {
    is_class = false;
    if (peek() == '[' && at_ + 1 < s_.size() && (s_[at_ + 1] == ':' || s_[at_ + 1] == '.' || s_[at_ + 1] == '=')) {
      const char kind = s_[at_ + 1];
      const size_t close = s_.find(std::string{kind, ']'}, at_ + 2);
      if (close == std::string_view::npos) return fail("Unmatched [, [^, [:, [., or [=");
      const std::string_view inside = s_.substr(at_ + 2, close - at_ - 2);
      at_ = close + 2;
      if (kind == ':') {
        is_class = true;
        return class_set(inside, s) || fail("Invalid character class name");
      }
      if (inside.size() != 1) return fail("Invalid collation character");
      c = static_cast<unsigned char>(inside[0]);
      return true;
    }
    c = static_cast<unsigned char>(s_[at_++]);
    return true;
  }

  bool bracket(int &out) {
    Set s;
    const bool negated = more() && peek() == '^';
    if (negated) ++at_;
    for (bool first = true;; first = false) {
      if (!more()) return fail("Unmatched [, [^, [:, [., or [=");
      if (peek() == ']' && !first) break;
      int from = 0;
      Set cls;
      bool is_class;
      if (!element(from, cls, is_class)) return false;
      const bool ranged = more() && peek() == '-' && at_ + 1 < s_.size() && s_[at_ + 1] != ']';
      if (is_class) {
        if (ranged) return fail("Invalid range end");
        s |= cls;
        continue;
      }
      int to = from;
      if (ranged) {
        ++at_;
        if (!more()) return fail("Unmatched [, [^, [:, [., or [=");
        if (!element(to, cls, is_class)) return false;
        if (is_class || to < from) return fail("Invalid range end");
      }
      s |= range(from, to);
    }
    ++at_;
    // Folded before it is negated, so that [^a] under -i takes neither a
    // nor A; the negated set is closed under case, and add_set keeps it.
    if (icase_) fold(s);
    out = add_set(negated ? ~s & ~range('\n', '\n') : s);
    return true;
  }

  std::string_view s_;
  size_t at_ = 0;
  const bool icase_;
  std::vector<Node> &nodes_;
  std::vector<Set> &sets_;
  std::string error_;
};

}  // namespace

bool is_word(unsigned char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool parse(std::string_view source, bool icase, std::vector<Node> &nodes, std::vector<Set> &sets, int &root,
           std::string &error) {
  return Parser(source, icase, nodes, sets).parse(root, error);
}

uint64_t measure(std::vector<Node> &nodes, int n) {
  constexpr uint64_t kPast = kPatternPositions + 1;
  Node &node = nodes[static_cast<size_t>(n)];
  uint64_t total = 0;
  switch (node.kind) {
    case Node::kSet:
    case Node::kAssert: total = 1; break;
    case Node::kCat:
    case Node::kAlt:
      for (int kid : node.kids) total = std::min(kPast, total + measure(nodes, kid));
      if (node.kind == Node::kAlt) total += 2 * (node.kids.size() - 1);
      break;
    case Node::kRepeat: {
      const uint64_t one = measure(nodes, node.kids[0]);
      const uint64_t min = static_cast<uint64_t>(node.min);
      if (one > 0) total = min * one + (node.max < 0 ? one + 2 : (static_cast<uint64_t>(node.max) - min) * (one + 1));
      break;
    }
  }
  node.positions = std::min(kPast, total);
  return node.positions;
}

}  // namespace host::grep_syntax
