/*
 * Runs the updater on real folders and archives in a temporary directory. write_archive builds
 * packages byte by byte, Installed lays out a small running tree, and the package tests call
 * install_update and then look at the disk: either the new tree is in place and the old one waits
 * beside it, or InstallError was thrown and the running program is as before. The last test gives
 * install_kind paths and write probes and needs no package.
 */
#include "install.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "os.h"
#include "test_support.h"

namespace tendalia::host {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kAppId = "cl.tendalia.Tendalia";

// One archive member. The defaults describe an ordinary file and '5' marks a folder; the type byte
// goes into the header unchecked, so a test can use a refused one.
struct Entry {
  std::string name;
  std::string content;
  char type = '0';
  unsigned mode = 0644;
};

// Writes a gzip-compressed ustar archive entry by entry, so tests can hold entries no honest tool
// would write.
void write_archive(const fs::path& path, const std::vector<Entry>& entries, bool truncate = false) {
  std::string tar;
  for (const auto& entry : entries) {
    std::string header(512, '\0');
    std::memcpy(header.data(), entry.name.data(), std::min<std::size_t>(entry.name.size(), 100));
    // Numbers are octal text with a closing NUL: 0755 becomes "0000755", seven digits in eight
    // bytes.
    std::snprintf(header.data() + 100, 8, "%07o", entry.mode);
    std::snprintf(header.data() + 108, 8, "%07o", 0);
    std::snprintf(header.data() + 116, 8, "%07o", 0);
    std::snprintf(header.data() + 124, 12, "%011o", static_cast<unsigned>(entry.content.size()));
    std::snprintf(header.data() + 136, 12, "%011o", 0);
    header[156] = entry.type;
    // The literal is split because "\000" would be read as a single escape, losing the two version
    // digits.
    std::memcpy(header.data() + 257,
                "ustar\0"
                "00",
                8);
    // The reader counts this field as spaces, so it is filled with them before summing. The sum
    // must come after the other fields are set, or it would not cover them.
    std::memset(header.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : header) sum += static_cast<unsigned char>(c);
    std::snprintf(header.data() + 148, 8, "%06o", sum);
    // Content is padded to a full block: 21 bytes get 491 zeros, while 0 or 512 bytes get none
    // because of the outer `% 512`.
    tar += header + entry.content + std::string((512 - entry.content.size() % 512) % 512, '\0');
  }
  tar += std::string(1024, '\0');
  // Cuts the tar before it is compressed, so the gzip stream stays whole and the damage shows only
  // in the tar blocks.
  if (truncate) tar.resize(tar.size() / 2);
  gzFile out = gzopen(path.c_str(), "wb");
  gzwrite(out, tar.data(), static_cast<unsigned>(tar.size()));
  gzclose(out);
}

// A package that install_update accepts: an executable program and the matching marker, plus a
// nested file. Its folder `share/applications` has no entry of its own, so the extractor must
// create it.
std::vector<Entry> good_tree(const std::string& version) {
  return {{"tendalia", "#!/bin/sh\necho " + version + "\n", '0', 0755},
          {".tendalia-tree", std::string(kAppId) + "\n"},
          {"share/", "", '5', 0755},
          {"share/applications/cl.tendalia.Tendalia.desktop", "[Desktop Entry]\n"}};
}

// An install tree of the running version, as the package installed it.
struct Installed {
  // Must stay declared before `root`, whose initializer uses it.
  TempDir dir;
  fs::path root = dir / "tendalia";
  Installed() {
    write_file(root / "tendalia", "running 0.2.5");
    write_file(root / ".tendalia-tree", std::string(kAppId) + "\n");
  }
  // Expects the tree to be the only entry in its parent folder, so a test must delete its package
  // first. A file that escaped one level up from staging would be listed here too.
  void expect_untouched() const {
    EXPECT_EQ(read_file(root / "tendalia"), "running 0.2.5");
    std::vector<std::string> siblings;
    for (const auto& entry : fs::directory_iterator(dir.path())) siblings.push_back(entry.path().filename().string());
    EXPECT_EQ(siblings, std::vector<std::string>{"tendalia"}) << "left over staging or previous tree";
  }
};

TEST(Install, SwapsInTheNewTreeAndKeepsTheOldOneUntilRemoved) {
  Installed installed;
  const auto package = installed.dir / "package.tar.gz";
  write_archive(package, good_tree("0.2.6"));
  install_update(package, installed.root, kAppId, "tendalia");

  EXPECT_EQ(read_file(installed.root / "tendalia"), "#!/bin/sh\necho 0.2.6\n");
  EXPECT_NE(fs::status(installed.root / "tendalia").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_TRUE(fs::exists(installed.root / "share/applications/cl.tendalia.Tendalia.desktop"));
  const fs::path previous = previous_tree_path(installed.root);
  EXPECT_EQ(read_file(previous / "tendalia"), "running 0.2.5");

  remove_previous_tree(installed.root);
  EXPECT_FALSE(fs::exists(previous));
}

TEST(Install, ReadsArchivesMadeByTar) {
  Installed installed;
  TempDir source;
  write_file(source / "tendalia", "built by tar");
  write_file(source / ".tendalia-tree", std::string(kAppId));
  write_file(source / "share/icons/hicolor/16x16/apps/cl.tendalia.Tendalia.png", std::string("\x89PNG\0", 5));
  fs::permissions(source / "tendalia", fs::perms(0755));
  const auto package = installed.dir / "package.tar.gz";
  // Archiving "." makes tar write names such as "./tendalia" and an entry for "./" itself, which
  // the hand-built archives do not have.
  run("tar --format=ustar -czf " + package.string() + " -C " + source.path().string() + " .");
  install_update(package, installed.root, kAppId, "tendalia");
  EXPECT_EQ(read_file(installed.root / "tendalia"), "built by tar");
  EXPECT_EQ(read_file(installed.root / "share/icons/hicolor/16x16/apps/cl.tendalia.Tendalia.png"),
            std::string("\x89PNG\0", 5));
}

TEST(Install, RefusesBadPackagesAndLeavesTheRunningTreeAlone) {
  const std::vector<std::pair<std::string, std::vector<Entry>>> cases{
      {"parent folder", {{"../escaped", "x"}}},
      {"parent inside", {{"share/../../escaped", "x"}}},
      {"absolute", {{"/tmp/tendalia-escaped", "x"}}},
      {"backslash", {{"..\\escaped", "x"}}},
      {"symbolic link", {{"link", "", '2'}}},
      {"hard link", {{"link", "", '1'}}},
      {"device", {{"dev", "", '3'}}},
      {"gnu long name", {{"././@LongLink", "x", 'L'}}},
      {"same file twice", {{"tendalia", "a", '0', 0755}, {"tendalia", "b", '0', 0755}}},
  };
  for (auto [what, entries] : cases) {
    Installed installed;
    auto all = good_tree("0.2.6");
    // The bad entries follow a complete good tree, so the refusal comes when files are already
    // unpacked and the staging folder has to be cleared.
    all.insert(all.end(), entries.begin(), entries.end());
    write_archive(installed.dir / "p.tar.gz", all);
    EXPECT_THROW(install_update(installed.dir / "p.tar.gz", installed.root, kAppId, "tendalia"), InstallError) << what;
    fs::remove(installed.dir / "p.tar.gz");
    installed.expect_untouched();
    // An absolute target lies outside the folder that expect_untouched lists, so it needs its own
    // check.
    EXPECT_FALSE(fs::exists("/tmp/tendalia-escaped")) << what;
  }
}

TEST(Install, RefusesPackagesOfAnotherKindOrIncomplete) {
  // Here the entries are the whole package. These archives unpack without error and fail the
  // checks that follow: the first two on the marker, the others on the program file or its execute
  // bit.
  const std::vector<std::pair<std::string, std::vector<Entry>>> cases{
      {"no marker", {{"tendalia", "x", '0', 0755}}},
      {"other program", {{"tendalia", "x", '0', 0755}, {".tendalia-tree", "org.example.Other"}}},
      {"no executable", {{".tendalia-tree", std::string(kAppId)}}},
      {"not executable", {{"tendalia", "x", '0', 0644}, {".tendalia-tree", std::string(kAppId)}}},
  };
  for (const auto& [what, entries] : cases) {
    Installed installed;
    write_archive(installed.dir / "p.tar.gz", entries);
    EXPECT_THROW(install_update(installed.dir / "p.tar.gz", installed.root, kAppId, "tendalia"), InstallError) << what;
    fs::remove(installed.dir / "p.tar.gz");
    installed.expect_untouched();
  }

  Installed truncated;
  // The whole tar is 4608 bytes, so the cut at 2304 falls 256 bytes into the third header and
  // read_block gets a partial block.
  write_archive(truncated.dir / "p.tar.gz", good_tree("0.2.6"), /*truncate=*/true);
  EXPECT_THROW(install_update(truncated.dir / "p.tar.gz", truncated.root, kAppId, "tendalia"), InstallError);
  fs::remove(truncated.dir / "p.tar.gz");
  truncated.expect_untouched();
}

TEST(Install, ACopyOutsideAnInstallTreeNeverUpdatesItself) {
  Installed installed;
  fs::remove(installed.root / ".tendalia-tree");
  write_archive(installed.dir / "p.tar.gz", good_tree("0.2.6"));
  // The package is a good one, so the refusal comes from the marker missing in the running tree.
  EXPECT_THROW(install_update(installed.dir / "p.tar.gz", installed.root, kAppId, "tendalia"), InstallError);
  EXPECT_EQ(read_file(installed.root / "tendalia"), "running 0.2.5");
}

// Only a tree of ours that this user may change updates itself: a shared installation (folders the
// user cannot change, or anything under /usr) and a build folder are updated by other means. The
// probe stands in for the file permissions, which do not bind a test run as root.
TEST(Install, WhoCanReplaceTheProgram) {
  TempDir dir;
  const fs::path tree = dir / "tendalia";
  write_file(tree / ".tendalia-tree", std::string(kAppId) + "\n");
  const fs::path build = dir / "build";
  write_file(build / "tendalia", "x");
  const fs::path other = dir / "other";
  write_file(other / ".tendalia-tree", "org.example.Other\n");

  const auto all = [](const fs::path&) { return true; };
  const auto only = [](fs::path denied) { return [denied](const fs::path& p) { return p != denied; }; };
  struct Case {
    const char* what;
    fs::path root;
    std::function<bool(const fs::path&)> can_write;
    InstallKind expected;
  };
  // In the trailing-slash case the parent would be the tree itself, which the probe allows, unless
  // the slash is removed first. The /usr cases use the probe that permits everything, so only the
  // path can decide them.
  const std::vector<Case> cases{
      {"per-user tree", tree, all, InstallKind::kPerUser},
      {"read-only parent folder, tree named with a trailing slash", tree / "", only(dir.path()),
       InstallKind::kForAllUsers},
      {"per-user tree, real permissions", tree, os::can_write, InstallKind::kPerUser},
      {"read-only tree", tree, only(tree), InstallKind::kForAllUsers},
      {"read-only parent folder", tree, only(dir.path()), InstallKind::kForAllUsers},
      {"missing tree", dir / "gone", os::can_write, InstallKind::kForAllUsers},
      {"under /usr, even writable", "/usr/lib/tendalia", all, InstallKind::kForAllUsers},
      {"under /usr, not normalised", "/usr/./lib/../lib/tendalia", all, InstallKind::kForAllUsers},
      {"a folder merely named usr", dir / "usr", all, InstallKind::kNotInstalled},
      {"build folder", build, all, InstallKind::kNotInstalled},
      {"another program's tree", other, all, InstallKind::kNotInstalled},
  };
  for (const auto& [what, root, can_write, expected] : cases) {
    EXPECT_EQ(install_kind(root, kAppId, can_write), expected) << what;
  }
}

}  // namespace
}  // namespace tendalia::host
