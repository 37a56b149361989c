// Built on std::filesystem alone, so the same file serves both builds. Names are made unique the way
// mkdtemp makes them: pick a random name and let the creation of the folder, which fails on an existing
// one, decide.
#include "support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace ww::test {
namespace {

namespace fs = std::filesystem;

std::string RandomSuffix() {
  static std::atomic<uint64_t> sequence{0};
  // Some runtimes' random_device is deterministic; the clock, the sequence and an address tell runs apart.
  static const uint64_t seed = std::random_device{}() ^
                               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                               reinterpret_cast<uintptr_t>(&sequence);
  std::mt19937_64 generator(seed + 0x9E3779B97F4A7C15ull * ++sequence);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 10; ++i) suffix.push_back(kLetters[generator() % (sizeof(kLetters) - 1)]);
  return suffix;
}

}  // namespace

std::string ToPluginPath(const std::string& nativePath) {
  std::string path = nativePath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

TempDir::TempDir() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) throw std::runtime_error("no folder for temporary files: " + error.message());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("ww-test-" + RandomSuffix());
    if (!fs::create_directory(candidate, error)) {
      if (error && error != std::errc::file_exists) {
        throw std::runtime_error("cannot create " + candidate.string() + ": " + error.message());
      }
      continue;
    }
    // The system's own form of the path: '\' on Windows, '/' here.
    nativePath_ = fs::path(candidate).make_preferred().string();
    const char separator = static_cast<char>(fs::path::preferred_separator);
    if (nativePath_.back() != separator) nativePath_.push_back(separator);
    pluginPath_ = ToPluginPath(nativePath_);
    return;
  }
  throw std::runtime_error("no unused name for a temporary folder in " + base.string());
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(fs::path(nativePath_), ignored);
}

std::string TempDir::NativePath(const std::string& name) const { return nativePath_ + name; }

std::vector<uint8_t> ReadNative(const std::string& nativePath) {
  std::ifstream in(nativePath, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> TempDir::Read(const std::string& name) const { return ReadNative(NativePath(name)); }

bool TempDir::Exists(const std::string& name) const {
  std::error_code ignored;
  return fs::exists(fs::path(NativePath(name)), ignored);
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(fs::path(nativePath_), error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ww::test
