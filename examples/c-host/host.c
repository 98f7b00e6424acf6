/*
 * host.c -- a small C host of velk: files the inserts of a source in a
 * library, checks them, lists the directory and copies one out.
 *
 *   c-host LIBRARY SOURCE NAME...
 *
 * When LIBRARY holds no library yet it is made an empty one with room for
 * 20 inserts (INI asks on the terminal; answer Y).  Then one insert is read
 * from SOURCE for each NAME in turn (ADD), each is looked up (CHE), the
 * directory is printed (DIR) and the first insert is copied to standard
 * output (GET).  Exit status: 0 when every command succeeded, 1 when one
 * failed, 2 on a usage error or a file that cannot be read, 75 when another
 * process kept the library locked for 30 seconds.
 *
 * The library is shared with other processes: each command takes a shared
 * lock (reading) or an exclusive one (writing) for as long as it runs, then
 * re-reads the header, so that it sees what the others filed meanwhile.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <velk.h>

enum {
  TERMINAL_IN = 5,   /* units 5 and 6 are standard input and output */
  TERMINAL_OUT = 6,
  LIBRARY_UNIT = 19, /* the library pair is 19 and 20 */
  PACKED_UNIT = 20,
  SOURCE_UNIT = 8,   /* any other free number will do */
  LINE_WORDS = 20    /* a command line and a name buffer */
};

static const int64_t kMaxrec = 999999; /* the limit on library record numbers */
static const int64_t kWaitMs = 30000;  /* how long a command waits for its lock */
static const char *library_name;
static int have_locks = 1;             /* 0 on a file system without locks */

/* One character as a character word: its code in the first byte, blanks
 * in the other seven, whatever the byte order of the machine. */
static int64_t char_word(char c) {
  unsigned char bytes[8];
  int64_t word;
  memset(bytes, ' ', sizeof bytes);
  bytes[0] = (unsigned char)c;
  memcpy(&word, bytes, sizeof word);
  return word;
}

/* The command line for text, in upper case, blank-filled to 20 words. */
static void command_line(const char *text, int64_t line[LINE_WORDS]) {
  size_t n = strlen(text);
  for (size_t i = 0; i < LINE_WORDS; ++i)
    line[i] = char_word(i < n ? (char)toupper((unsigned char)text[i]) : ' ');
}

/* One message line on the terminal, after whatever the system wrote there
 * (the system writes through its own units, not through stdio). */
static void say(const char *text) {
  velk_unit_write_line(TERMINAL_OUT, text, strlen(text));
}

/* Connects the library unit to the library (with the name of a packed
 * library for unit 20) without taking a lock of its own. */
static void connect_library(void) {
  static char packed[4096];
  const int64_t pair_unit = LIBRARY_UNIT, index = 1;
  snprintf(packed, sizeof packed, "%s.packed", library_name);
  velk_unit_assign(LIBRARY_UNIT, library_name);
  velk_unit_assign(PACKED_UNIT, packed);
  velk_unit_share(LIBRARY_UNIT, 1);
  velk_unit_share(PACKED_UNIT, 1);
  VELK_LUNITS.LUL = LIBRARY_UNIT;
  VELK_LUNITS.LUIDX = 1;
  VELK_DEFFLE(&kMaxrec, &pair_unit, &index);
}

/* The start of a command: its lock, then (reread) the header as other
 * processes left it.  When another process packed the library meanwhile,
 * the name names another file: the unit is connected to it afresh and
 * locked again.  Returns the status of the header read (1: no library). */
static int64_t lock(int mode, int reread) {
  const int64_t read_mode = 1;
  int64_t status = 0;
  while (have_locks) {
    int rc = velk_unit_lock(VELK_LUNITS.LUL, mode, kWaitMs);
    if (rc == VELK_UNIT_ENOLOCK) {
      fprintf(stderr, "c-host: %s: no locks on this file system; going on without\n", library_name);
      have_locks = 0;
    } else if (rc != VELK_UNIT_OK) {
      fprintf(stderr, "c-host: %s: %s\n", library_name, velk_unit_strerror(rc));
      exit(rc == VELK_UNIT_ETIMEDOUT ? 75 : 2);
    } else if (velk_unit_open_direct(VELK_LUNITS.LUL, library_name) == VELK_UNIT_OK) {
      break; /* the name still names the file just locked */
    } else {
      velk_unit_close(LIBRARY_UNIT);
      velk_unit_close(PACKED_UNIT);
      connect_library();
    }
  }
  if (reread) VELK_FSTREC(&read_mode, &VELK_LUNITS.LUL, &status);
  return status;
}

/* The end of a command: what it wrote has been handed over; let go. */
static void unlock(void) {
  if (have_locks) velk_unit_unlock(VELK_LUNITS.LUL);
}

/* The start-up sequence.  Returns whether LIBRARY already holds a library. */
static int start(const char *library) {
  int64_t status;
  VELK_VELKBK();
  VELK_LUNITS.LUI = TERMINAL_IN;
  VELK_LUNITS.LUO = TERMINAL_OUT;
  VELK_LUNITS.LUU = TERMINAL_OUT;
  VELK_LUNITS.LUV = SOURCE_UNIT;
  /* Unit 19 is the library; a pack would write unit 20. */
  library_name = library;
  connect_library();
  status = lock(VELK_LOCK_SHARED, 1);
  unlock();
  return status == 0; /* 1: the system has said the library is new */
}

static int initialise(void) {
  int64_t cmd[LINE_WORDS], status = 0;
  command_line("INI 20", cmd);
  lock(VELK_LOCK_EXCLUSIVE, 0); /* INI writes the header anew */
  VELK_INI(cmd, &status, &kMaxrec);
  unlock();
  if (status != 0) say(" LIBRARY NOT INITIALIZED");
  return status == 0;
}

/* ADD, then CHE, of the insert name. */
static int add_and_check(const char *name) {
  char text[64];
  int64_t cmd[LINE_WORDS], buffer[LINE_WORDS], status = 0;
  snprintf(text, sizeof text, "ADD %s", name);
  command_line(text, cmd);
  lock(VELK_LOCK_EXCLUSIVE, 1);
  VELK_IFADD(cmd, buffer, &status, &kMaxrec);
  unlock();
  if (status != 1) {
    if (status == 0)
      snprintf(text, sizeof text, " INSERT %s IS ALREADY IN THE LIBRARY", name);
    else
      snprintf(text, sizeof text, " INSERT %s NOT ADDED (STATUS %d)", name, (int)status);
    say(text);
    return 0;
  }
  snprintf(text, sizeof text, "CHE %s", name);
  command_line(text, cmd);
  lock(VELK_LOCK_SHARED, 1);
  VELK_CHE(cmd, buffer, &status);
  unlock();
  if (status != 0) return 0;
  snprintf(text, sizeof text, " INSERT %s: %d LINES, DIRECTORY RECORD %d", name,
           (int)VELK_IFCHEK.INSLEN, (int)VELK_WORDS.IDIR);
  say(text);
  return 1;
}

static int copy_out(const char *name) {
  char text[64];
  int64_t cmd[LINE_WORDS], buffer[LINE_WORDS], status = 0;
  snprintf(text, sizeof text, "GET %s", name);
  command_line(text, cmd);
  lock(VELK_LOCK_SHARED, 1);
  VELK_GET(cmd, buffer, &status);
  unlock();
  return status == 0;
}

int main(int argc, char **argv) {
  int ok = 1, rc;
  if (argc < 4) {
    fprintf(stderr, "usage: c-host LIBRARY SOURCE NAME...\n");
    return 2;
  }
  if (!start(argv[1]) && !initialise()) return 1;
  rc = velk_unit_open_read(SOURCE_UNIT, argv[2]);
  if (rc != VELK_UNIT_OK) {
    fprintf(stderr, "c-host: %s: %s\n", argv[2], velk_unit_strerror(rc));
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    for (char *p = argv[i]; *p; ++p) *p = (char)toupper((unsigned char)*p);
    ok &= add_and_check(argv[i]);
  }
  lock(VELK_LOCK_SHARED, 1);
  VELK_DIR(&kMaxrec);
  unlock();
  ok &= copy_out(argv[3]);
  return ok ? 0 : 1;
}
