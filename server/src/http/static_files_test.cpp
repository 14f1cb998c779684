/*
 * Runs ResolveUnder against a real temporary folder, because its link check needs files and a
 * symbolic link on disk, and looks up a few media types.
 */
#include "http/static_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace tendalia::http {
namespace {

TEST(StaticFiles, ResolvesInsideAndRefusesEverythingThatLeaves) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const auto root = std::filesystem::temp_directory_path() / ("tendalia-static-" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "assets");
  std::ofstream(root / "assets" / "app.js") << "x";
  std::filesystem::create_symlink("/etc", root / "escape");

  // The expected path is canonical too, since the temporary directory may itself lie behind a
  // link.
  EXPECT_EQ(ResolveUnder(root, "/assets/app.js"), std::filesystem::canonical(root / "assets" / "app.js"));
  EXPECT_EQ(ResolveUnder(root, "//assets//app.js"), std::filesystem::canonical(root / "assets" / "app.js"));
  // Traversal with either separator, dot segments, control characters, links out, relative paths.
  for (const std::string& bad :
       std::vector<std::string>{"/../etc/passwd", "/assets/../../etc/passwd", "/assets/..\\..\\x", "/./assets",
                                std::string("/a\0b", 4), "/a\nb", "/escape/passwd", "assets/app.js", ""}) {
    EXPECT_FALSE(ResolveUnder(root, bad)) << bad;
  }
  EXPECT_EQ(ContentTypeFor("x/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("x/font.woff2"), "font/woff2");
  EXPECT_EQ(ContentTypeFor("x/unknown.bin"), "application/octet-stream");
  // Removes the "escape" link itself; remove_all does not follow it into /etc.
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tendalia::http
