// make_data.cpp -- writes the benchmark's input files (velk-bench-data).
//
//   library PATH FORM SIZE INSERTS RECORDS DELETE_EVERY
//       a library of RECORDS records in use: the header, a directory of
//       SIZE records whose first INSERTS lines are in use, and the insert
//       lines, shared out as evenly as they go (the first inserts get one
//       line more).  Every DELETE_EVERY-th entry (the 2nd, 4th, ... for 2;
//       none for 0) is a deleted entry.  FORM is "text" (81 bytes a
//       record, the form the library writes), "raw" (80 bytes, the form
//       a formatted direct-access Fortran file has) or "legacy" (text, in
//       the legacy layout of five-digit fields, which libraries of up to
//       99,999 records written by older versions have).
//   source PATH INSERTS LINES
//       an insert source: INSERTS inserts of LINES lines, each closed by
//       its END line.
//   answers PATH
//       a terminal input that answers yes.
//   includes DIR LINES STEP COUNT
//       COUNT include files in DIR, named after the inserts N00000,
//       N<STEP>, N<2 STEP>, ... of a library of LINES lines an insert, each
//       holding its insert's lines without the END line: what velk expand
//       puts in place of an INCLUDE line of that insert.
//   program PATH fortran|cpp LINES DIRECTIVES STEP COUNT
//       a source of LINES lines, every (LINES / DIRECTIVES)-th of them
//       naming one of those COUNT inserts, in turn: "      INCLUDE 'NAME'"
//       for fortran, "#include "NAME"" for cpp.  The other lines are
//       statements free of quotes, so that cpp passes them through.
//   codebase DIR SOURCES LINES DIRECTIVES STEP COUNT
//       SOURCES fortran sources DIR/s0000.f, ... as program writes them,
//       each naming the inserts from a place of its own in the turn, and
//       DIR/sources.list naming them, one a line.
//
// Inserts are named N00000, N00001, ... in directory order.  The files are
// written here, directly in the library's record layouts, so that making
// the data costs no benchmark time and depends on nothing measured.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 80;

class RecordFile {
 public:
  // Written in writes of 1 MB, as the library hands its runs over, so that
  // the file's cached pages are what a library the library wrote has.  The
  // buffer is given: with none, the C library keeps its own of 4 KB,
  // whatever size is asked for.
  RecordFile(const char *path, bool text) : text_(text), buffer_(1 << 20), f_(std::fopen(path, "wb")) {
    if (!f_) {
      std::perror(path);
      std::exit(1);
    }
    std::setvbuf(f_, buffer_.data(), _IOFBF, buffer_.size());
  }
  ~RecordFile() {
    if (std::fclose(f_) != 0) {
      std::perror("close");
      std::exit(1);
    }
  }
  // Writes one record: text padded with blanks to 80 columns.
  void put(const std::string &s) {
    char r[kWidth + 1];
    std::memset(r, ' ', kWidth);
    std::memcpy(r, s.data(), s.size() < kWidth ? s.size() : kWidth);
    r[kWidth] = '\n';
    std::fwrite(r, 1, text_ ? kWidth + 1 : kWidth, f_);
  }

 private:
  bool text_;
  std::vector<char> buffer_;  // outlives f_: the destructor closes f_ first
  FILE *f_;
};

std::string name_of(int64_t k) {
  char b[24];
  std::snprintf(b, sizeof b, "N%05lld", static_cast<long long>(k));
  return b;
}

std::string numbers(const char *format, int64_t a, int64_t b, int64_t c, int64_t d) {
  char r[96];
  std::snprintf(r, sizeof r, format, static_cast<long long>(a), static_cast<long long>(b),
                static_cast<long long>(c), static_cast<long long>(d));
  return r;
}

std::string text_line(int64_t k, int64_t i) {
  char r[96];
  std::snprintf(r, sizeof r, "      VALUE(%lld) = %lld   ! LINE %lld OF INSERT %s",
                static_cast<long long>(i + 1), static_cast<long long>(k * 7 + i),
                static_cast<long long>(i + 1), name_of(k).c_str());
  return r;
}

int64_t number(const char *s) {
  char *end = nullptr;
  long long v = std::strtoll(s, &end, 10);
  if (*s == '\0' || *end != '\0' || v < 0) {
    std::fprintf(stderr, "velk-bench-data: not a count: %s\n", s);
    std::exit(2);
  }
  return v;
}

int make_library(char **a) {
  const bool text = std::strcmp(a[1], "raw") != 0, legacy = std::strcmp(a[1], "legacy") == 0;
  const int64_t size = number(a[2]), inserts = number(a[3]), records = number(a[4]);
  const int64_t every = number(a[5]);
  const int64_t lines = records - 1 - size;
  if (inserts > size || lines < 0 || (inserts == 0 && lines > 0)) {
    std::fprintf(stderr, "velk-bench-data: %lld inserts, %lld lines do not fit\n",
                 static_cast<long long>(inserts), static_cast<long long>(lines));
    return 2;
  }
  std::vector<int64_t> count(static_cast<size_t>(inserts));
  for (int64_t k = 0; k < inserts; ++k) count[static_cast<size_t>(k)] = lines / inserts + (k < lines % inserts ? 1 : 0);

  RecordFile f(a[0], text);
  const int64_t nxtrec = records + 1;
  if (legacy && nxtrec > 99999) {
    std::fprintf(stderr, "velk-bench-data: %lld records do not fit the legacy layout\n", static_cast<long long>(records));
    return 2;
  }
  if (legacy) f.put(numbers("%5lld %5lld %5lld %5lld", inserts, inserts + 2, nxtrec, size));
  else f.put(numbers("%6lld %6lld %6lld %6lld", inserts, inserts + 2, nxtrec, size) + std::string(52, ' ') + "1");
  int64_t start = size + 2;
  for (int64_t k = 0; k < inserts; ++k) {
    const int64_t n = count[static_cast<size_t>(k)];
    const bool deleted = every > 0 && (k + 1) % every == 0;
    const std::string name = deleted ? " EMPTY" : name_of(k);
    f.put(name + numbers(legacy ? "%5lld%5lld" : "%6lld%6lld", deleted ? 0 : start, n, 0, 0));
    start += n;
  }
  for (int64_t r = inserts; r < size; ++r) f.put("");
  for (int64_t k = 0; k < inserts; ++k) {
    const int64_t n = count[static_cast<size_t>(k)];
    for (int64_t i = 0; i + 1 < n; ++i) f.put(text_line(k, i));
    if (n > 0) f.put("END");
  }
  return 0;
}

// A library of DEPTH inserts of one line each, every one including the
// next (the last a plain line), and a source that includes the first: the
// expansion nests DEPTH deep.
int make_chain(char **a) {
  const int64_t depth = number(a[2]);
  if (depth < 1 || 1 + 3 * depth > 999998) {
    std::fprintf(stderr, "velk-bench-data: a chain %lld deep does not fit\n", static_cast<long long>(depth));
    return 2;
  }
  RecordFile f(a[0], true);
  const int64_t records = 1 + 3 * depth;
  f.put(numbers("%6lld %6lld %6lld %6lld", depth, depth + 2, records + 1, depth) + std::string(52, ' ') + "1");
  for (int64_t k = 0; k < depth; ++k) f.put(name_of(k) + numbers("%6lld%6lld", depth + 2 + 2 * k, 2, 0, 0));
  for (int64_t k = 0; k < depth; ++k) {
    f.put(k + 1 < depth ? "      INCLUDE '" + name_of(k + 1) + "'" : std::string("      X = 1"));
    f.put("END");
  }
  FILE *src = std::fopen(a[1], "w");
  if (!src) {
    std::perror(a[1]);
    return 1;
  }
  std::fprintf(src, "      INCLUDE '%s'\n", name_of(0).c_str());
  return std::fclose(src) == 0 ? 0 : 1;
}

int make_source(char **a) {
  const int64_t inserts = number(a[1]), lines = number(a[2]);
  FILE *f = std::fopen(a[0], "w");
  if (!f) {
    std::perror(a[0]);
    return 1;
  }
  for (int64_t k = 0; k < inserts; ++k) {
    for (int64_t i = 0; i + 1 < lines; ++i) std::fprintf(f, "%s\n", text_line(k, i).c_str());
    std::fprintf(f, "END\n");
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

int make_includes(char **a) {
  const int64_t lines = number(a[1]), step = number(a[2]), count = number(a[3]);
  for (int64_t j = 0; j < count; ++j) {
    const int64_t k = j * step;
    const std::string path = std::string(a[0]) + "/" + name_of(k);
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) {
      std::perror(path.c_str());
      return 1;
    }
    for (int64_t i = 0; i + 1 < lines; ++i) std::fprintf(f, "%s\n", text_line(k, i).c_str());
    if (std::fclose(f) != 0) return 1;
  }
  return 0;
}

// Writes the source of make_program to path, the names from the first-th
// of the turn on.
int write_program(const char *path, bool cpp, int64_t lines, int64_t directives, int64_t step, int64_t count,
                  int64_t first) {
  if (directives == 0 || count == 0 || directives > lines) {
    std::fprintf(stderr, "velk-bench-data: %lld directives do not fit\n", static_cast<long long>(directives));
    return 2;
  }
  FILE *f = std::fopen(path, "w");
  if (!f) {
    std::perror(path);
    return 1;
  }
  std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
  const int64_t every = lines / directives;
  int64_t used = 0;
  for (int64_t n = 0; n < lines; ++n) {
    if (n % every == every - 1 && used < directives) {
      // 7 is prime to COUNT's factors 2 and 5: the names come in a scattered order.
      const std::string name = name_of((((first + used) * 7) % count) * step);
      ++used;
      if (cpp) std::fprintf(f, "#include \"%s\"\n", name.c_str());
      else std::fprintf(f, "      INCLUDE '%s'\n", name.c_str());
    } else {
      std::fprintf(f, "      TOTAL = TOTAL + VALUE(%lld) * %lld\n", static_cast<long long>(n % 9 + 1),
                   static_cast<long long>(n));
    }
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

int make_program(char **a) {
  return write_program(a[0], std::strcmp(a[1], "cpp") == 0, number(a[2]), number(a[3]), number(a[4]),
                       number(a[5]), 0);
}

int make_codebase(char **a) {
  const std::string dir = a[0];
  const int64_t sources = number(a[1]), lines = number(a[2]), directives = number(a[3]);
  const std::string list = dir + "/sources.list";
  FILE *names = std::fopen(list.c_str(), "w");
  if (!names) {
    std::perror(list.c_str());
    return 1;
  }
  for (int64_t i = 0; i < sources; ++i) {
    char base[32];
    std::snprintf(base, sizeof base, "s%04lld.f", static_cast<long long>(i));
    const std::string path = dir + "/" + base;
    if (const int status = write_program(path.c_str(), false, lines, directives, number(a[4]), number(a[5]),
                                         i * directives);
        status != 0) {
      return status;
    }
    std::fprintf(names, "%s\n", path.c_str());
  }
  return std::fclose(names) == 0 ? 0 : 1;
}

int make_answers(char **a) {
  FILE *f = std::fopen(a[0], "w");
  if (!f) {
    std::perror(a[0]);
    return 1;
  }
  std::fputs("Y\nY\nY\n", f);
  return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "library" && argc == 8) return make_library(argv + 2);
  if (what == "source" && argc == 5) return make_source(argv + 2);
  if (what == "answers" && argc == 3) return make_answers(argv + 2);
  if (what == "includes" && argc == 6) return make_includes(argv + 2);
  if (what == "program" && argc == 8) return make_program(argv + 2);
  if (what == "codebase" && argc == 8) return make_codebase(argv + 2);
  if (what == "chain" && argc == 5) return make_chain(argv + 2);
  std::fprintf(stderr,
               "usage: velk-bench-data library PATH text|raw|legacy SIZE INSERTS RECORDS DELETE_EVERY\n"
               "       velk-bench-data source PATH INSERTS LINES\n"
               "       velk-bench-data answers PATH\n"
               "       velk-bench-data includes DIR LINES STEP COUNT\n"
               "       velk-bench-data program PATH fortran|cpp LINES DIRECTIVES STEP COUNT\n"
               "       velk-bench-data codebase DIR SOURCES LINES DIRECTIVES STEP COUNT\n"
               "       velk-bench-data chain LIBRARY SOURCE DEPTH\n");
  return 2;
}
