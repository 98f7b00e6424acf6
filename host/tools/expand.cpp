// expand.cpp -- the form rules, the recognition of INCLUDE lines, and the
// expansion of one source over the libraries in search order.
#include "tools/expand.h"

#include <unordered_set>

#include "shared/chars.h"

namespace host::expand {
namespace {

constexpr size_t kFixedColumns = 72;  // a fixed-form statement ends at column 72
constexpr size_t kNameLimit = 6;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

size_t skip_blanks(std::string_view s, size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

// The comment line that --mark writes, in the comment form of the source.
std::string mark_line(Form form, const std::string &text) {
  return (form == Form::kFixed ? "C     velk: " : "! velk: ") + text;
}

// One insert being copied out, with the lines still to come.
struct Frame {
  std::string name;
  const Shelf *shelf;
  std::vector<std::string_view> lines;
  size_t next = 0;
};

// The expansion of one source: where it is, how its lines end, and the
// inserts open at the moment (the chain that a cycle would repeat).
class Expansion {
 public:
  Expansion(const std::string &label, Form form, const Settings &settings,
            std::vector<Shelf> &shelves, Outcome &outcome)
      : label_(label), form_(form), settings_(settings), shelves_(shelves), out_(outcome) {}

  // A line of the source: text without its line end, end as it is.
  void line(std::string_view text, std::string_view end, std::string_view original) {
    ++number_;
    std::string_view written;
    if (!scan_include(text, form_, written)) {
      out_.text.append(original);
      return;
    }
    end_ = end.empty() ? "\n" : end;
    last_without_end_ = end.empty();
    first_ = true;
    if (!open_insert(written) && settings_.keep_missing && missing_) emit(text);
    while (!stack_.empty()) step();
  }

 private:
  // Copies the next line of the innermost open insert, or closes it.
  void step() {
    Frame &f = stack_.back();
    if (f.next == f.lines.size()) {
      if (settings_.mark) emit(mark_line(form_, "end of insert " + f.name));
      stack_.pop_back();
      return;
    }
    std::string_view text = f.lines[f.next++];
    std::string_view written;
    if (!scan_include(text, form_, written)) {
      emit(text);
    } else if (!open_insert(written) && settings_.keep_missing && missing_) {
      emit(text);
    }
  }

  // Looks the insert of an INCLUDE line up and opens it.  False when it
  // cannot be opened: missing_ then tells whether it is only missing, and
  // an error has been recorded unless --keep-missing leaves the line.
  bool open_insert(std::string_view written) {
    missing_ = false;
    const std::string name = insert_name(written, settings_.strip);
    if (name.empty()) return fail("INCLUDE line without an insert name");
    if (name.size() > kNameLimit) {
      std::string why = "insert name " + std::string(written) + " has more than six characters";
      // INCLUDE 'comblk.inc': a file name, whose stem may be the insert.
      const size_t dot = written.rfind('.');
      if (dot != std::string_view::npos && dot > 0 && dot <= kNameLimit && dot + 1 < written.size()) {
        const std::string stem = upper(written.substr(0, dot));
        why += "; to look it up as " + stem + ", give --strip-extension " + std::string(written.substr(dot));
      }
      return fail(why);
    }
    for (size_t i = 0; i < stack_.size(); ++i) {
      if (stack_[i].name == name) return fail("insert " + name + " includes itself: " + chain(i, name));
    }
    for (Shelf &shelf : shelves_) {
      shelf.consulted = true;
      auto it = shelf.index.find(name);
      if (it == shelf.index.end()) continue;
      if (used_.insert(name).second) out_.uses.push_back(Use{name, &shelf});
      if (settings_.mark) emit(mark_line(form_, "insert " + name + " from " + shelf.label));
      stack_.push_back(Frame{name, &shelf, insert_lines(shelf, *it->second)});
      return true;
    }
    missing_ = true;
    if (settings_.keep_missing) return false;
    std::string where;
    for (const Shelf &shelf : shelves_) where += (where.empty() ? "" : ", ") + shelf.label;
    std::string through = stack_.empty() ? "" : " (included through " + chain(0, "") + ")";
    return fail("insert " + name + " is in none of " + where + through);
  }

  // The names of the open inserts from the i-th on, then last if any.
  std::string chain(size_t i, const std::string &last) const {
    std::string text;
    for (; i < stack_.size(); ++i) text += (text.empty() ? "" : " -> ") + stack_[i].name;
    if (!last.empty()) text += " -> " + last;
    return text;
  }

  bool fail(const std::string &what) {
    out_.errors.push_back(label_ + ":" + std::to_string(number_) + ": " + what);
    return false;
  }

  // One line that replaces the INCLUDE line, ended as that line ends.
  void emit(std::string_view text) {
    if (last_without_end_) {
      if (!first_) out_.text.append("\n");
      out_.text.append(text);
    } else {
      out_.text.append(text);
      out_.text.append(end_);
    }
    first_ = false;
  }

  const std::string &label_;
  const Form form_;
  const Settings &settings_;
  std::vector<Shelf> &shelves_;
  Outcome &out_;
  size_t number_ = 0;
  std::string_view end_ = "\n";
  bool last_without_end_ = false;
  bool first_ = true;
  bool missing_ = false;
  std::vector<Frame> stack_;
  std::unordered_set<std::string> used_;
};

}  // namespace

bool form_of(const std::string &path, Form &form) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string_view ext = std::string_view(path).substr(dot + 1);
  for (const char *fixed : {"f", "for", "ftn", "fpp"}) {
    if (same_letters(ext, fixed)) {
      form = Form::kFixed;
      return true;
    }
  }
  for (const char *free : {"f90", "f95", "f03", "f08"}) {
    if (same_letters(ext, free)) {
      form = Form::kFree;
      return true;
    }
  }
  return false;
}

bool scan_include(std::string_view line, Form form, std::string_view &name) {
  if (form == Form::kFixed) {
    if (!line.empty() && (line[0] == 'C' || line[0] == 'c' || line[0] == '*' || line[0] == '!')) {
      return false;
    }
    line = line.substr(0, kFixedColumns);
  }
  size_t i = skip_blanks(line, 0);
  constexpr std::string_view kKeyword = "INCLUDE";
  if (!same_letters(line.substr(i, kKeyword.size()), kKeyword)) return false;
  i = skip_blanks(line, i + kKeyword.size());
  if (i == line.size() || (line[i] != '\'' && line[i] != '"')) return false;
  const size_t close = line.find(line[i], i + 1);
  if (close == std::string_view::npos) return false;
  const size_t after = skip_blanks(line, close + 1);
  if (after < line.size() && line[after] != '!') return false;
  name = line.substr(i + 1, close - i - 1);
  return true;
}

std::string insert_name(std::string_view written, const std::vector<std::string> &strip) {
  for (const std::string &ext : strip) {
    if (!ext.empty() && written.size() > ext.size() &&
        same_letters(written.substr(written.size() - ext.size()), ext)) {
      written.remove_suffix(ext.size());
      break;
    }
  }
  std::string name(written);
  for (char &c : name) c = upper(c);
  return name;
}

void expand_source(const std::string &label, std::string_view source, Form form,
                   const Settings &settings, std::vector<Shelf> &shelves, Outcome &outcome) {
  outcome.text.reserve(outcome.text.size() + source.size());
  Expansion expansion(label, form, settings, shelves, outcome);
  size_t at = 0;
  while (at < source.size()) {
    size_t nl = source.find('\n', at);
    const size_t stop = nl == std::string_view::npos ? source.size() : nl + 1;
    std::string_view original = source.substr(at, stop - at);
    std::string_view text = original;
    std::string_view end;
    if (!text.empty() && text.back() == '\n') {
      text.remove_suffix(1);
      end = original.substr(text.size());
      if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
        end = original.substr(text.size());
      }
    }
    expansion.line(text, end, original);
    at = stop;
  }
}

}  // namespace host::expand
