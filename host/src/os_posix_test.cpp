/*
 * Runs the host's file operations against real files in a temporary folder and checks what is left
 * on disk afterwards. The write tests compare the returned value, std::nullopt on success or the
 * system's error text, then list the folder to catch strays. The exchange test reads both folders
 * back and expects std::system_error when one is absent.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "os.h"
#include "test_support.h"

namespace tendalia::host {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Directory iteration has no set order, so the names are sorted to compare equal with a literal
// list.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The span only borrows the text; a temporary as in bytes_of("x") lasts until the full expression
// ends, which covers the call.
std::span<const unsigned char> bytes_of(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(WriteFileReplacing, ReplacesWholeFilesAndLeavesNoTemporaries) {
  TempDir dir;
  const auto target = dir / "informe.xls";
  write_file(target, std::string(5000, 'o'));
  ::chmod(target.c_str(), 0640);

  // The explicit length keeps the embedded NUL: 5 + 1 + 6 = 12 bytes, where a plain literal would
  // stop at 5.
  const std::string content("short\0report", 12);
  EXPECT_EQ(os::write_file_replacing(target, bytes_of(content)), std::nullopt);
  EXPECT_EQ(read_file(target), content);
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all, std::filesystem::perms(0640));

  EXPECT_EQ(os::write_file_replacing(dir / "vacío.csv", {}), std::nullopt);
  EXPECT_EQ(read_file(dir / "vacío.csv"), "");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"informe.xls", "vacío.csv"}));
}

TEST(WriteFileReplacing, FailuresAnswerTheSystemsDescriptionAndLeaveNothing) {
  TempDir dir;
  write_file(dir / "a-file", "x");
  EXPECT_EQ(os::write_file_replacing(dir / "missing" / "r.pdf", bytes_of("x")), "No such file or directory");
  EXPECT_EQ(os::write_file_replacing(dir / "a-file" / "r.pdf", bytes_of("x")), "Not a directory");
  std::filesystem::create_directory(dir / "a-folder");
  EXPECT_EQ(os::write_file_replacing(dir / "a-folder", bytes_of("x")), "Is a directory");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a-file", "a-folder"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "a-folder"));
}

TEST(ExchangeDirectories, SwapsTwoFolders) {
  TempDir dir;
  write_file(dir / "one" / "name", "one");
  write_file(dir / "two" / "name", "two");
  os::exchange_directories(dir / "one", dir / "two");
  EXPECT_EQ(read_file(dir / "one" / "name"), "two");
  EXPECT_EQ(read_file(dir / "two" / "name"), "one");
  EXPECT_THROW(os::exchange_directories(dir / "one", dir / "three"), std::system_error);
}

}  // namespace
}  // namespace tendalia::host
