// prompt.cpp -- the line editor, over the BSD-licensed editline library
// (libedit), loaded with dlopen when a session at a terminal starts.
//
// Why this library: it is kept in Debian, it edits lines and keeps a
// history as well as any, and its licence (BSD) asks nothing of a program
// that uses it, whatever that program's own licence is; the GNU one is
// under the GPL, which velk's licence is not.  Why dlopen: loading it and
// the libraries it needs added about a quarter of a millisecond to every
// start of the program, most of which are one-shot tools and scripts that
// never edit a line.
#include "librarian/prompt.h"

#include <dlfcn.h>
#include <histedit.h>

#include <cerrno>
#include <cstdio>
#include <type_traits>

#include "shared/chars.h"

#ifndef VELK_EDITLINE_LIBRARY
#define VELK_EDITLINE_LIBRARY "libedit.so.2"
#endif

namespace host {

// The library, its calls and the editor and history made with them.
struct LineEditor::Handles {
  void *library = nullptr;
  decltype(&::el_init) el_init = nullptr;
  decltype(&::el_end) el_end = nullptr;
  decltype(&::el_gets) el_gets = nullptr;
  decltype(&::el_set) el_set = nullptr;
  decltype(&::el_get) el_get = nullptr;
  decltype(&::el_source) el_source = nullptr;
  decltype(&::el_line) el_line = nullptr;
  decltype(&::el_insertstr) el_insertstr = nullptr;
  decltype(&::history_init) history_init = nullptr;
  decltype(&::history_end) history_end = nullptr;
  decltype(&::history) history = nullptr;
  EditLine *el = nullptr;
  History *hist = nullptr;

  // Loads the library and finds every call; false with error set.
  bool load(std::string &error) {
    library = dlopen(VELK_EDITLINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char *why = dlerror();
      error = std::string("cannot load the line editor: ") + (why ? why : VELK_EDITLINE_LIBRARY);
      return false;
    }
    bool found = true;
    auto find = [&](auto &call, const char *name) {
      call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
      if (!call && found) {
        error = std::string("the line editor ") + VELK_EDITLINE_LIBRARY + " has no " + name;
        found = false;
      }
    };
    find(el_init, "el_init");
    find(el_end, "el_end");
    find(el_gets, "el_gets");
    find(el_set, "el_set");
    find(el_get, "el_get");
    find(el_source, "el_source");
    find(el_line, "el_line");
    find(el_insertstr, "el_insertstr");
    find(history_init, "history_init");
    find(history_end, "history_end");
    find(history, "history");
    return found;
  }

  ~Handles() {
    if (el) el_end(el);
    if (hist) history_end(hist);
    // The library stays loaded: the process ends soon after, and what it
    // may still have registered (an exit handler) must find its code.
  }
};

namespace {

// The earlier lines the up arrow goes through.
constexpr int kHistoryLines = static_cast<int>(HistoryFile::kKeptLines);

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

std::string lower(std::string text) {
  for (char &c : text) {
    if (is_upper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The editor open now, whose prompt and words the library's callbacks
// take: a session has one.
LineEditor *g_open = nullptr;

}  // namespace

LineEditor::~LineEditor() {
  if (g_open == this) g_open = nullptr;
  delete h_;
}

bool LineEditor::open(std::vector<std::string> words, std::string &error) {
  words_ = std::move(words);
  h_ = new Handles;
  if (!h_->load(error)) return false;
  h_->hist = h_->history_init();
  h_->el = h_->el_init("velk", stdin, stdout, stderr);
  if (!h_->hist || !h_->el) {
    error = "cannot start the line editor";
    return false;
  }
  HistEvent ev;
  h_->history(h_->hist, &ev, H_SETSIZE, kHistoryLines);
  EditLine *el = h_->el;
  g_open = this;
  h_->el_set(el, EL_EDITOR, "emacs");
  // The terminal is put back before a signal ends the session at the
  // prompt (^C, a hang-up), and the line is redrawn when it is resized.
  h_->el_set(el, EL_SIGNAL, 1);
  h_->el_set(el, EL_PROMPT, &LineEditor::prompt_of);
  h_->el_set(el, EL_HIST, h_->history, h_->hist);
  // The library copies the name and help of a key's function and keeps
  // the copies to the end (a leak check counts them).
  h_->el_set(el, EL_ADDFN, "velk-complete", "complete a command word", &LineEditor::on_tab);
  h_->el_set(el, EL_BIND, "^I", "velk-complete", nullptr);
  // The user's own bindings ($EDITRC, else ~/.editrc); none is no error.
  h_->el_source(el, nullptr);
  return true;
}

void LineEditor::keep_history(HistoryFile *history) {
  history_ = history;
  if (!history_) return;
  HistEvent ev;
  for (const std::string &line : history_->lines()) h_->history(h_->hist, &ev, H_ENTER, line.c_str());
  if (!history_->lines().empty()) latest_ = history_->lines().back();
}

char *LineEditor::prompt_of(EditLine *) {
  // The library declares the prompt writable, but only reads it.
  return const_cast<char *>(g_open ? g_open->prompt_ : "");
}

unsigned char LineEditor::on_tab(EditLine *el, int) {
  LineEditor *self = g_open;
  if (!self) return CC_ERROR;
  const LineInfo *li = self->h_->el_line(el);
  const std::string before(li->buffer, static_cast<size_t>(li->cursor - li->buffer));
  std::vector<std::string> matches;
  const std::string insert = self->completion(before, matches);
  if (!insert.empty()) {
    return self->h_->el_insertstr(el, insert.c_str()) == 0 ? CC_REFRESH : CC_ERROR;
  }
  if (matches.size() < 2) return CC_ERROR;
  // The choices on a line of their own, then the prompt and the line again.
  std::string shown = "\n";
  for (const std::string &m : matches) shown += m + "  ";
  shown.back() = '\n';
  fputs(shown.c_str(), stdout);
  fflush(stdout);
  return CC_REDISPLAY;
}

std::string LineEditor::completion(const std::string &before, std::vector<std::string> &matches) const {
  matches.clear();
  const size_t start = before.find_first_not_of(" \t");
  const std::string typed = start == std::string::npos ? "" : before.substr(start);
  // Past the command word there is nothing of this to complete.
  if (typed.find_first_of(" \t") != std::string::npos) return "";
  const std::string wanted = upper(typed);
  for (const std::string &w : words_) {
    if (w.compare(0, wanted.size(), wanted) == 0) matches.push_back(w);
  }
  if (matches.empty()) return "";
  // What every match has after what was typed.
  size_t common = matches[0].size();
  for (const std::string &m : matches) {
    size_t n = wanted.size();
    while (n < common && n < m.size() && m[n] == matches[0][n]) ++n;
    common = n;
  }
  std::string insert = matches[0].substr(wanted.size(), common - wanted.size());
  if (matches.size() == 1) insert += ' ';
  // A word typed in lower case goes on in lower case.
  bool any_lower = false, any_upper = false;
  for (char c : typed) {
    any_lower = any_lower || is_lower(c);
    any_upper = any_upper || is_upper(c);
  }
  if (any_lower && !any_upper) insert = lower(insert);
  if (!insert.empty()) matches.clear();
  return insert;
}

bool LineEditor::read(const char *prompt, std::string &line, int &err) {
  prompt_ = prompt;
  err = 0;
  for (;;) {
    int count = 0;
    errno = 0;
    const char *got = h_->el_gets(h_->el, &count);
    if (!got && count < 0 && errno == EINTR) continue;
    if (!got || count <= 0) {
      if (count < 0) err = errno ? errno : EIO;
      return false;
    }
    line.assign(got, static_cast<size_t>(count));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
  }
}

bool LineEditor::remember(const std::string &line, std::string &error) {
  if (line == latest_) return true;
  latest_ = line;
  HistEvent ev;
  h_->history(h_->hist, &ev, H_ENTER, line.c_str());
  return !history_ || history_->append(line, error);
}

}  // namespace host
