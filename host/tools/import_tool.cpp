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
#include "shared/fs.h"
#include "shared/whole_file.h"
#include "shared/voice.h"
#include "tools/tools.h"

namespace host {
namespace {

constexpr int64_t kMaxrec = 999999;  // the host's default record limit

enum { kSize = 1, kWait };

constexpr opt::Spec kOptions[] = {
    {.id = kSize, .long_name = "size", .value_name = "N", .value = opt::Value::kNumber,
     .help = "directory size N, 1 to 999998", .min = 1, .max = kMaxrec - 1, .in_usage = true},
    wait_option(kWait, "wait so long for the commands using LIBRARY (default 60)"),
    opt::kHelpSpec,
};

// The --help text around the options.
const char kAbout[] =
    "Make LIBRARY hold exactly the inserts of DIR, each file filed as ADD files\n"
    "it (upper case outside script blocks, an END line added when there is\n"
    "none), in the order and with the directory size and record form that\n"
    "DIR/velk-manifest gives (an insert file it does not name is reported,\n"
    "not imported).  Without a manifest every file of DIR is\n"
    "imported, in name order, its name without the extension, upper-cased (%HH\n"
    "for other bytes), being the insert name, with a directory size of twice\n"
    "the number of inserts (at least 10), as text records.  Hidden files are not\n"
    "looked at.  The old library is kept as LIBRARY.bak.\n";
const char kMore[] =
    "Exit status 0 when done, 2 on bad input or when the library cannot be\n"
    "written, 75 when other commands held LIBRARY for all of --wait; LIBRARY\n"
    "is then unchanged.\n";

struct Source {
  std::string name;  // six columns
  std::string file;
};

int fail(const std::string &message) {
  tell(message);
  return 2;
}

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

// The sources that a directory without a manifest gives, in name order.
bool scan(const std::string &dir, std::vector<Source> &sources, std::string &error) {
  std::vector<std::string> names;
  if (!fs::list(dir, names)) {
    error = dir + ": cannot read: " + strerror(errno);
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const std::string &file : names) {
    Source s{"", file};
    if (!insert_name_of(file, s.name)) {
      error = dir + "/" + file + ": the name maps to no insert name (one to six letters, digits, _ or %HH before the extension)";
      return false;
    }
    if (!nameable(dir + "/" + file, s.name, error)) return false;
    sources.push_back(s);
  }
  std::stable_sort(sources.begin(), sources.end(), [](const Source &a, const Source &b) { return a.name < b.name; });
  return true;
}

// Checks that no two sources map to one insert name.
bool distinct(const std::string &dir, const std::vector<Source> &sources, std::string &error) {
  std::map<std::string, const Source *> seen;
  for (const Source &s : sources) {
    auto [at, fresh] = seen.emplace(s.name, &s);
    if (fresh) continue;
    error = dir + "/" + s.file + ": maps to the same insert name as " + dir + "/" + at->second->file;
    return false;
  }
  return true;
}

// n right-justified in six columns (every value here is below 999999).
std::string six(int64_t n) {
  std::string digits = std::to_string(n);
  return std::string(6 - digits.size(), ' ') + digits;
}

std::string header_record(int64_t nlines, int64_t nxtrec, int64_t ndirsz) {
  std::string h = six(nlines) + " " + six(nlines + 2) + " " + six(nxtrec) + " " + six(ndirsz);
  h.resize(kColumns - 1, ' ');
  return h + "1";  // the current layout
}

std::string directory_record(const std::string &name, int64_t start, int64_t count) {
  std::string d = name.substr(0, 6) + six(start) + six(count);
  d.resize(kColumns, ' ');
  return d;
}

// The library file for sources read from dir.  library is the file
// being replaced (st_nlink 0 when there is none): it and its sibling are
// no sources, and are refused as such.
bool build(const std::string &dir, const std::vector<Source> &sources, int64_t size, bool text,
           const struct stat &library, const struct stat &sibling, std::string &image, std::string &error) {
  const size_t record = text ? kColumns + 1 : kColumns;
  std::string lines;
  std::vector<int64_t> counts;
  std::string data;
  for (const Source &s : sources) {
    const std::string path = dir + "/" + s.file;
    struct stat st;
    if (!fs::read_regular(path, data, error, false, &st)) {
      error = path + ": " + error;
      return false;
    }
    for (const struct stat *own : {&library, &sibling}) {
      if (own->st_nlink > 0 && own->st_dev == st.st_dev && own->st_ino == st.st_ino) {
        error = path + (own == &sibling ? ": the old library kept beside the library file" : ": the library file itself") +
                ", which is no insert";
        return false;
      }
    }
    int64_t count = 0;
    if (!file_text(data, text, lines, count, error)) {
      error = path + ": " + error;
      return false;
    }
    counts.push_back(count);
  }
  const int64_t first = size + 2, nxtrec = first + static_cast<int64_t>(lines.size() / record);
  if (nxtrec >= kMaxrec) {
    error = dir + ": the inserts and a directory of " + std::to_string(size) + " take " +
            std::to_string(nxtrec - 1) + " records, more than a library holds (999998)";
    return false;
  }
  const std::string end = text ? "\n" : "";
  image = header_record(static_cast<int64_t>(sources.size()), nxtrec, size) + end;
  int64_t start = first;
  for (size_t i = 0; i < sources.size(); ++i) {
    image += directory_record(sources[i].name, start, counts[i]) + end;
    start += counts[i];
  }
  const std::string blank = std::string(kColumns, ' ') + end;
  for (int64_t i = static_cast<int64_t>(sources.size()); i < size; ++i) image += blank;
  image += lines;
  return true;
}

// Whether the library file's other names are only those that a killed
// import or pack leaves on it (the sibling, or the hidden link made on the
// way to it), which are then removed, as the pack removes them.  Any other
// name would go on naming the old library after the import, so the import
// is refused, as a pack is.
bool only_own_links(const std::string &library, const struct stat &held, std::string &error) {
  char *real = realpath(library.c_str(), nullptr);
  const std::string file = real ? real : library;
  free(real);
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
    if (access(library.c_str(), W_OK) != 0) {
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

// Reports each file of dir of export's naming form that the manifest does
// not name: most often an insert file added since the export, which an
// import with a manifest does not file.
void report_left_out(const std::string &dir, const std::vector<std::string> &named) {
  std::vector<std::string> names;
  if (!fs::list(dir, names)) return;
  const std::unordered_set<std::string> in_manifest(named.begin(), named.end());
  std::vector<std::string> left;
  for (const std::string &name : names) {
    if (is_export_name(name) && !in_manifest.count(name)) left.push_back(name);
  }
  std::sort(left.begin(), left.end());
  for (const std::string &name : left) {
    tell(dir + "/" + name + ": not in " + kManifest + ", so not imported");
  }
}

// What DIR holds: the manifest and the files it names, or without one
// every file that is not hidden, in name order, with the default
// directory size.  False with error set (naming the file).
bool plan(const std::string &dir, Manifest &m, std::vector<Source> &sources, std::string &error) {
  struct stat st;
  if (fs::stat(dir.c_str(), &st) != 0) {
    error = dir + ": " + strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = dir + ": not a directory";
    return false;
  }
  const std::string manifest = dir + "/" + kManifest;
  if (fs::lstat(manifest.c_str(), &st) == 0) {
    std::string text;
    if (!fs::read_regular(manifest, text, error, false) || !parse_manifest(text, m, error)) {
      error = manifest + ": " + error;
      return false;
    }
    if (m.unfinished) {
      error = manifest + ": an export into " + dir +
              " did not finish (it failed or was stopped), so the directory holds no whole export: export again";
      return false;
    }
    for (const std::string &file : m.files) {
      Source s{"", file};
      if (!insert_name_of(file, s.name)) {
        error = manifest + ": " + file + ": the name maps to no insert name";
        return false;
      }
      if (!nameable(manifest + ": " + file, s.name, error)) return false;
      sources.push_back(s);
    }
    report_left_out(dir, m.files);
  } else if (errno == ENOENT) {
    if (!scan(dir, sources, error)) return false;
    m.directory_size = std::max<int64_t>(10, 2 * static_cast<int64_t>(sources.size()));
  } else {
    error = manifest + ": " + strerror(errno);
    return false;
  }
  return distinct(dir, sources, error);
}

// The status of the library file and of the old library kept beside it,
// st_nlink 0 for one that does not exist.
void own_files(const std::string &library, struct stat &library_st, struct stat &sibling_st) {
  if (fs::stat(library.c_str(), &library_st) != 0) library_st.st_nlink = 0;
  char *real = realpath(library.c_str(), nullptr);
  const std::string sibling = sibling_name(real ? real : library);
  free(real);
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
    .name = "velk import", .operands = "LIBRARY DIR", .specs = kOptions,
    .about = kAbout, .more = kMore, .column = 22};

int run_import_tool(int argc, char **argv) {
  opt::Parsed args;
  if (const int done = opt::parse_arguments(import_options, argc, argv, args); done >= 0) return done;
  int64_t size = 0, wait = kDefaultWaitSeconds;
  for (const opt::Given &g : args.given) {
    if (g.spec->id == kSize) size = g.number;
    if (g.spec->id == kWait) wait = g.number;
  }
  if (args.operands.size() != 2 || args.operands[0].empty() || args.operands[1].empty()) {
    return opt::usage_error(import_options, "give LIBRARY and DIR");
  }
  const std::string &library = args.operands[0], &dir = args.operands[1];
  std::string error;

  Manifest m;
  std::vector<Source> sources;
  if (!plan(dir, m, sources, error)) return fail(error);
  if (size > 0) m.directory_size = size;
  if (static_cast<int64_t>(sources.size()) > m.directory_size) {
    return fail(dir + ": " + std::to_string(sources.size()) + " inserts do not fit a directory of " +
                std::to_string(m.directory_size));
  }
  struct stat library_st {}, sibling_st {};
  own_files(library, library_st, sibling_st);
  std::string image;
  if (!build(dir, sources, m.directory_size, m.text, library_st, sibling_st, image, error)) return fail(error);
  return replace_library(library, image, wait);
}

}  // namespace host
