// sqlite_store.cpp -- the same named texts kept in an SQLite table
// (velk-bench-sqlite), the store a user would most likely pick instead of
// an insert library.  The benchmark only: the product never links SQLite.
//
//   create DB
//       an empty database with the table inserts(name TEXT PRIMARY KEY,
//       body TEXT): the name is unique, as a library's names are for ADD.
//   fill DB SOURCE COUNT each|one
//       files the first COUNT inserts of SOURCE (velk's insert source: the
//       lines of each insert closed by an END line) as N00000, N00001, ...
//       each: one transaction per insert with SQLite's default settings,
//             so that each insert is on the disk when its INSERT returns;
//       one:  all of them in one transaction with PRAGMA synchronous=OFF.
//
// Prints "ns=N", the time from opening the database to closing it.  Exits
// 1 when an insert fails (a name already there, an I/O failure).
#include <sqlite3.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int64_t now_ns() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

[[noreturn]] void fail(sqlite3 *db, const char *what) {
  std::fprintf(stderr, "velk-bench-sqlite: %s: %s\n", what, db ? sqlite3_errmsg(db) : "out of memory");
  std::exit(1);
}

void exec(sqlite3 *db, const char *sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, sql);
}

sqlite3 *open_db(const char *path) {
  sqlite3 *db = nullptr;
  if (sqlite3_open(path, &db) != SQLITE_OK) fail(db, path);
  return db;
}

// The next insert of the source without its END line; false at the end.
bool next_insert(FILE *f, std::string *body) {
  body->clear();
  char line[256];
  bool any = false;
  while (std::fgets(line, sizeof line, f)) {
    any = true;
    if (std::strncmp(line, "END", 3) == 0 && (line[3] == '\n' || line[3] == '\0' || line[3] == ' ')) return true;
    body->append(line);
  }
  return any && !body->empty();
}

int fill(const char *path, const char *source, int64_t count, bool each) {
  FILE *f = std::fopen(source, "r");
  if (!f) {
    std::perror(source);
    return 1;
  }
  const int64_t t0 = now_ns();
  sqlite3 *db = open_db(path);
  if (!each) {
    exec(db, "PRAGMA synchronous=OFF");
    exec(db, "BEGIN");
  }
  sqlite3_stmt *insert = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO inserts(name, body) VALUES(?1, ?2)", -1, &insert, nullptr) != SQLITE_OK) {
    fail(db, "prepare");
  }
  std::string body;
  for (int64_t k = 0; k < count; ++k) {
    if (!next_insert(f, &body)) {
      std::fprintf(stderr, "velk-bench-sqlite: %s holds fewer than %lld inserts\n", source,
                   static_cast<long long>(count));
      return 1;
    }
    char name[24];
    std::snprintf(name, sizeof name, "N%05lld", static_cast<long long>(k));
    sqlite3_bind_text(insert, 1, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) fail(db, name);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (!each) exec(db, "COMMIT");
  if (sqlite3_close(db) != SQLITE_OK) fail(db, "close");
  const int64_t t = now_ns() - t0;
  std::fclose(f);
  std::printf("ns=%lld\n", static_cast<long long>(t));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "create") == 0) {
    sqlite3 *db = open_db(argv[2]);
    exec(db, "CREATE TABLE inserts(name TEXT PRIMARY KEY, body TEXT)");
    return sqlite3_close(db) == SQLITE_OK ? 0 : 1;
  }
  if (argc == 6 && std::strcmp(argv[1], "fill") == 0 &&
      (std::strcmp(argv[5], "each") == 0 || std::strcmp(argv[5], "one") == 0)) {
    return fill(argv[2], argv[3], std::strtoll(argv[4], nullptr, 10), std::strcmp(argv[5], "each") == 0);
  }
  std::fprintf(stderr,
               "usage: velk-bench-sqlite create DB\n"
               "       velk-bench-sqlite fill DB SOURCE COUNT each|one\n");
  return 2;
}
