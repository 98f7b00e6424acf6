/*
 * velk.h -- the public interface of velk, the insert-library keeper.
 *
 * An insert library is one file of fixed 80-column text records: record 1
 * is the header, the next NDIRSZ records the directory, and the records
 * after them hold the lines of the inserts.  This header is valid C99 and
 * C++; a Fortran host binds the same names with BIND(C).
 *
 * Conventions shared by every declaration below:
 *
 *  (1) Every routine takes every argument by address and returns no
 *      function value.  Arguments a routine only reads are `const`; it
 *      never writes them, so a host may pass constants in read-only memory.
 *  (2) Integers (record numbers, counts, modes, statuses, MAXREC) are
 *      signed 64-bit words.  A unit number is a 64-bit word of which only
 *      the low 32 bits are used.
 *  (3) A character word holds one character in a 64-bit word: its code in
 *      the first byte (lowest address) and blanks (code 32) in the other
 *      seven.  Character data are vectors of such words: an insert name is
 *      6 words, a name buffer and a command line 20, a text line 80.  Words
 *      are compared whole, so every character word must have exactly this
 *      form.
 *  (4) A command routine reports its outcome in a status out-argument; 0 is
 *      success, except that VELK_IFADD returns 1 when the insert was added.
 *      The system writes no message of its own for a status.
 *  (5) Yes/no results are -1 (yes) and 0 (no); test only the lowest bit.
 *  (6) A mode argument writes with 2 and reads with any other value.
 *  (7) Every routine has handed all its output -- library records, user
 *      files, terminal lines -- to the operating system before it returns,
 *      in the order it was produced.  An I/O failure the routine does not
 *      report ends the process with one line on standard error and exit
 *      status 2; the end of an insert source ends it with "STOP 16" (exit
 *      16), a read error on it with "STOP 32" (exit 32).
 *  (8) One thread of control: calls must not overlap, and the host reads or
 *      writes the data blocks only between calls.
 *
 * Start-up: call VELK_VELKBK once; store the units in VELK_LUNITS (LUIDX 1
 * when LUL is 19, 2 when it is 20); connect LUL with VELK_DEFFLE (or
 * connect both library units yourself when the run-mode word makes
 * VELK_DEFFLE do nothing); then call VELK_FSTREC in read mode.
 */
#ifndef VELK_H
#define VELK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VELK_API __declspec(dllimport)
#elif defined(VELK_BUILDING_LIBRARY)
#define VELK_API __attribute__((visibility("default")))
#else
#define VELK_API
#endif

#define VELK_VERSION_MAJOR 1
#define VELK_VERSION_MINOR 0
#define VELK_VERSION_PATCH 0
#define VELK_VERSION_STRING "1.0.0"

#ifdef __cplusplus
extern "C" {
#endif

/* ===================================================================== */
/* Data blocks.  Each field is one 64-bit word, in the order shown, with  */
/* nothing between them.  All words are zero when the library is loaded. */
/* ===================================================================== */

/* VELK_CHRCTR, 10 words. */
typedef struct velk_chrctr {
  int64_t DIGITS[10]; /* the characters 1..9, 0: a digit's value is its position, 0 at 10 */
} velk_chrctr;

/* VELK_CMMNDS, 6 words. */
typedef struct velk_cmmnds {
  int64_t ENDCMD[6]; /* E, N, D and three blanks */
} velk_cmmnds;

/* VELK_WORDS, 4 words. */
typedef struct velk_words {
  int64_t NXTPOS; /* position just after the last word found by VELK_FNDWRD */
  int64_t NCHAR;  /* length of that word */
  int64_t BLANK;  /* the blank character word */
  int64_t IDIR;   /* directory cursor: record number of a directory line */
} velk_words;

/* VELK_IFHEAD, 5 words: the in-memory copy of the header record. */
typedef struct velk_ifhead {
  int64_t NLINES; /* directory lines in use, deleted entries included */
  int64_t NXTDIR; /* record number of the next free directory line */
  int64_t NXTREC; /* record number of the next free library record */
  int64_t NDIRSZ; /* directory size: records 2..NDIRSZ+1 */
  int64_t LAYOUT; /* 1: current layout of directory lines; other: legacy */
} velk_ifhead;

/* VELK_LUNITS, 8 words: the units, set by the host. */
typedef struct velk_lunits {
  int64_t LUI;       /* terminal input: the answer to INI's question */
  int64_t LUO;       /* terminal output: reports, warnings, questions */
  int64_t LUL;       /* the current library unit (19 or 20) */
  int64_t LUU;       /* where GET writes a copy of an insert */
  int64_t LUPAIR[2]; /* the two library units, 19 and 20 */
  int64_t LUIDX;     /* 1 or 2: the position of LUL in LUPAIR */
  int64_t LUV;       /* where ADD and REP read an insert's source */
} velk_lunits;

/* VELK_IFCHEK, 1 word. */
typedef struct velk_ifchek {
  int64_t INSLEN; /* number of lines of an insert */
} velk_ifchek;

VELK_API extern velk_chrctr VELK_CHRCTR;
VELK_API extern velk_cmmnds VELK_CMMNDS;
VELK_API extern velk_words VELK_WORDS;
VELK_API extern velk_ifhead VELK_IFHEAD;
VELK_API extern velk_lunits VELK_LUNITS;
VELK_API extern velk_ifchek VELK_IFCHEK;

/* ===================================================================== */
/* Set-up                                                                 */
/* ===================================================================== */

/* Stores DIGITS, ENDCMD, BLANK, LUPAIR (19, 20) and LAYOUT (-1); touches
 * nothing else and does no I/O.  Call it once, before anything else: a
 * second call resets LAYOUT to -1. */
VELK_API void VELK_VELKBK(void);

/* ===================================================================== */
/* Library file                                                           */
/* ===================================================================== */

/* mode 2 writes record 1 of unit from VELK_IFHEAD in the current layout
 * and sets LAYOUT to 1.  Any other mode reads it: LAYOUT from column 80,
 * then NLINES, NXTDIR, NXTREC, NDIRSZ in the layout that selects.  status
 * is 1 when no readable header was found; the new-library notice then goes
 * to LUO.  The current layout:
 *
 *     cols 1-6 NLINES, 8-13 NXTDIR, 15-20 NXTREC, 22-27 NDIRSZ, 80 "1"
 *
 * the legacy layout (read only): 1-5, 7-11, 13-17, 19-23, column 80 not 1.
 * Column 73 holds K in a library that keeps case, where ADD and REP file
 * every line as read (INI with the third word KEEPCASE makes one); every
 * header write keeps what the unit's header holds there.
 */
VELK_API void VELK_FSTREC(const int64_t *mode, const int64_t *unit, int64_t *status);

/* Connects library unit 20 (index 2) or 19 (any other index) for direct
 * access to its file, creating an empty one if there is none.  limit and
 * pairunit are not looked at.  Does nothing when the run-mode word of
 * DMS_GLOBAL is greater than 0 and not 3.  Reconnecting a connected unit
 * keeps its connection. */
VELK_API void VELK_DEFFLE(const int64_t *limit, const int64_t *pairunit, const int64_t *index);

/* ===================================================================== */
/* Command words                                                          */
/* ===================================================================== */

/* Finds word n (counting from position start) of line[0..length-1] and
 * copies each word found in turn to dest from its position 1; only BLANK
 * separates words.  Sets NXTPOS and NCHAR for each word found and never
 * clears dest.  status 0: word n found (or n <= 0); 1: fewer than n
 * words.  dest needs room for length - start + 1 words. */
VELK_API void VELK_FNDWRD(const int64_t *line, int64_t *dest, const int64_t *length,
                          const int64_t *start, const int64_t *n, int64_t *status);

/* result = -1 when positions 1..count of first and second are equal
 * (always for count <= 0), else 0. */
VELK_API void VELK_CMPR2V(const int64_t *first, const int64_t *second, int64_t *result,
                          const int64_t *count);

/* ===================================================================== */
/* Commands.  cmd is a command line of 20 character words; name is a name */
/* buffer of 20 character words that receives the insert name, padded     */
/* with blanks to six words.                                              */
/* ===================================================================== */

/* Looks up the insert named by word 2 of cmd.  status 0: found, IDIR is
 * its directory record and INSLEN its length; 1: not found, IDIR is
 * NLINES + 2; 2: cmd has no second word. */
VELK_API void VELK_CHE(const int64_t *cmd, int64_t *name, int64_t *status);

/* count = the number of live inserts; IDIR is left at NLINES + 2. */
VELK_API void VELK_NUM(int64_t *count);

/* Files a new insert read from LUV up to and including its END line.
 * status 0: an insert of that name exists; 1: added; 2: no name; 3: the
 * library is full (a line took NXTREC to MAXREC), LUV rewound; 4: the
 * directory is full.  The end of LUV stops the process (16), a read error
 * on it too (32); the library then still reads as before the command. */
VELK_API void VELK_IFADD(const int64_t *cmd, int64_t *name, int64_t *status, const int64_t *maxrec);

/* Turns the insert's directory line into a deleted entry (" EMPTY",
 * start 0, its count).  status 0: deleted; 1: not there; 2: no name. */
VELK_API void VELK_DEL(const int64_t *cmd, int64_t *name, int64_t *status);

/* Replaces the insert (or adds it) with text read from LUV; the new insert
 * goes to the end of the directory and of the records.  status 0: filed;
 * 2: no name; 3: the library is full; 4: the directory is full.  On 3 and 4,
 * and when the source ends or fails, the old insert stays as it was. */
VELK_API void VELK_REP(const int64_t *cmd, int64_t *name, int64_t *status, const int64_t *maxrec);

/* Copies the insert to LUU, 80 characters a line.  status 0: copied;
 * 1: not there; 2: no name. */
VELK_API void VELK_GET(const int64_t *cmd, int64_t *name, int64_t *status);

/* Prints records 1 to NXTREC - 1 on LUO, each after one blank. */
VELK_API void VELK_DUM(void);

/* Writes the directory report to LUO; MAXREC is shown as the number of
 * library records allocated. */
VELK_API void VELK_DIR(const int64_t *maxrec);

/* Asks on LUO and LUI, then makes LUL an empty library with the directory
 * size of word 2.  status 0: done; 1: no size; 2: not confirmed; 3: size 0;
 * 4: size not a number (minus sign); 5: size not a number; 6: size too
 * large (>= MAXREC, or the header could not hold it). */
VELK_API void VELK_INI(const int64_t *cmd, int64_t *status, const int64_t *maxrec);

/* Packs the live inserts onto the other library unit with the directory
 * size of word 2 and makes it current (LUL, LUIDX).  status 0: packed;
 * 1: no size; 3: size not above the number of inserts; 4, 5: size not a
 * number; 6: size too large (>= MAXREC, or the header could not hold it). */
VELK_API void VELK_PAC(const int64_t *cmd, int64_t *status, const int64_t *maxrec);

/* ===================================================================== */
/* Help: each writes one fixed text to the given unit.                    */
/* ===================================================================== */

VELK_API void VELK_IFHELP(const int64_t *unit); /* general help */
VELK_API void VELK_HADD(const int64_t *unit);
VELK_API void VELK_HCHE(const int64_t *unit);
VELK_API void VELK_HDEL(const int64_t *unit);
VELK_API void VELK_HDIR(const int64_t *unit);
VELK_API void VELK_HDUM(const int64_t *unit);
VELK_API void VELK_HEXI(const int64_t *unit);
VELK_API void VELK_HGET(const int64_t *unit);
VELK_API void VELK_HINI(const int64_t *unit);
VELK_API void VELK_HNUM(const int64_t *unit);
VELK_API void VELK_HPAC(const int64_t *unit);
VELK_API void VELK_HREP(const int64_t *unit);
VELK_API void VELK_ATHERR(const int64_t *unit); /* no help for that topic */

/* ===================================================================== */
/* Version                                                                */
/* ===================================================================== */

/* Stores the version of the library that is loaded, which may be newer
 * than the VELK_VERSION_ macros of the header a host was compiled with.
 * A host works with any library of the same major version whose minor
 * version is at least the header's.  Does no I/O; may be called first. */
VELK_API void velk_version(int64_t *major, int64_t *minor, int64_t *patch);

/* ===================================================================== */
/* Unit API for hosts.  Units are the same connections the routines use.  */
/* These functions take values, not addresses, and return a result code   */
/* instead of ending the process: 0 success, a VELK_UNIT_E... code else.   */
/*                                                                         */
/* Unit N's file is the name assigned to N, else "fort.N" in the current   */
/* directory.  Units 5 (standard input), 6 (standard output) and 0         */
/* (standard error) are connected at start.                                */
/*                                                                         */
/* Direct access: records of 80 characters.  A new file is written as     */
/* text, each record followed by a newline (81 bytes); an existing file of  */
/* raw 80-byte records is kept in that form.  The file is locked: a second  */
/* process cannot connect it (VELK_UNIT_EBUSY) -- unless the host asked   */
/* for shared access (velk_unit_share) before connecting: the unit then   */
/* takes no lock when it connects, and the host takes a shared or an      */
/* exclusive one around each command with velk_unit_lock.                 */
/* ===================================================================== */

enum velk_unit_result {
  VELK_UNIT_OK = 0,
  VELK_UNIT_ENOTCONN = 1, /* the unit is not connected */
  VELK_UNIT_EOPEN = 2,    /* the file cannot be opened or created */
  VELK_UNIT_EBUSY = 3,    /* the file is in use by another process */
  VELK_UNIT_EFORM = 4,    /* the file is not a library of 80-column records */
  VELK_UNIT_ECONN = 5,    /* the unit is connected in another way, or to another file */
  VELK_UNIT_EIO = 6,      /* a read, write or sync failed */
  VELK_UNIT_EINVAL = 7,   /* a bad argument (unit number, name, buffer) */
  VELK_UNIT_ETIMEDOUT = 8, /* another process held the lock until the time ran out */
  VELK_UNIT_ENOLOCK = 9,  /* the file system keeps no locks */
  VELK_UNIT_EOF = -1      /* end of file (velk_unit_read_line only) */
};

enum velk_lock_mode {
  VELK_LOCK_SHARED = 1,   /* for reading: any number of processes at once */
  VELK_LOCK_EXCLUSIVE = 2 /* for writing: one process, and no reader */
};

enum velk_unit_kind {
  VELK_UNIT_NONE = 0,   /* not connected */
  VELK_UNIT_READ = 1,   /* sequential reading */
  VELK_UNIT_WRITE = 2,  /* sequential writing */
  VELK_UNIT_DIRECT = 3  /* direct access, 80-column records */
};

/* Assigns path as unit's file name, used when the unit is next connected
 * without a name; NULL takes the assignment back ("fort.N" again).  The
 * connection the unit has now, if any, is not changed. */
VELK_API int velk_unit_assign(int64_t unit, const char *path);

/* Connects unit for sequential reading of path (NULL: its assigned or
 * default file).  A unit already connected is first disconnected, after
 * its pending output is handed over; if that fails, the unit keeps its
 * connection and its output and the result is VELK_UNIT_EIO (this holds
 * for the other two connecting calls too). */
VELK_API int velk_unit_open_read(int64_t unit, const char *path);

/* Connects unit for sequential writing of path (NULL: its assigned or
 * default file), replacing the file, or appending when append is nonzero. */
VELK_API int velk_unit_open_write(int64_t unit, const char *path, int append);

/* Connects unit for direct access to path (NULL: its assigned or default
 * file), creating an empty file if there is none.  Connecting a unit that
 * is already connected for direct access to the same file keeps the
 * connection. */
VELK_API int velk_unit_open_direct(int64_t unit, const char *path);

/* Connects unit for direct access to the file already open on fd for
 * reading and writing, as velk_unit_open_direct would connect it by name:
 * the form is checked and the file locked.  The unit takes fd over: it is
 * closed when the unit is disconnected, or at once when the connection
 * fails.  name is the file name the unit reports.  For a file that must not
 * be opened again by name (one the host has just created exclusively).  A
 * unit connected already: VELK_UNIT_ECONN, fd untouched. */
VELK_API int velk_unit_open_direct_fd(int64_t unit, int fd, const char *name);

/* Changes the file name a connected unit reports (in its reports and
 * velk_unit_connected), after the host has renamed the file; the
 * connection is not changed and nothing is renamed on disk. */
VELK_API int velk_unit_set_name(int64_t unit, const char *name);

/* The older name of velk_unit_set_name, kept for hosts built against it:
 * it renames no file either. */
VELK_API int velk_unit_rename(int64_t unit, const char *name);

/* Asks for shared access (shared nonzero) to the files unit is connected
 * to for direct access from now on, or takes the request back: such a
 * connection takes no lock of its own, and the host locks the file around
 * each command with velk_unit_lock.  Kept across connections, like an
 * assigned name.  A unit connected for direct access now: VELK_UNIT_ECONN,
 * nothing changed. */
VELK_API int velk_unit_share(int64_t unit, int shared);

/* Marks the file connected to unit for direct access as a staging file
 * (staging nonzero), or takes the mark back: a new file that no process
 * reads until the host installs it -- gives it a name that others use, by
 * rename -- after the command that writes it has returned.  Such a file
 * needs no syncs between the steps of a command: the command hands its
 * records over in their usual order and syncs them once, when it is done
 * (unless the sync policy is off), and does not sync the file's
 * directory, since the name the file has now is not the one it will be
 * known by.  The host syncs the directory after the rename.  PAC onto a
 * staging file therefore syncs once instead of twice.  The mark ends when
 * a command that writes the unit is done, or the unit is disconnected.
 * Only an empty file can be marked (a file that holds records may be a
 * library another process reads): VELK_UNIT_ECONN otherwise, as for a
 * read-only one; VELK_UNIT_ENOTCONN for a unit not connected for direct
 * access. */
VELK_API int velk_unit_set_staging(int64_t unit, int staging);

/* Locks the file of a unit connected with shared access: mode
 * VELK_LOCK_SHARED before calls that only read, VELK_LOCK_EXCLUSIVE before
 * calls that write.  timeout_ms 0 tries once, a positive value waits up to
 * that many milliseconds, a negative one as long as it takes.  Then the
 * unit's view of the file (its size; its form, when it was empty) is
 * brought up to what other processes left; the host re-reads the header
 * (VELK_FSTREC) itself.  Returns VELK_UNIT_ETIMEDOUT when another process
 * held the file all the time, VELK_UNIT_ENOLOCK when its file system keeps
 * no locks, VELK_UNIT_ECONN for a unit without shared access (it holds its
 * file alone already).  Locking again while locked changes the mode, but
 * not atomically.  The lock is the process's: it goes with the process. */
VELK_API int velk_unit_lock(int64_t unit, int mode, int64_t timeout_ms);

/* Hands the unit's pending records to the operating system and gives the
 * lock back.  Closing the unit gives it back too. */
VELK_API int velk_unit_unlock(int64_t unit);

/* Hands the unit's pending output to the operating system and disconnects
 * it (releasing a direct-access lock).  Not connected: VELK_UNIT_ENOTCONN. */
VELK_API int velk_unit_close(int64_t unit);

/* Hands pending output to the operating system: of unit, or of every unit
 * when unit is negative. */
VELK_API int velk_unit_flush(int64_t unit);

/* As velk_unit_flush, then waits until the file's data is on stable
 * storage (fsync; for a direct-access unit fdatasync, skipped when nothing
 * was written since its last sync, and, the first time, a sync of the
 * directory of a file that connecting created, unless the unit is marked
 * as staging: see velk_unit_set_staging). */
VELK_API int velk_unit_sync(int64_t unit);

/* What the command routines do to make their writes survive a power cut
 * or a crash of the operating system (the policy is process-wide; the
 * default is VELK_SYNC_FULL).
 *   VELK_SYNC_FULL     each command syncs the records that a header or a
 *                      directory line names before writing that header or
 *                      line, and returns only when its last write is on
 *                      stable storage: a command that returned survives.
 *   VELK_SYNC_ORDERED  the syncs between the steps, not the last one: after
 *                      a power cut the library is one that the commands
 *                      left at some moment (never damaged), but the last
 *                      commands before the cut may be missing.
 *   VELK_SYNC_OFF      no syncs: a power cut may lose commands or leave a
 *                      library that cannot be read.  For scratch copies. */
enum velk_sync_policy { VELK_SYNC_OFF = 0, VELK_SYNC_FULL = 1, VELK_SYNC_ORDERED = 2 };

/* Sets the sync policy; VELK_UNIT_EINVAL for a value not in the enum. */
VELK_API int velk_unit_set_sync(int policy);

/* The sync policy in force (a velk_sync_policy). */
VELK_API int velk_unit_get_sync(void);

/* Returns the unit's velk_unit_kind; when path is not NULL and the unit is
 * connected, its file name (NUL-terminated, cut to size - 1 bytes) is
 * stored there. */
VELK_API int velk_unit_connected(int64_t unit, char *path, size_t size);

/* Reads the next line of a unit connected for sequential reading (an
 * unconnected unit is connected to its file first).  The line, without
 * its "\n" or "\r\n", is stored in buf, cut to size - 1 bytes and
 * NUL-terminated; *length (when not NULL) gets its full length.  Returns 0,
 * VELK_UNIT_EOF at the end, or an error code. */
VELK_API int velk_unit_read_line(int64_t unit, char *buf, size_t size, size_t *length);

/* Writes length bytes of text and a newline to a sequential unit, after
 * whatever the system wrote there; the line is handed over at once.
 * An unconnected unit is connected to its file first (replacing it). */
VELK_API int velk_unit_write_line(int64_t unit, const char *text, size_t length);

/* Positions a unit connected for sequential reading at its first line. */
VELK_API int velk_unit_rewind(int64_t unit);

/* A short English text for a velk_unit_result. */
VELK_API const char *velk_unit_strerror(int result);

#ifdef __cplusplus
}
#endif

#endif /* VELK_H */
