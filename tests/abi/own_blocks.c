/* own_blocks.c -- a host that defines the six data blocks itself, as a
 * Fortran host's COMMON blocks or a C host's own definitions do.  The
 * library must then read and write these copies, reached through their
 * exported names, and no storage of its own. */
#define _GNU_SOURCE /* RTLD_DEFAULT */
#include "c_check.h"

#include <dlfcn.h>

#include "velk.h"

/* The host's own storage for the blocks. */
velk_chrctr VELK_CHRCTR = {{0}};
velk_cmmnds VELK_CMMNDS = {{0}};
velk_words VELK_WORDS = {0, 0, 0, 0};
velk_ifhead VELK_IFHEAD = {0, 0, 0, 0, 0};
velk_lunits VELK_LUNITS = {0, 0, 0, 0, {0, 0}, 0, 0};
velk_ifchek VELK_IFCHEK = {0};

static const int64_t kRead = 1;
static const int64_t kWrite = 2;
static const int64_t kIndex20 = 2;
static const int64_t kLibrary = 20;

int main(void) {
  char expected[82];
  int64_t status = 99;
  check_enter_scratch_dir();

  StartPhase("the names resolve to the host's copies");
  /* dlsym of the global scope gives what the library's references bind to. */
  CheckCondition(dlsym(RTLD_DEFAULT, "VELK_CHRCTR") == (void *)&VELK_CHRCTR);
  CheckCondition(dlsym(RTLD_DEFAULT, "VELK_CMMNDS") == (void *)&VELK_CMMNDS);
  CheckCondition(dlsym(RTLD_DEFAULT, "VELK_WORDS") == (void *)&VELK_WORDS);
  CheckCondition(dlsym(RTLD_DEFAULT, "VELK_IFHEAD") == (void *)&VELK_IFHEAD);
  CheckCondition(dlsym(RTLD_DEFAULT, "VELK_LUNITS") == (void *)&VELK_LUNITS);
  CheckCondition(dlsym(RTLD_DEFAULT, "VELK_IFCHEK") == (void *)&VELK_IFCHEK);

  StartPhase("the initialiser fills the host's copies");
  VELK_VELKBK();
  CheckCondition(check_words_are(VELK_CHRCTR.DIGITS, "1234567890", 10));
  CheckCondition(check_words_are(VELK_CMMNDS.ENDCMD, "END   ", 6));
  CheckCondition(VELK_WORDS.BLANK == check_char_word(' '));
  CheckCondition(VELK_LUNITS.LUPAIR[0] == 19 && VELK_LUNITS.LUPAIR[1] == 20);
  CheckCondition(VELK_IFHEAD.LAYOUT == -1);

  StartPhase("the header is written from the host's copy");
  VELK_LUNITS.LUO = 8;
  VELK_LUNITS.LUL = 20;
  VELK_LUNITS.LUIDX = 2;
  VELK_DEFFLE(&kIndex20, &kLibrary, &kIndex20);
  CheckCondition(velk_unit_connected(20, NULL, 0) == VELK_UNIT_DIRECT);
  VELK_IFHEAD.NLINES = 1;
  VELK_IFHEAD.NXTDIR = 3;
  VELK_IFHEAD.NXTREC = 14;
  VELK_IFHEAD.NDIRSZ = 12;
  VELK_FSTREC(&kWrite, &kLibrary, &status);
  CheckCondition(status == 0);
  CheckCondition(VELK_IFHEAD.LAYOUT == 1);
  memset(expected, ' ', 80);
  memcpy(expected, "     1      3     14     12", 27);
  expected[79] = '1';
  expected[80] = '\n';
  CheckCondition(check_file_is("fort.20", expected, 81));

  StartPhase("the header is read into the host's copy");
  VELK_IFHEAD.NLINES = VELK_IFHEAD.NXTDIR = VELK_IFHEAD.NXTREC = VELK_IFHEAD.NDIRSZ = 0;
  VELK_IFHEAD.LAYOUT = 0;
  VELK_FSTREC(&kRead, &kLibrary, &status);
  CheckCondition(status == 0);
  CheckCondition(VELK_IFHEAD.NLINES == 1 && VELK_IFHEAD.NXTDIR == 3);
  CheckCondition(VELK_IFHEAD.NXTREC == 14 && VELK_IFHEAD.NDIRSZ == 12);
  CheckCondition(VELK_IFHEAD.LAYOUT == 1);

  StartPhase("the notice goes to the host's LUO");
  velk_unit_close(20);
  remove("fort.20");
  VELK_DEFFLE(&kIndex20, &kLibrary, &kIndex20);
  VELK_FSTREC(&kRead, &kLibrary, &status);
  CheckCondition(status == 1);
  CheckCondition(access("fort.8", F_OK) == 0);

  velk_unit_close(20);
  velk_unit_close(8);
  return check_finish();
}
