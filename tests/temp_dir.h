// A temporary folder of this test process's own, removed when it ends, so that
// test runs by other users or at the same time never meet in /tmp.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

inline const std::string& own_temp_dir() {
  static const struct folder {
    std::string path;
    folder() {
      std::string pattern = ::testing::TempDir() + "quorrel_test_XXXXXX";
      if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder in " + ::testing::TempDir());
      path = pattern;
    }
    ~folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } made;
  return made.path;
}
