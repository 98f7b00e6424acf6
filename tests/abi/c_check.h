/* c_check.h -- plain check macros and a scratch directory for the C tests
 * against libvelk.  Include it first: it selects the POSIX interfaces. */
#ifndef VELK_C_CHECK_H
#define VELK_C_CHECK_H

#define _XOPEN_SOURCE 700

#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char *check_phase = "";
static int check_failures = 0;

#define StartPhase(name) (check_phase = (name), fprintf(stderr, "=== %s\n", check_phase))

#define CheckCondition(cond)                                                                    \
  do {                                                                                          \
    if (!(cond)) {                                                                              \
      fprintf(stderr, "%s:%d: %s: check failed: %s\n", __FILE__, __LINE__, check_phase, #cond); \
      ++check_failures;                                                                         \
    }                                                                                           \
  } while (0)

/* The character word for c: its code in the first byte, blanks after. */
static inline int64_t check_char_word(unsigned char c) {
  unsigned char bytes[8];
  int64_t w;
  memset(bytes, ' ', sizeof bytes);
  bytes[0] = c;
  memcpy(&w, bytes, sizeof w);
  return w;
}

/* 1 when the n words hold the characters of text as character words. */
static inline int check_words_are(const int64_t *w, const char *text, size_t n) {
  size_t i;
  for (i = 0; i < n; ++i) {
    if (w[i] != check_char_word((unsigned char)text[i])) return 0;
  }
  return 1;
}

static inline int check_all_zero(const void *p, size_t size) {
  const unsigned char *b = (const unsigned char *)p;
  size_t i;
  for (i = 0; i < size; ++i) {
    if (b[i] != 0) return 0;
  }
  return 1;
}

/* 1 when the file holds exactly the given bytes. */
static inline int check_file_is(const char *path, const char *expected, size_t length) {
  char buf[4096];
  size_t n;
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  return n == length && memcmp(buf, expected, length) == 0;
}

static char check_dir[256];
static char check_old_dir[4096];

/* Runs the rest of the program in a new temporary directory. */
static inline void check_enter_scratch_dir(void) {
  const char *tmp = getenv("TMPDIR");
  snprintf(check_dir, sizeof check_dir, "%s/velk-c-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  if (!getcwd(check_old_dir, sizeof check_old_dir) || !mkdtemp(check_dir) || chdir(check_dir) != 0) {
    perror("scratch directory");
    exit(1);
  }
}

static inline int check_remove_entry(const char *path, const struct stat *st, int flag, struct FTW *ftw) {
  (void)st;
  (void)flag;
  (void)ftw;
  return remove(path);
}

/* Leaves and removes the scratch directory; the exit status of the test. */
static inline int check_finish(void) {
  if (chdir(check_old_dir) != 0) perror(check_old_dir);
  nftw(check_dir, check_remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  if (check_failures) {
    fprintf(stderr, "%d check(s) failed\n", check_failures);
    return 1;
  }
  fprintf(stderr, "PASS\n");
  return 0;
}

#endif /* VELK_C_CHECK_H */
