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

// The parser: the grammar of an ERE, or of a BRE (basic), by recursive
// descent into the same tree, the depth of its groups and repetitions
// bounded, each fault named as regerror names it.  In a BRE \( \) \{ \}
// \| \+ and \? are the operators and ( ) { } | + ? bytes; a '*' is a
// byte at the start of the pattern, of a group or of an alternative, and
// after an anchor; '^' anchors only there, '$' only at the end or before
// \) or \|; and no '*' or \{ may follow a repetition.
class Parser {
 public:
  Parser(std::string_view source, Syntax syntax, bool icase, std::vector<Node> &nodes, std::vector<Set> &sets)
      : s_(source), basic_(syntax == Syntax::kBasic), icase_(icase), nodes_(nodes), sets_(sets) {}

  bool parse(int &root, std::string &error) {
    // At the top a ')' of an ERE is a byte like any other, so the whole
    // text is read; a \) of a BRE there is refused by escape().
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
  // Whether the bytes at at_ are an escaped c (a BRE's operators).
  bool escaped(char c) const { return at_ + 1 < s_.size() && s_[at_] == '\\' && s_[at_ + 1] == c; }
  bool at_bar() const { return basic_ ? escaped('|') : more() && peek() == '|'; }
  bool at_close(int depth) const { return depth > 0 && (basic_ ? escaped(')') : more() && peek() == ')'); }
  bool at_repeat() const {
    if (!more()) return false;
    if (basic_) return peek() == '*' || escaped('{') || escaped('+') || escaped('?');
    return peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{';
  }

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
  int add_byte(char c) { return add_set(range(static_cast<unsigned char>(c), static_cast<unsigned char>(c))); }

  bool alternation(int depth, int &out) {
    Node alt;
    alt.kind = Node::kAlt;
    for (;;) {
      int part;
      if (!sequence(depth, part)) return false;
      alt.kids.push_back(part);
      if (!at_bar()) break;
      at_ += basic_ ? 2 : 1;
    }
    out = alt.kids.size() == 1 ? alt.kids[0] : add(alt);
    return true;
  }

  bool sequence(int depth, int &out) {
    Node cat;
    cat.kind = Node::kCat;
    while (more() && !at_bar() && !at_close(depth)) {
      int part;
      if (!atom(depth, cat.kids.empty(), part)) return false;
      const bool anchor = nodes_[static_cast<size_t>(part)].kind == Node::kAssert;
      if (basic_ && anchor) {  // a '*' after it is a byte
        cat.kids.push_back(part);
        continue;
      }
      for (int stacked = 1; at_repeat(); ++stacked) {
        if (anchor) return fail("Invalid preceding regular expression");
        if (basic_ && stacked > 1 && (peek() == '*' || escaped('{'))) {
          return fail("Invalid preceding regular expression");
        }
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
    if (basic_ && peek() == '\\') ++at_;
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
    if (basic_) {
      // The bound ends at the next \}; without one it is unmatched.
      if (s_.find("\\}", at_) == std::string_view::npos) return fail("Unmatched \\{");
      if (!escaped('}') || !any || (max >= 0 && max < min)) return fail("Invalid content of \\{\\}");
      at_ += 2;
      return true;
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

  // One atom; first when it starts its alternative.  A BRE's '*' comes
  // here only where it is a byte: first, or after an anchor.
  bool atom(int depth, bool first, int &out) {
    const char c = s_[at_++];
    if (basic_) {
      switch (c) {
        case '^':
          out = first ? add_assert(Assert::kLineStart) : add_byte(c);
          return true;
        case '$':
          out = !more() || escaped(')') || escaped('|') ? add_assert(Assert::kLineEnd) : add_byte(c);
          return true;
        case '*': case '+': case '?': case '{': case '|': case '(': case ')': out = add_byte(c); return true;
        default: break;
      }
    }
    switch (c) {
      case '*': case '+': case '?': case '{': return fail("Invalid preceding regular expression");
      case '^': out = add_assert(Assert::kLineStart); return true;
      case '$': out = add_assert(Assert::kLineEnd); return true;
      case '.': out = add_set(~range('\n', '\n') & ~range(0, 0)); return true;  // as regcomp: not NUL
      case '[': return bracket(out);
      case '\\': return escape(depth, out);
      case '(': return group(depth, out);
      default: out = add_byte(c); return true;
    }
  }

  // A group, its opening bracket read.
  bool group(int depth, int &out) {
    if (depth + 1 > kPatternDepth) return fail("groups and repetitions nest more than 100 deep");
    if (!alternation(depth + 1, out)) return false;
    if (!more()) return fail("Unmatched ( or \\(");
    at_ += basic_ ? 2 : 1;
    return true;
  }

  bool escape(int depth, int &out) {
    if (!more()) return fail("Trailing backslash");
    const char c = s_[at_++];
    if (basic_) {
      switch (c) {
        case '(': return group(depth, out);
        case ')': return fail("Unmatched ( or \\(");  // inside a group the group takes it
        case '{': return fail("Invalid preceding regular expression");
        default: break;  // \+ \? \} where nothing precedes: the bytes
      }
    }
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
  const bool basic_;
  const bool icase_;
  std::vector<Node> &nodes_;
  std::vector<Set> &sets_;
  std::string error_;
};

}  // namespace

bool is_word(unsigned char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool parse(std::string_view source, Syntax syntax, bool icase, std::vector<Node> &nodes, std::vector<Set> &sets,
           int &root, std::string &error) {
  if (syntax != Syntax::kFixed) return Parser(source, syntax, icase, nodes, sets).parse(root, error);
  Node cat;
  cat.kind = Node::kCat;
  for (const char c : source) {
    Set s = range(static_cast<unsigned char>(c), static_cast<unsigned char>(c));
    if (icase) fold(s);
    sets.push_back(s);
    Node n;
    n.kind = Node::kSet;
    n.set = static_cast<int>(sets.size() - 1);
    nodes.push_back(n);
    cat.kids.push_back(static_cast<int>(nodes.size() - 1));
  }
  nodes.push_back(cat);
  root = static_cast<int>(nodes.size() - 1);
  return true;
}

namespace {

int add_node(std::vector<Node> &nodes, Node n) {
  nodes.push_back(std::move(n));
  return static_cast<int>(nodes.size() - 1);
}

// Either the assertion a or a byte of s.
int edge(std::vector<Node> &nodes, int set, Assert a) {
  Node sure, byte, alt;
  sure.kind = Node::kAssert;
  sure.assertion = a;
  byte.kind = Node::kSet;
  byte.set = set;
  alt.kind = Node::kAlt;
  alt.kids = {add_node(nodes, sure), add_node(nodes, byte)};
  return add_node(nodes, alt);
}

}  // namespace

int any_of(std::vector<Node> &nodes, std::vector<Set> &sets, const std::vector<int> &roots, bool word, bool line) {
  Node alt;
  alt.kind = Node::kAlt;
  int not_word = -1;
  if (word) {
    Set s;
    for (int b = 0; b < 256; ++b) s[static_cast<size_t>(b)] = !is_word(static_cast<unsigned char>(b)) && b != '\n';
    sets.push_back(s);
    not_word = static_cast<int>(sets.size() - 1);
  }
  for (const int root : roots) {
    if (!word) {
      alt.kids.push_back(root);
      continue;
    }
    Node cat;
    cat.kind = Node::kCat;
    cat.kids = {edge(nodes, not_word, Assert::kLineStart), root, edge(nodes, not_word, Assert::kLineEnd)};
    alt.kids.push_back(add_node(nodes, cat));
  }
  if (alt.kids.empty()) {  // no pattern: a set of no byte, which matches nothing
    sets.emplace_back();
    Node none;
    none.kind = Node::kSet;
    none.set = static_cast<int>(sets.size() - 1);
    alt.kids.push_back(add_node(nodes, none));
  }
  const int any = alt.kids.size() == 1 ? alt.kids[0] : add_node(nodes, alt);
  if (!line) return any;
  Node cat, start, end;
  cat.kind = Node::kCat;
  start.kind = end.kind = Node::kAssert;
  start.assertion = Assert::kLineStart;
  end.assertion = Assert::kLineEnd;
  cat.kids = {add_node(nodes, start), any, add_node(nodes, end)};
  return add_node(nodes, cat);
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
