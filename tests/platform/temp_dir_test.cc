// The temporary folders every suite writes into: fresh, in both path forms, and gone afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace ww::test {
namespace {

TEST(TempDir, FreshFolderInBothFormsRemovedWithItsContent) {
  // Declared outside the block so the path outlives both folders and can be checked once their
  // destructors have run.
  std::string native;
  {
    TempDir first;
    TempDir second;
    const std::string plugin = first.PluginPath();
    ASSERT_FALSE(plugin.empty());
    EXPECT_EQ(plugin.back(), '\\');
    EXPECT_EQ(plugin.find('/'), std::string::npos);
    EXPECT_NE(plugin, second.PluginPath());
    EXPECT_TRUE(first.List().empty());

    native = first.NativePath("");
    EXPECT_EQ(ToPluginPath(native), plugin);
    std::filesystem::create_directory(first.NativePath("sub"));
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is listed or read.
    std::ofstream(first.NativePath("b.wav"), std::ios::binary) << "bb";
    // The explicit length 3 keeps the embedded zero; built from the literal alone, the string
    // would end after the first 'a'.
    std::ofstream(first.NativePath("a.wav"), std::ios::binary) << std::string("a\0a", 3);
    // Vector equality depends on order: created as sub, b.wav, a.wav, the entries must come back
    // sorted by name, the subfolder included.
    EXPECT_EQ(first.List(), (std::vector<std::string>{"a.wav", "b.wav", "sub"}));
    EXPECT_EQ(first.Read("a.wav"), (std::vector<uint8_t>{'a', 0, 'a'}));
    EXPECT_TRUE(first.Exists("b.wav"));
    EXPECT_FALSE(first.Exists("c.wav"));
    EXPECT_TRUE(first.Read("c.wav").empty());
  }
  EXPECT_FALSE(std::filesystem::exists(native));
}

}  // namespace
}  // namespace ww::test
