// A temporary folder of this test process's own, removed when it ends, so that
// test runs by other users or at the same time never meet in /tmp.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

inline const std::string& own_temp_dir() {
  static const struct folder {
    std::string path;
    // A new folder, never one that was there: only its owner may enter it.
    folder() {
      std::random_device random;
      for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
        std::string candidate = ::testing::TempDir() + "quorrel_test_" + std::to_string(random());
        std::error_code failed;
        if (std::filesystem::create_directory(candidate, failed)) path = candidate;
      }
      if (path.empty()) throw std::runtime_error("cannot make a folder in " + ::testing::TempDir());
      std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    }
    ~folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } made;
  return made.path;
}
