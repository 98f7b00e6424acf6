/* c_client.c -- a plain C99 host of libvelk, linked with it alone.  It
 * reaches the data blocks through the header's declarations and passes
 * every argument it does not expect back from constants in read-only
 * storage: a routine that wrote one would fault. */
#include "c_check.h"

#include "velk.h"

/* The routines take arguments by address, so even the modes need storage: 1 reads and 2 writes. */
static const int64_t kRead = 1;
static const int64_t kWrite = 2;
static const int64_t kIndex19 = 1;
static const int64_t kLibrary = 19;
static const int64_t kLimit = 100000;

/* The whole text expected in fort.7 once the header of an empty library has been read. */
static const char kNotice[] =
    " YOU ARE CREATING A NEW INSERT. THE FIRST COMMAND MUST BE INI.\n"
    " TYPE HELP FOR MORE INFORMATION\n";

/* The library's version is the header's, and asking for it touches no block
 * (the next phase finds them all zero). */
static void version_of_the_library(void) {
  /* Starting from -1 lets a part that the call leaves unwritten show up as a mismatch. */
  int64_t major = -1, minor = -1, patch = -1;
  char text[64];
  StartPhase("version");
  velk_version(&major, &minor, &patch);
  CheckCondition(major == VELK_VERSION_MAJOR && minor == VELK_VERSION_MINOR && patch == VELK_VERSION_PATCH);
  /* The casts match %lld whichever type int64_t is on the platform. */
  snprintf(text, sizeof text, "%lld.%lld.%lld", (long long)major, (long long)minor, (long long)patch);
  CheckCondition(strcmp(text, VELK_VERSION_STRING) == 0);
}

/* Must run before anything else fills the blocks, since the first phase expects every byte to be
   zero. */
static void blocks_before_and_after_the_initialiser(void) {
  StartPhase("blocks are zero at load");
  CheckCondition(check_all_zero(&VELK_CHRCTR, sizeof VELK_CHRCTR));
  CheckCondition(check_all_zero(&VELK_CMMNDS, sizeof VELK_CMMNDS));
  CheckCondition(check_all_zero(&VELK_WORDS, sizeof VELK_WORDS));
  CheckCondition(check_all_zero(&VELK_IFHEAD, sizeof VELK_IFHEAD));
  CheckCondition(check_all_zero(&VELK_LUNITS, sizeof VELK_LUNITS));
  CheckCondition(check_all_zero(&VELK_IFCHEK, sizeof VELK_IFCHEK));

  StartPhase("initialiser");
  VELK_VELKBK();
  /* The order 1 to 9, then 0, matters: VELK_DIGVAL turns index 0 into 1 and index 9 into 0. */
  CheckCondition(check_words_are(VELK_CHRCTR.DIGITS, "1234567890", 10));
  CheckCondition(check_words_are(VELK_CMMNDS.ENDCMD, "END   ", 6));
  CheckCondition(VELK_WORDS.BLANK == check_char_word(' '));
  CheckCondition(VELK_LUNITS.LUPAIR[0] == 19 && VELK_LUNITS.LUPAIR[1] == 20);
  /* Since -1 is not 1, directory lines count as legacy until a header sets the layout. */
  CheckCondition(VELK_IFHEAD.LAYOUT == -1);
  CheckCondition(VELK_LUNITS.LUIDX == 0 && VELK_IFCHEK.INSLEN == 0);
}

/* The phases build on each other: the unit is connected to an empty file, its missing header is
   reported, a header is written, and the same header is read back. */
static void library_header(void) {
  char name[64];
  char expected[82];
  int64_t status = 99;

  StartPhase("connecting the library unit");
  CheckCondition(velk_unit_assign(19, "host.lib") == VELK_UNIT_OK);
  /* Unit 7 is given no file name, so the notice checked below lands in fort.7. */
  VELK_LUNITS.LUO = 7;
  VELK_LUNITS.LUL = 19;
  VELK_LUNITS.LUIDX = 1;
  /* Index 1 selects unit 19, the one assigned to host.lib above. */
  VELK_DEFFLE(&kLimit, &kLibrary, &kIndex19);
  CheckCondition(velk_unit_connected(19, name, sizeof name) == VELK_UNIT_DIRECT);
  CheckCondition(strcmp(name, "host.lib") == 0);
  /* Connecting alone creates the file, with nothing in it. */
  CheckCondition(check_file_is("host.lib", "", 0));

  StartPhase("naming the unit's file anew, under both names of the call");
  /* Only the reported name changes: host.lib stays in place and no shown.lib appears. */
  CheckCondition(velk_unit_set_name(19, "shown.lib") == VELK_UNIT_OK);
  CheckCondition(velk_unit_connected(19, name, sizeof name) == VELK_UNIT_DIRECT);
  CheckCondition(strcmp(name, "shown.lib") == 0);
  CheckCondition(check_file_is("host.lib", "", 0));
  CheckCondition(fopen("shown.lib", "r") == NULL);
  CheckCondition(velk_unit_rename(19, "host.lib") == VELK_UNIT_OK);
  CheckCondition(velk_unit_connected(19, name, sizeof name) == VELK_UNIT_DIRECT);
  CheckCondition(strcmp(name, "host.lib") == 0);
  /* Unit 33 was never connected, so there is nothing to name. */
  CheckCondition(velk_unit_set_name(33, "none.lib") == VELK_UNIT_ENOTCONN);

  StartPhase("reading the header of an empty library");
  VELK_FSTREC(&kRead, &kLibrary, &status);
  CheckCondition(status == 1);
  /* The size drops the string's terminating zero, which is not part of the file. */
  CheckCondition(check_file_is("fort.7", kNotice, sizeof kNotice - 1));

  StartPhase("writing the header");
  /* Four different values, so that two fields exchanged in the record would be noticed. */
  VELK_IFHEAD.NLINES = 3;
  VELK_IFHEAD.NXTDIR = 5;
  VELK_IFHEAD.NXTREC = 25;
  VELK_IFHEAD.NDIRSZ = 10;
  VELK_FSTREC(&kWrite, &kLibrary, &status);
  CheckCondition(status == 0);
  CheckCondition(VELK_IFHEAD.LAYOUT == 1);
  memset(expected, ' ', 80);
  /* Four right-justified fields end at columns 6, 13, 20 and 27. The layout digit stands in column
     80, and the newline makes the record 81 bytes. */
  memcpy(expected, "     3      5     25     10", 27);
  expected[79] = '1';
  expected[80] = '\n';
  CheckCondition(check_file_is("host.lib", expected, 81));

  StartPhase("reading it back");
  /* Cleared first, so that the values checked below can only have come from the file. */
  VELK_IFHEAD.NLINES = VELK_IFHEAD.NXTDIR = VELK_IFHEAD.NXTREC = VELK_IFHEAD.NDIRSZ = 0;
  VELK_IFHEAD.LAYOUT = -1;
  VELK_FSTREC(&kRead, &kLibrary, &status);
  CheckCondition(status == 0);
  CheckCondition(VELK_IFHEAD.NLINES == 3 && VELK_IFHEAD.NXTDIR == 5);
  CheckCondition(VELK_IFHEAD.NXTREC == 25 && VELK_IFHEAD.NDIRSZ == 10);
  CheckCondition(VELK_IFHEAD.LAYOUT == 1);
}

static void sequential_units(void) {
  char line[16];
  size_t length = 0;

  StartPhase("sequential units");
  CheckCondition(velk_unit_write_line(30, "hello", 5) == VELK_UNIT_OK);
  /* Unit 30 is still open here, so the line must already be in the file; the newline is added to
     the five characters given. */
  CheckCondition(check_file_is("fort.30", "hello\n", 6));
  /* A null name with size 0 asks for the connection's mode alone. */
  CheckCondition(velk_unit_connected(30, NULL, 0) == VELK_UNIT_WRITE);
  /* A second unit reads the file while unit 30 is still connected for writing. */
  CheckCondition(velk_unit_open_read(31, "fort.30") == VELK_UNIT_OK);
  CheckCondition(velk_unit_read_line(31, line, sizeof line, &length) == VELK_UNIT_OK);
  CheckCondition(strcmp(line, "hello") == 0 && length == 5);
  /* The one line is used up; the rewind makes it readable again. */
  CheckCondition(velk_unit_read_line(31, line, sizeof line, &length) == VELK_UNIT_EOF);
  CheckCondition(velk_unit_rewind(31) == VELK_UNIT_OK);
  CheckCondition(velk_unit_read_line(31, line, sizeof line, NULL) == VELK_UNIT_OK);
  CheckCondition(velk_unit_close(31) == VELK_UNIT_OK);
  CheckCondition(velk_unit_close(31) == VELK_UNIT_ENOTCONN);
  CheckCondition(velk_unit_flush(-1) == VELK_UNIT_OK);
  /* Relies on library_header having left unit 19 connected. */
  CheckCondition(velk_unit_sync(19) == VELK_UNIT_OK);
}

static void result_texts(void) {
  static const int codes[] = {VELK_UNIT_OK,   VELK_UNIT_ENOTCONN, VELK_UNIT_EOPEN, VELK_UNIT_EBUSY, VELK_UNIT_EFORM,
                              VELK_UNIT_ECONN, VELK_UNIT_EIO,     VELK_UNIT_EINVAL, VELK_UNIT_EOF};
  size_t i, j;
  StartPhase("result texts");
  for (i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
    const char *text = velk_unit_strerror(codes[i]);
    CheckCondition(text != NULL && text[0] != '\0');
    /* Compares each text with those before it, so nine codes give 36 pairs and no two may share a
       text. */
    for (j = 0; j < i; ++j) CheckCondition(text && strcmp(text, velk_unit_strerror(codes[j])) != 0);
  }
  /* An unknown code must still yield a string, never a null pointer. */
  CheckCondition(velk_unit_strerror(12345) != NULL);
}

/* The order is part of the test: the zero-block check precedes all use of the library, and
   sequential_units needs the unit library_header connects. A failed check is counted and the run
   goes on, so the exit status comes from check_finish. */
int main(void) {
  check_enter_scratch_dir();
  version_of_the_library();
  blocks_before_and_after_the_initialiser();
  library_header();
  sequential_units();
  result_texts();
  /* The units are closed before check_finish removes the directory that holds their files. */
  velk_unit_close(19);
  velk_unit_close(30);
  velk_unit_close(7);
  return check_finish();
}
