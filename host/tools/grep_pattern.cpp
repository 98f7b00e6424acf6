// grep_pattern.cpp -- velk grep's patterns: the parser and its limits, the
// measure of a tree, the compiler to positions, and the two ways of running
// them (a cached deterministic automaton; a plain set of states when the
// pattern asks about word edges, which depend on the byte ahead).
#include "tools/grep_pattern.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace host {
namespace {

constexpr int kDupMax = 32767;  // the largest count in braces, as regcomp's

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
bool is_word(unsigned char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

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
    const size_t lo = static_cast<size_t>(c), up = static_cast<size_t>(c - 'a' + 'A');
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
    if (icase_) fold(s);
    if (negated) s = ~s & ~range('\n', '\n');
    sets_.push_back(s);
    Node n;
    n.kind = Node::kSet;
    n.set = static_cast<int>(sets_.size() - 1);
    out = add(n);
    return true;
  }

  std::string_view s_;
  size_t at_ = 0;
  const bool icase_;
  std::vector<Node> &nodes_;
  std::vector<Set> &sets_;
  std::string error_;
};

// The positions that node n compiles to, counted up to just past the
// limit (a larger count is as bad, and could overflow), and kept in each
// node.  A repetition of what compiles to nothing, as ()* or (){9}{9},
// compiles to nothing too: it matches the empty string and no more.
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

struct Inst {
  enum Op : uint8_t { kSet, kAssert, kSplit, kJump, kMatch } op;
  int x = 0, y = 0;  // kSet: the set; kAssert: the kind; kSplit: both ways; kJump: where
};

// What the bytes around a point of a line tell the assertions.  Without
// the byte ahead (end_known false) a $ waits for the end of the line, and
// no word edge may be asked.
struct Context {
  bool line_start = false;
  bool end_known = false;
  bool line_end = false;
  bool prev_word = false, next_word = false;
};

}  // namespace

struct Pattern::Program {
  std::vector<Inst> code;
  std::vector<Set> sets;
  bool word_edges = false;

  // The cached states: a set of positions (sorted, those waiting for a
  // byte, for the end of the line, or the match) and where each byte
  // leads (-1 until first needed).
  struct State {
    std::vector<int> positions;
    bool line_start = false;
    bool match = false;
    int8_t at_end = -1;
    std::array<int32_t, 256> next;
  };
  std::vector<State> states;
  std::unordered_map<std::string, int> index;
  size_t cache_bytes = 0, cache_budget = kPatternCacheBytes;
  int start = -1;

  std::vector<uint32_t> marks;  // the generation in which a position was reached
  uint32_t generation = 0;
  std::vector<int> stack;

  int push(Inst::Op op, int x = 0, int y = 0) {
    code.push_back(Inst{op, x, y});
    return static_cast<int>(code.size() - 1);
  }
  int here() const { return static_cast<int>(code.size()); }

  void emit(const std::vector<Node> &nodes, int n) {
    const Node &node = nodes[static_cast<size_t>(n)];
    switch (node.kind) {
      case Node::kSet: push(Inst::kSet, node.set); return;
      case Node::kAssert:
        word_edges = word_edges || (node.assertion != Assert::kLineStart && node.assertion != Assert::kLineEnd);
        push(Inst::kAssert, static_cast<int>(node.assertion));
        return;
      case Node::kCat:
        for (int kid : node.kids) emit(nodes, kid);
        return;
      case Node::kAlt: {
        std::vector<int> jumps;
        for (size_t i = 0; i + 1 < node.kids.size(); ++i) {
          const int split = push(Inst::kSplit, here() + 1);
          emit(nodes, node.kids[i]);
          jumps.push_back(push(Inst::kJump));
          code[static_cast<size_t>(split)].y = here();
        }
        emit(nodes, node.kids.back());
        for (int j : jumps) code[static_cast<size_t>(j)].x = here();
        return;
      }
      case Node::kRepeat: {
        const int kid = node.kids[0];
        if (node.positions == 0) return;
        if (node.max < 0 && node.min == 0) {
          const int loop = push(Inst::kSplit, here() + 1);
          emit(nodes, kid);
          push(Inst::kJump, loop);
          code[static_cast<size_t>(loop)].y = here();
          return;
        }
        for (int i = 1; i < node.min; ++i) emit(nodes, kid);
        if (node.max < 0) {
          const int loop = here();
          emit(nodes, kid);
          push(Inst::kSplit, loop, here() + 1);
          return;
        }
        if (node.min > 0) emit(nodes, kid);
        std::vector<int> splits;
        for (int i = node.min; i < node.max; ++i) {
          splits.push_back(push(Inst::kSplit, here() + 1));
          emit(nodes, kid);
        }
        for (int s : splits) code[static_cast<size_t>(s)].y = here();
        return;
      }
    }
  }

  bool holds(Assert a, const Context &c) const {
    switch (a) {
      case Assert::kLineStart: return c.line_start;
      case Assert::kLineEnd: return c.line_end;
      case Assert::kWordEdge: return c.prev_word != c.next_word;
      case Assert::kNotWordEdge: return c.prev_word == c.next_word;
      case Assert::kWordStart: return !c.prev_word && c.next_word;
      case Assert::kWordEnd: return c.prev_word && !c.next_word;
    }
    return false;
  }

  // Adds to out each position that pc reaches without taking a byte and
  // that takes one, waits for the end of the line, or is the match; each
  // at most once in a generation.
  void close(int pc, const Context &c, std::vector<int> &out) {
    stack.push_back(pc);
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      uint32_t &mark = marks[static_cast<size_t>(p)];
      if (mark == generation) continue;
      mark = generation;
      const Inst &in = code[static_cast<size_t>(p)];
      switch (in.op) {
        case Inst::kSet:
        case Inst::kMatch: out.push_back(p); break;
        case Inst::kJump: stack.push_back(in.x); break;
        case Inst::kSplit:
          stack.push_back(in.y);
          stack.push_back(in.x);
          break;
        case Inst::kAssert: {
          const Assert a = static_cast<Assert>(in.x);
          if (a == Assert::kLineEnd && !c.end_known) {
            out.push_back(p);
          } else if (holds(a, c)) {
            stack.push_back(p + 1);
          }
          break;
        }
      }
    }
  }

  void next_generation() {
    if (++generation == 0) {
      std::fill(marks.begin(), marks.end(), 0);
      generation = 1;
    }
  }

  bool has_match(const std::vector<int> &positions) const {
    for (int p : positions) {
      if (code[static_cast<size_t>(p)].op == Inst::kMatch) return true;
    }
    return false;
  }

  // Runs the positions as one set of states, byte by byte; for patterns
  // with word edges, which the cached states cannot hold.
  bool run_plain(std::string_view line) {
    std::vector<int> now, seeds;
    for (size_t i = 0;; ++i) {
      Context c;
      c.line_start = i == 0;
      c.end_known = true;
      c.line_end = i == line.size();
      c.prev_word = i > 0 && is_word(static_cast<unsigned char>(line[i - 1]));
      c.next_word = i < line.size() && is_word(static_cast<unsigned char>(line[i]));
      next_generation();
      now.clear();
      for (int p : seeds) close(p, c, now);
      close(0, c, now);
      if (has_match(now)) return true;
      if (i == line.size()) return false;
      seeds.clear();
      const size_t b = static_cast<unsigned char>(line[i]);
      for (int p : now) {
        const Inst &in = code[static_cast<size_t>(p)];
        if (in.op == Inst::kSet && sets[static_cast<size_t>(in.x)][b]) seeds.push_back(p + 1);
      }
    }
  }

  int state_of(std::vector<int> &positions, bool line_start) {
    std::sort(positions.begin(), positions.end());
    std::string key(1, line_start ? '^' : ' ');
    key.append(reinterpret_cast<const char *>(positions.data()), positions.size() * sizeof(int));
    auto [at, fresh] = index.emplace(std::move(key), static_cast<int>(states.size()));
    if (!fresh) return at->second;
    State s;
    s.match = has_match(positions);
    s.line_start = line_start;
    s.positions = positions;
    s.next.fill(-1);
    cache_bytes += sizeof(State) + 2 * positions.size() * sizeof(int) + 64;
    states.push_back(std::move(s));
    return at->second;
  }

  int step(int from, unsigned char b) {
    std::vector<int> out;
    next_generation();
    Context c;
    for (int p : states[static_cast<size_t>(from)].positions) {
      const Inst &in = code[static_cast<size_t>(p)];
      if (in.op == Inst::kSet && sets[static_cast<size_t>(in.x)][b]) close(p + 1, c, out);
    }
    close(0, c, out);
    const int to = state_of(out, false);
    states[static_cast<size_t>(from)].next[b] = to;
    return to;
  }

  bool matches_at_end(int s) {
    State &st = states[static_cast<size_t>(s)];
    if (st.at_end < 0) {
      Context c;
      c.line_start = st.line_start;
      c.end_known = c.line_end = true;
      std::vector<int> out;
      next_generation();
      for (int p : st.positions) {
        if (code[static_cast<size_t>(p)].op == Inst::kAssert) close(p, c, out);
      }
      st.at_end = has_match(out) ? 1 : 0;
    }
    return st.at_end == 1;
  }

  bool run_cached(std::string_view line) {
    if (cache_bytes > cache_budget) {
      states.clear();
      index.clear();
      cache_bytes = 0;
      start = -1;
    }
    if (start < 0) {
      std::vector<int> out;
      Context c;
      c.line_start = true;
      next_generation();
      close(0, c, out);
      start = state_of(out, true);
    }
    int s = start;
    if (states[static_cast<size_t>(s)].match) return true;
    for (char ch : line) {
      const unsigned char b = static_cast<unsigned char>(ch);
      int t = states[static_cast<size_t>(s)].next[b];
      if (t < 0) t = step(s, b);
      s = t;
      if (states[static_cast<size_t>(s)].match) return true;
    }
    return matches_at_end(s);
  }
};

Pattern::Pattern(size_t cache_bytes) : cache_bytes_(cache_bytes) {}
Pattern::~Pattern() = default;

bool Pattern::compile(std::string_view source, bool icase, std::string &error) {
  std::vector<Node> nodes;
  auto program = std::make_unique<Program>();
  program->cache_budget = cache_bytes_;
  int root = 0;
  if (!Parser(source, icase, nodes, program->sets).parse(root, error)) return false;
  if (measure(nodes, root) > kPatternPositions) {
    error = "the pattern stands for more than " + std::to_string(kPatternPositions) +
            " positions once its repetitions are counted out";
    return false;
  }
  program->emit(nodes, root);
  program->push(Inst::kMatch);
  program->marks.assign(program->code.size(), 0);
  program_ = std::move(program);
  return true;
}

bool Pattern::matches(std::string_view line) {
  for (;;) {
    const size_t nl = line.find('\n');
    const std::string_view piece = line.substr(0, nl);
    if (program_->word_edges ? program_->run_plain(piece) : program_->run_cached(piece)) return true;
    if (nl == std::string_view::npos) return false;
    line.remove_prefix(nl + 1);
  }
}

}  // namespace host
