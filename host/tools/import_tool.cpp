// import_tool.cpp -- velk import [--size N] LIBRARY DIR: a library that
// holds exactly the inserts of a directory of text files.
//
// The whole library is built in memory first, as INI and one ADD per
// file would leave a new file: the header record, the directory lines in
// order, blank directory records, then the lines of each insert filed by
// ADD's rules.  Every file is read and judged before anything is written,
// so bad input leaves LIBRARY as it was.  The new library is written
// beside LIBRARY, synced, and then takes its name; the old one is kept as
// LIBRARY.bak, as after a pack.
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_set>

#include "tools/interchange.h"
#include "shared/lock.h"
#include "shared/chars.h"
#include "shared/fs.h"
#include "shared/whole_file.h"
#include "shared/voice.h"
#include "tools/tools.h"

namespace host {
namespace {

constexpr int64_t kMaxrec = 999999;  // the host's default record limit

enum { kSize = 1, kKeepCase, kWait, kAllowExtra, kOnly };

constexpr opt::Spec kOptions[] = {
    {.id = kSize, .long_name = "size", .value_name = "N", .value = opt::Value::kNumber,
     .help = "directory size N, 1 to 999998", .min = 1, .max = kMaxrec - 1, .in_usage = true},
    {.id = kKeepCase, .long_name = "keep-case",
     .help = "make a library that keeps case: every line filed as it is\n(as the manifest's \"case kept\" does)"},
    wait_option(kWait, "wait so long for the commands using LIBRARY (default 60)"),
    {.id = kAllowExtra, .long_name = "allow-extra",
     .help = "with a manifest, leave out the files without an entry\n(else they fail the import)"},
    {.id = kOnly, .long_name = "only", .value_name = "GLOB", .value = opt::Value::kText,
     .help = "consider only the files of DIR whose names match GLOB\n(fnmatch; may be given more than once)",
     .repeatable = true},
    opt::kHelpSpec,
};

// The --help text around the options.
const char kAbout[] =
    "Make LIBRARY hold exactly the inserts of DIR (or of the FILEs named), each\n"
    "file filed as ADD files it (upper case outside script blocks unless the\n"
    "library keeps case, an END line added when there is none), in the order\n"
    "of the insert names, with the directory size, record form and case that\n"
    "DIR/velk-manifest gives (a file of DIR without an entry in DIR/.velk fails\n"
    "the import unless --allow-extra).  Without a manifest every file of DIR is\n"
    "imported, in name order, its name without the extension, upper-cased (%HH\n"
    "for other bytes), being the insert name, with a directory size of twice\n"
    "the number of inserts (at least 10), as text records, in upper case unless\n"
    "--keep-case; hidden files and editor backups (*~, *.orig, *.rej, *.bak)\n"
    "are skipped and listed.  Every problem is reported before anything\n"
    "changes.  The old library is kept as LIBRARY.bak.\n";
const char kMore[] =
    "Exit status 0 when done, 1 when DIR holds files without an entry (and\n"
    "nothing else is wrong), 2 on other bad input or when the library cannot be\n"
    "written, 75 when other commands held LIBRARY for all of --wait; LIBRARY is\n"
    "then unchanged.\n";

struct Source {
  std::string name;  // six columns
  std::string file;  // as the manifest or the directory names it
  std::string path;  // where it is read
  std::string last;  // the END line to add when the file has none
};

int fail(const std::string &message) {
  tell(message);
  return 2;
}

// Every problem found, each "FILE: what rule it breaks", in the order found.
struct Problems {
  std::vector<std::string> bad;    // refusals: exit status 2
  std::vector<std::string> extra;  // files the manifest does not name: 1
  bool any() const { return !bad.empty() || !extra.empty(); }
};

// An insert name that no command could name is not filed: the insert
// could be neither read nor deleted.  False with error set (naming where,
// a file) for such a name.
bool nameable(const std::string &where, const std::string &name, std::string &error) {
  const char *why = unnameable(name);
  if (!why) return true;
  std::string shown = name.substr(0, name.find_last_not_of(' ') + 1);
  for (char &c : shown) {
    if (static_cast<unsigned char>(c) < 32) c = '?';
  }
  error = where + ": maps to insert name \"" + shown + "\", which no command can name (" + why + "); rename the file";
  return false;
}

// A source of file (read at path) when its name maps to an insert name
// that a command can name; else the problem is added.
void add_source(const std::string &where, const std::string &file, const std::string &path,
                std::vector<Source> &sources, Problems &problems) {
  Source s{"", file, path, "END"};
  std::string error;
  if (!insert_name_of(file, s.name)) {
    problems.bad.push_back(where + ": " + why_no_insert_name(file));
  } else if (!nameable(where, s.name, error)) {
    problems.bad.push_back(error);
  } else {
    sources.push_back(s);
  }
}

// Why a file of a directory without a manifest is no insert (a hidden
// file, an editor's backup or a patch's leftover), or nullptr.
const char *not_an_insert(const std::string &file) {
  if (file[0] == '.') return "a hidden file";
  if (file.back() == '~') return "an editor's backup";
  for (const char *end : {".orig", ".rej", ".bak"}) {
    const size_t n = strlen(end);
    if (file.size() > n && file.compare(file.size() - n, n, end) == 0) return "a backup or a patch's leftover";
  }
  return nullptr;
}

bool matches(const std::vector<std::string> &only, const std::string &file) {
  if (only.empty()) return true;
  for (const std::string &glob : only) {
    if (fnmatch(glob.c_str(), file.c_str(), FNM_PERIOD) == 0) return true;
  }
  return false;
}

// The files of dir that are considered: those --only lets through, less
// the files that are no inserts, which are skipped and listed (hidden
// files silently beside a manifest: an exported directory in a checkout
// has a .gitignore or a .gitattributes of its own).
bool considered(const std::string &dir, const std::vector<std::string> &only, bool manifest,
                std::vector<std::string> &files, std::string &error) {
  std::vector<std::string> names;
  if (!fs::list(dir, names, true)) {
    error = dir + ": cannot read: " + strerror(errno);
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const std::string &file : names) {
    if (file == kManifest || !matches(only, file)) continue;
    if (const char *why = not_an_insert(file)) {
      if (manifest && file[0] == '.') continue;
      tell(dir + "/" + file + ": skipped, " + why + " is no insert");
      continue;
    }
    files.push_back(file);
  }
  return true;
}

// The inserts of a form 3 directory: one per entry, its file and its last
// line, in m.  An entry that cannot be read adds its problem; an entries
// directory that cannot be listed is error, and false.
bool read_entries(const std::string &dir, Manifest &m, Problems &problems, std::string &error) {
  const std::string path = dir + "/" + kEntries;
  struct stat st;
  if (fs::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return true;  // no inserts
  std::vector<std::string> names;
  if (!fs::list(path, names)) {
    error = path + ": cannot read: " + strerror(errno);
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const std::string &file : names) {
    std::string text, last;
    if (!fs::read_regular(path + "/" + file, text, error, true) || !parse_entry(text, last, error)) {
      problems.bad.push_back(path + "/" + file + ": " + error);
      continue;
    }
    m.files.push_back(file);
    m.last_lines.push_back(last);
  }
  error.clear();
  return true;
}

// Adds a problem for each two sources that map to one insert name.
void distinct(const std::vector<Source> &sources, Problems &problems) {
  std::map<std::string, const Source *> seen;
  for (const Source &s : sources) {
    auto [at, fresh] = seen.emplace(s.name, &s);
    if (fresh) continue;
    problems.bad.push_back(s.path + ": maps to the same insert name as " + at->second->path);
  }
}

// n right-justified in six columns (every value here is below 999999).
std::string six(int64_t n) {
  std::string digits = std::to_string(n);
  return std::string(6 - digits.size(), ' ') + digits;
}

std::string header_record(int64_t nlines, int64_t nxtrec, int64_t ndirsz, bool keep_case) {
  std::string h = six(nlines) + " " + six(nlines + 2) + " " + six(nxtrec) + " " + six(ndirsz);
  h.resize(kColumns - 1, ' ');
  if (keep_case) h[kKeepCaseColumn] = kKeepCaseMark;
  return h + "1";  // the current layout
}

std::string directory_record(const std::string &name, int64_t start, int64_t count) {
  std::string d = name.substr(0, 6) + six(start) + six(count);
  d.resize(kColumns, ' ');
  return d;
}

// The library file for the sources.  library is the file being replaced
// (st_nlink 0 when there is none): it and its sibling are no sources, and
// are refused as such.  Every source is read and judged: each one that
// cannot be filed adds its problem.
void build(const std::string &dir, const std::vector<Source> &sources, int64_t size, bool text, bool keep_case,
           const struct stat &library, const struct stat &sibling, std::string &image, Problems &problems) {
  const size_t record = text ? kColumns + 1 : kColumns;
  std::string lines;
  std::vector<int64_t> counts;
  std::string data, error;
  for (const Source &s : sources) {
    struct stat st;
    int64_t count = 0;
    if (!fs::read_regular(s.path, data, error, false, &st)) {
      problems.bad.push_back(s.path + ": " + error);
    } else if (library.st_nlink > 0 && library.st_dev == st.st_dev && library.st_ino == st.st_ino) {
      problems.bad.push_back(s.path + ": the library file itself, which is no insert");
    } else if (sibling.st_nlink > 0 && sibling.st_dev == st.st_dev && sibling.st_ino == st.st_ino) {
      problems.bad.push_back(s.path + ": the old library kept beside the library file, which is no insert");
    } else if (!file_text(data, text, keep_case, lines, count, error, s.last)) {
      problems.bad.push_back(s.path + ": " + error);
    }
    counts.push_back(count);
  }
  const int64_t first = size + 2, nxtrec = first + static_cast<int64_t>(lines.size() / record);
  if (nxtrec >= kMaxrec) {
    problems.bad.push_back(dir + ": the inserts and a directory of " + std::to_string(size) + " take " +
                           std::to_string(nxtrec - 1) + " records, more than a library holds (999998)");
  }
  if (problems.any()) return;
  const std::string end = text ? "\n" : "";
  image = header_record(static_cast<int64_t>(sources.size()), nxtrec, size, keep_case) + end;
  int64_t start = first;
  for (size_t i = 0; i < sources.size(); ++i) {
    image += directory_record(sources[i].name, start, counts[i]) + end;
    start += counts[i];
  }
  const std::string blank = std::string(kColumns, ' ') + end;
  for (int64_t i = static_cast<int64_t>(sources.size()); i < size; ++i) image += blank;
  image += lines;
}

// Whether the library file's other names are only those that a killed
// import or pack leaves on it (the sibling, or the hidden link made on the
// way to it), which are then removed, as the pack removes them.  Any other
// name would go on naming the old library after the import, so the import
// is refused, as a pack is.
bool only_own_links(const std::string &library, const struct stat &held, std::string &error) {
  std::string file;
  if (!fs::real_path(library, file)) file = library;
  const std::vector<std::string> own = own_links(file, held);
  const uintmax_t others = static_cast<uintmax_t>(held.st_nlink) - own.size();
  if (others > 1) {
    error = library + " has " + std::to_string(others) +
            " hard links, so it is not imported: the new library would take this name and leave the others on "
            "the old file. Keep one name (make the others symbolic links to it), then import again.";
    return false;
  }
  for (const std::string &name : own) fs::unlink(name.c_str());
  return true;
}

// The one place where import waits for the library: an exclusive lock on
// the file it replaces, taken after every command in flight, so that no
// command is reading or changing it meanwhile.  fd stays open (and
// locked) until the new library has the name.  A library packed by
// another process while this one waited is followed to its new file.
bool lock_library(const std::string &library, int64_t seconds, int &fd, bool &timed_out, std::string &error) {
  Wait wait(seconds, library);
  for (;;) {
    fd = fs::open(library.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return true;  // a new library
      error = library + ": cannot open: " + strerror(errno);
      return false;
    }
    struct stat held, named;
    if (fs::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      error = library + ": not a regular file";
      return false;
    }
    if (held.st_nlink > 1 && !only_own_links(library, held, error)) return false;
    if (fs::access(library.c_str(), W_OK) != 0) {
      error = library + ": cannot be changed: " + strerror(errno);
      return false;
    }
    switch (wait.lock_fd(fd, LOCK_EX, error)) {
      case Locked::kYes:
      case Locked::kNoLocks: break;
      case Locked::kTimedOut:
        timed_out = true;
        error = in_use_text(library, seconds) + "; not imported, nothing changed";
        return false;
      case Locked::kFailed:
        error = library + ": cannot lock: " + error;
        return false;
    }
    if (fs::stat(library.c_str(), &named) == 0 && (named.st_dev != held.st_dev || named.st_ino != held.st_ino)) {
      fs::close(fd);
      continue;
    }
    return true;
  }
}

// What is imported: the files a manifest names, in its order, or without
// one every file considered, in the order of the insert names, with the
// default directory size; or the files named.  A problem that leaves
// nothing to look at (no directory, a manifest that cannot be read) is
// error, and false; every other is added to problems.
bool plan(const std::vector<std::string> &operands, const std::vector<std::string> &only, bool allow_extra,
          Manifest &m, std::vector<Source> &sources, Problems &problems, std::string &error) {
  struct stat st;
  const std::string &dir = operands[0];
  bool with_manifest = false;
  if (operands.size() > 1 || (fs::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))) {
    // Files named one by one: each is an insert, whatever it is called.
    for (const std::string &path : operands) {
      const size_t slash = path.find_last_of('/');
      add_source(path, slash == std::string::npos ? path : path.substr(slash + 1), path, sources, problems);
    }
  } else if (fs::stat(dir.c_str(), &st) != 0) {
    error = dir + ": " + strerror(errno);
    return false;
  } else if (const std::string manifest = dir + "/" + kManifest; fs::lstat(manifest.c_str(), &st) == 0) {
    std::string text;
    if (!fs::read_regular(manifest, text, error, false) || !parse_manifest(text, m, error)) {
      error = manifest + ": " + error;
      return false;
    }
    with_manifest = true;
    if (m.unfinished) {
      error = manifest + ": an export into " + dir +
              " did not finish (it failed or was stopped), so the directory holds no whole export: export again";
      return false;
    }
    if (m.version >= 3 && !read_entries(dir, m, problems, error)) return false;
    std::unordered_set<std::string> named;
    for (size_t i = 0; i < m.files.size(); ++i) {
      const std::string &file = m.files[i], path = dir + "/" + file;
      const std::string where = m.version >= 3 ? dir + "/" + kEntries + "/" + file : manifest + ": insert " + file;
      named.insert(file);
      if (fs::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        problems.bad.push_back(where + ": " + path + " does not exist, so the library would lose the insert");
        continue;
      }
      const size_t before = sources.size();
      add_source(where, file, path, sources, problems);
      if (sources.size() > before && i < m.last_lines.size() && !m.last_lines[i].empty()) {
        // In a library that keeps case the last line is kept as given; it
        // is an END line as the case rule would file it ("end").
        const std::string &last = m.last_lines[i];
        if (!is_end_line(m.keep_case ? upper(last) : last)) {
          problems.bad.push_back(where + ": the last line \"" + m.last_lines[i] + "\" is no END line");
        }
        sources.back().last = m.last_lines[i];
      }
    }
    std::vector<std::string> files;
    if (!considered(dir, only, true, files, error)) return false;
    // A file that is in no manifest or has no entry is most often a new
    // insert file not imported yet (a deleted one loses its entry too).
    const std::string entries = dir + "/" + kEntries;
    const std::string missing = m.version >= 3 ? ": no entry in " + entries : std::string(": not in ") + kManifest;
    for (const std::string &file : files) {
      if (named.count(file)) continue;
      if (allow_extra) {
        tell(dir + "/" + file + missing + ", left out");
      } else if (m.version >= 3) {
        problems.extra.push_back(dir + "/" + file + missing + " (make one, an empty file " + entries + "/" + file +
                                 ", or give --allow-extra to leave it out)");
      } else {
        problems.extra.push_back(dir + "/" + file + missing +
                                 " (add an insert line for it, or give --allow-extra to leave it out)");
      }
    }
  } else if (errno == ENOENT) {
    std::vector<std::string> files;
    if (!considered(dir, only, false, files, error)) return false;
    for (const std::string &file : files) add_source(dir + "/" + file, file, dir + "/" + file, sources, problems);
  } else {
    error = manifest + ": " + strerror(errno);
    return false;
  }
  // The entries of the form 3 are files of a directory: their inserts are
  // put in the order of their names, as the form 2 lists them.
  if (!with_manifest || m.version >= 3) {
    std::stable_sort(sources.begin(), sources.end(), [](const Source &a, const Source &b) { return a.name < b.name; });
  }
  if (!with_manifest) {
    m.directory_size = std::max<int64_t>(10, 2 * static_cast<int64_t>(sources.size()));
  }
  distinct(sources, problems);
  return true;
}

// The status of the library file and of the old library kept beside it,
// st_nlink 0 for one that does not exist.
void own_files(const std::string &library, struct stat &library_st, struct stat &sibling_st) {
  if (fs::stat(library.c_str(), &library_st) != 0) library_st.st_nlink = 0;
  std::string real;
  const std::string sibling = sibling_name(fs::real_path(library, real) ? real : library);
  if (fs::stat(sibling.c_str(), &sibling_st) != 0) sibling_st.st_nlink = 0;
}

// Gives LIBRARY the new library's image: written beside it, synced, then
// renamed over it, the old one kept as the sibling.  Returns the exit
// status.
int replace_library(const std::string &library, const std::string &image, int64_t wait) {
  int lock_fd = -1;
  bool timed_out = false;
  std::string error;
  if (!lock_library(library, wait, lock_fd, timed_out, error)) {
    if (lock_fd >= 0) fs::close(lock_fd);
    fail(error);
    return timed_out ? kExitTimedOut : 2;
  }
  NewFile file;
  bool ok = create_beside(library, file, error, true, Group::kKept);
  if (ok && !fs::write_all(file.fd, image.data(), image.size())) {
    error = "cannot write " + library + ": " + strerror(errno);
    discard(file);
    ok = false;
  }
  // The old library keeps the sibling name of the file that LIBRARY names
  // (through a link, if it is one), as after a pack.  A directory sync that
  // failed after the rename fails the import: the new library has the
  // name, but may lose it in a power cut.
  if (ok) ok = install(file, sibling_name(file.target), error) && error.empty();
  if (lock_fd >= 0) fs::close(lock_fd);
  if (!ok) return fail(error);
  return 0;
}

}  // namespace

constinit const opt::Command import_options = {
    .name = "velk import", .operands = "LIBRARY DIR|FILE...", .specs = kOptions,
    .about = kAbout, .more = kMore, .column = 22};

int run_import_tool(int argc, char **argv) {
  opt::Parsed args;
  if (const int done = opt::parse_arguments(import_options, argc, argv, args); done >= 0) return done;
  int64_t size = 0, wait = kDefaultWaitSeconds;
  bool keep_case = false;
  bool allow_extra = false;
  std::vector<std::string> only;
  for (const opt::Given &g : args.given) {
    if (g.spec->id == kSize) size = g.number;
    if (g.spec->id == kKeepCase) keep_case = true;
    if (g.spec->id == kWait) wait = g.number;
    if (g.spec->id == kAllowExtra) allow_extra = true;
    if (g.spec->id == kOnly) only.push_back(g.value);
  }
  const bool empty = std::any_of(args.operands.begin(), args.operands.end(), [](const std::string &o) { return o.empty(); });
  if (args.operands.size() < 2 || empty) {
    return opt::usage_error(import_options, "give LIBRARY and DIR");
  }
  const std::string library = args.operands[0];
  const std::vector<std::string> inputs(args.operands.begin() + 1, args.operands.end());
  const std::string &dir = inputs[0];
  std::string error;

  Manifest m;
  std::vector<Source> sources;
  Problems problems;
  if (!plan(inputs, only, allow_extra, m, sources, problems, error)) return fail(error);
  if (size > 0) m.directory_size = size;
  if (static_cast<int64_t>(sources.size()) > m.directory_size) {
    problems.bad.push_back(dir + ": " + std::to_string(sources.size()) + " inserts do not fit a directory of " +
                           std::to_string(m.directory_size));
  }
  struct stat library_st {}, sibling_st {};
  own_files(library, library_st, sibling_st);
  std::string image;
  if (keep_case) m.keep_case = true;
  build(dir, sources, m.directory_size, m.text, m.keep_case, library_st, sibling_st, image, problems);
  if (problems.any()) {
    for (const std::string &p : problems.bad) tell(p);
    for (const std::string &p : problems.extra) tell(p);
    const size_t n = problems.bad.size() + problems.extra.size();
    tell(library + ": not imported, nothing changed (" + std::to_string(n) + (n == 1 ? " problem)" : " problems)"));
    return problems.bad.empty() ? 1 : 2;
  }
  const int status = replace_library(library, image, wait);
  if (status == 0) {
    printf("%s: %zu insert%s filed, directory size %lld, %s records\n", library.c_str(), sources.size(),
           sources.size() == 1 ? "" : "s", static_cast<long long>(m.directory_size), m.text ? "text" : "raw");
  }
  return status;
}

}  // namespace host
