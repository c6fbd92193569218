// Feeds every seed file in the folders given on the command line to the fuzz
// target's entry function, once each. A seed that breaks it aborts the run, as
// it would under the fuzzer. Logs (*.txt) and README files are not seeds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

bool is_seed(const fs::path& file) {
  const std::string name = file.filename().string();
  return !name.starts_with("README") && !name.ends_with(".txt") && !name.starts_with(".");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER...\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> seeds;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    fs::directory_iterator folder(argv[i], error);
    if (error) {
      std::fprintf(stderr, "cannot read the seed folder %s: %s\n", argv[i], error.message().c_str());
      return 1;
    }
    for (const auto& entry : folder)
      if (entry.is_regular_file() && is_seed(entry.path())) seeds.push_back(entry.path());
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "no seed files found in the folders given\n");
    return 1;
  }
  std::sort(seeds.begin(), seeds.end());
  for (const auto& seed : seeds) {
    std::ifstream in(seed, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
      std::fprintf(stderr, "cannot read %s\n", seed.c_str());
      return 1;
    }
    std::fprintf(stderr, "%s (%zu bytes)\n", seed.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%zu seeds replayed\n", seeds.size());
  return 0;
}
