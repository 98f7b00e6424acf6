/*
 * vantor.h -- the host's data-management library, as far as velk uses it:
 * the case-changing routine DMS_CHGCAS and the data block DMS_GLOBAL.
 *
 * This is a small stand-in; a host may put its own library of the same
 * name in its place.  Arguments are passed by address, integers are signed
 * 64-bit words, characters are character words (see velk.h).
 */
#ifndef VANTOR_H
#define VANTOR_H

#include <stdint.h>

#if defined(VANTOR_BUILDING_LIBRARY)
#define VANTOR_API __attribute__((visibility("default")))
#else
#define VANTOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* DMS_GLOBAL, 64 words.  Word 35 (index 34) is the host's run-mode word:
 * above 0 and not 3, VELK_DEFFLE connects nothing; -1 makes an insert's
 * source be read again at its end. */
typedef struct dms_global {
  int64_t WORD[64];
} dms_global;

#define DMS_RUNMODE_INDEX 34

VANTOR_API extern dms_global DMS_GLOBAL;

/* Changes the case of count character words of vector in place: mode 1 to
 * upper case, mode 2 to lower case; any other mode changes nothing.  Only
 * letters a-z (A-Z) in the exact character-word form change. */
VANTOR_API void DMS_CHGCAS(int64_t *vector, const int64_t *count, const int64_t *mode);

#ifdef __cplusplus
}
#endif

#endif /* VANTOR_H */
