// version.cpp -- the version of the library that is loaded.
//
// The numbers come from the build (the project's version), and must agree
// with the header the library was built from: a header that says one
// version over a library of another fails this file's compile.
#include "velk.h"

static_assert(VELK_LIBRARY_VERSION_MAJOR == VELK_VERSION_MAJOR, "velk.h's VELK_VERSION_MAJOR is not the project's");
static_assert(VELK_LIBRARY_VERSION_MINOR == VELK_VERSION_MINOR, "velk.h's VELK_VERSION_MINOR is not the project's");
static_assert(VELK_LIBRARY_VERSION_PATCH == VELK_VERSION_PATCH, "velk.h's VELK_VERSION_PATCH is not the project's");

extern "C" void velk_version(int64_t *major, int64_t *minor, int64_t *patch) {
  *major = VELK_LIBRARY_VERSION_MAJOR;
  *minor = VELK_LIBRARY_VERSION_MINOR;
  *patch = VELK_LIBRARY_VERSION_PATCH;
}
