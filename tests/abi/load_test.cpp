// load_test.cpp -- loading libvelk as a host does: its blocks are all zero
// until VELK_VELKBK, and it finds libvantor beside itself with no help
// from the environment.
//
// Each test loads copies of the two libraries, under their sonames, from
// its scratch directory, so that nothing of the build tree can stand in.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "velk.h"

namespace {

using namespace velk_test;
namespace fs = std::filesystem;

class AbiLoad : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    fs::copy_file(VELK_LIBRARY_FILE, path("libvelk.so.1"));
    fs::copy_file(VANTOR_LIBRARY_FILE, path("libvantor.so.1"));
  }
};

bool all_zero(const void *p, size_t size) {
  const std::vector<unsigned char> zero(size, 0);
  return std::memcmp(p, zero.data(), size) == 0;
}

TEST_F(AbiLoad, BlocksAreZeroAtLoadAndTheInitialiserSetsItsFields) {
  void *lib = ::dlopen(path("libvelk.so.1").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  const std::pair<const char *, size_t> blocks[] = {
      {"VELK_CHRCTR", sizeof(velk_chrctr)}, {"VELK_CMMNDS", sizeof(velk_cmmnds)}, {"VELK_WORDS", sizeof(velk_words)},
      {"VELK_IFHEAD", sizeof(velk_ifhead)}, {"VELK_LUNITS", sizeof(velk_lunits)}, {"VELK_IFCHEK", sizeof(velk_ifchek)},
      {"DMS_GLOBAL", 64 * 8},
  };
  for (const auto &[name, size] : blocks) {
    const void *block = ::dlsym(lib, name);
    ASSERT_NE(block, nullptr) << name;
    EXPECT_TRUE(all_zero(block, size)) << name << " is not all zero at load";
  }

  auto init = reinterpret_cast<void (*)(void)>(::dlsym(lib, "VELK_VELKBK"));
  ASSERT_NE(init, nullptr);
  init();
  const auto *chrctr = static_cast<const velk_chrctr *>(::dlsym(lib, "VELK_CHRCTR"));
  const auto *lunits = static_cast<const velk_lunits *>(::dlsym(lib, "VELK_LUNITS"));
  const auto *ifhead = static_cast<const velk_ifhead *>(::dlsym(lib, "VELK_IFHEAD"));
  EXPECT_EQ(text_of(chrctr->DIGITS, 10), "1234567890");
  EXPECT_EQ(lunits->LUPAIR[0], 19);
  EXPECT_EQ(lunits->LUPAIR[1], 20);
  EXPECT_EQ(lunits->LUIDX, 0);
  EXPECT_EQ(ifhead->LAYOUT, -1);
  EXPECT_EQ(ifhead->NLINES, 0);
  ::dlclose(lib);
}

TEST_F(AbiLoad, LibvelkFindsLibvantorBesideItWithoutLibraryPath) {
  const std::string lib = path("libvelk.so.1");
  ChildResult r = run_in_child([&] {
    char *argv[] = {const_cast<char *>(LOAD_PROBE), const_cast<char *>(lib.c_str()), nullptr};
    char *envp[] = {nullptr};  // no LD_LIBRARY_PATH, nothing at all
    ::execve(LOAD_PROBE, argv, envp);
    ::_exit(127);
  });
  ASSERT_EQ(r.exit_code(), 0) << r.err;
  std::string loaded = r.out;
  while (!loaded.empty() && loaded.back() == '\n') loaded.pop_back();
  ASSERT_FALSE(loaded.empty());
  EXPECT_TRUE(fs::equivalent(loaded, path("libvantor.so.1"))) << "libvantor was loaded from " << loaded;
}

}  // namespace
