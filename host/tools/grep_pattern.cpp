// grep_pattern.cpp -- velk grep's patterns: the compiler of a measured tree
// (tools/grep_syntax.h) to positions, and the two ways of running them (a
// cached deterministic automaton; a plain set of states when the pattern
// asks about word edges, which depend on the byte ahead).
#include "tools/grep_pattern.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tools/grep_syntax.h"

namespace host {

using namespace grep_syntax;

namespace {

// Except after kJump and kSplit, control goes on to the next instruction, so only those two carry
// targets. kMatch uses neither x nor y.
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
  // Read only when end_known is true; the cached run leaves both false.
  bool prev_word = false, next_word = false;
};

}  // namespace

// The compiled code and the working memory of its runs. Matching writes marks, stack and the
// cache, so two matches must not run at once on one Program.
struct Pattern::Program {
  std::vector<Inst> code;
  std::vector<Set> sets;
  bool word_edges = false;

  // The cached states: a set of positions (sorted, those waiting for a
  // byte, for the end of the line, or the match) and where each byte
  // leads (-1 until first needed).
  struct State {
    std::vector<int> positions;
    // Kept for matches_at_end: a line-start assertion standing behind a $ can hold only on an
    // empty line.
    bool line_start = false;
    bool match = false;
    // The remembered answer of matches_at_end: -1 not asked yet, else 0 or 1.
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

  // Returns the index of the new instruction, so that emit can fill in a forward target once it is
  // known.
  int push(Inst::Op op, int x = 0, int y = 0) {
    code.push_back(Inst{op, x, y});
    return static_cast<int>(code.size() - 1);
  }
  int here() const { return static_cast<int>(code.size()); }

  // Lays down the code of a node so that success runs off its end into whatever is emitted next.
  // Targets are absolute indexes, so a repeated body is emitted anew for each copy.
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
      // Each branch but the last gets a split before it and a jump over the rest. For a|b: 0 split
      // to 1 or 3, 1 a, 2 jump to 4, 3 b, and 4 is what follows.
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
        // The test stands before the body, so no round is needed. For a*: 0 split to 1 or 3, 1 a,
        // 2 jump to 0.
        if (node.max < 0 && node.min == 0) {
          const int loop = push(Inst::kSplit, here() + 1);
          emit(nodes, kid);
          push(Inst::kJump, loop);
          code[static_cast<size_t>(loop)].y = here();
          return;
        }
        // One required copy fewer than min, since the last is emitted below, as the loop body or
        // by itself. For a{3,}: a at 0, 1 and 2, then 3 splits back to 2 or on to 4.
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
        // Leaving out one optional copy leaves out all later ones, so every split skips to the
        // common end. For a{2,4}: a at 0 and 1, split at 2 to 3 or 6, a, split at 4 to 5 or 6, a.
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
    // The caller starts a generation first; calls within it share the marks, so their results join
    // without duplicates and must use the same context.
    stack.push_back(pc);
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      uint32_t &mark = marks[static_cast<size_t>(p)];
      // Also what ends a loop whose body can match nothing, which would otherwise go round without
      // end.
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
    // When the counter wraps to 0, marks left from long ago could equal a new generation and hide
    // positions, so all are cleared and 0 stays the value for "never reached".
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
    // Goes round once more than there are bytes: the last round takes none and only settles what
    // holds at the end of the line.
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
      // Starting again at each byte lets a match begin anywhere in the line.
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
    // The order in which close finds positions depends on the path; sorting gives equal sets the
    // same key, and so one state.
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
    // An estimate. The positions count twice because the state and its key in index each hold
    // them.
    cache_bytes += sizeof(State) + 2 * positions.size() * sizeof(int) + 64;
    states.push_back(std::move(s));
    return at->second;
  }

  int step(int from, unsigned char b) {
    std::vector<int> out;
    next_generation();
    // Past the first byte and with the end unknown: line-start assertions fail here, and a $ is
    // kept as a waiting position.
    Context c;
    for (int p : states[static_cast<size_t>(from)].positions) {
      const Inst &in = code[static_cast<size_t>(p)];
      if (in.op == Inst::kSet && sets[static_cast<size_t>(in.x)][b]) close(p + 1, c, out);
    }
    close(0, c, out);
    const int to = state_of(out, false);
    // Looked up afresh, because state_of may have grown states and moved its elements.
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
        // Only a waiting $ is an assertion among the positions. Sets cannot take a byte any more,
        // and a match would have ended the run earlier.
        if (code[static_cast<size_t>(p)].op == Inst::kAssert) close(p, c, out);
      }
      st.at_end = has_match(out) ? 1 : 0;
    }
    return st.at_end == 1;
  }

  bool run_cached(std::string_view line) {
    // Checked only between lines, since dropping the states midway would leave s pointing at
    // nothing. One line can therefore carry the cache past its budget.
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
      // One match anywhere decides the line, so the rest is not read.
      if (states[static_cast<size_t>(s)].match) return true;
    }
    return matches_at_end(s);
  }
};

Pattern::Pattern(size_t cache_bytes) : cache_bytes_(cache_bytes) {}
// Stands here because Program is a complete type only from its definition above.
Pattern::~Pattern() = default;

// Replaces program_ only at the very end, so a failed compile leaves the previous pattern in use.
// On a parse error which holds the index of the source at fault; otherwise it ends as
// sources.size().
bool Pattern::compile(std::span<const std::string> sources, const PatternOptions &options, std::string &error,
                      size_t *which) {
  std::vector<Node> nodes;
  auto program = std::make_unique<Program>();
  program->cache_budget = cache_bytes_;
  std::vector<int> roots;
  for (size_t i = 0; i < sources.size(); ++i) {
    if (which) *which = i;
    std::string_view rest = sources[i];
    for (;;) {
      // Each line of a source is a pattern of its own: "foo\nbar" gives two roots, and an empty
      // source gives one empty pattern.
      const size_t nl = rest.find('\n');
      int root = 0;
      if (!parse(rest.substr(0, nl), options.syntax, options.icase, nodes, program->sets, root, error)) return false;
      roots.push_back(root);
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  if (which) *which = sources.size();
  const int root = any_of(nodes, program->sets, roots, options.word, options.line);
  // Measured before emit, which copies repeated bodies: nested counts multiply, so a{100}{100}
  // would need 10000 copies of a.
  if (measure(nodes, root) > kPatternPositions) {
    error = "the pattern stands for more than " + std::to_string(kPatternPositions) +
            " positions once its repetitions are counted out";
    return false;
  }
  // The root must come first, since every run starts at position 0, and kMatch last, where the
  // root's code runs out. The marks are sized only when the code is complete.
  program->emit(nodes, root);
  program->push(Inst::kMatch);
  program->marks.assign(program->code.size(), 0);
  program_ = std::move(program);
  return true;
}

bool Pattern::compile(std::string_view source, bool icase, std::string &error) {
  const std::string one(source);
  return compile(std::span<const std::string>(&one, 1), PatternOptions{.icase = icase}, error);
}

// Needs a successful compile first. Text holding newlines is tried piece by piece, each with its
// own line start and end; "a\n" is tried as "a" and then as an empty line.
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
