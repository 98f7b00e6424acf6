/* load_probe.c -- loads the library named by its argument and prints the
 * file from which DMS_GLOBAL, the block of libvantor, was taken.  Run with
 * an empty environment, it shows where libvelk finds libvantor on its own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char **argv) {
  void *lib;
  void *block;
  Dl_info info;
  if (argc != 2) {
    fprintf(stderr, "usage: load_probe LIBRARY\n");
    return 2;
  }
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  block = dlsym(lib, "DMS_GLOBAL");
  if (!block || !dladdr(block, &info) || !info.dli_fname) {
    fprintf(stderr, "DMS_GLOBAL not found\n");
    return 1;
  }
  printf("%s\n", info.dli_fname);
  return 0;
}
