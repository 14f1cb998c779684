/*
 * Replaces a program's folder with the contents of a gzip-compressed tar package. install_update
 * unpacks into a fresh sibling folder through extract_tar_gz, checks the result and only then
 * exchanges it with the live tree, so an error before the exchange leaves that tree as it was. The
 * helpers turn raw header bytes into checked values and report bad data by throwing InstallError.
 * The marker file must hold the same identifier in the running tree and in the unpacked one.
 */
#include "install.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "os.h"

namespace tendalia::host {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kBlock = 512;

struct GzCloser {
  void operator()(gzFile file) const { gzclose(file); }
};
using GzFile = std::unique_ptr<std::remove_pointer_t<gzFile>, GzCloser>;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Gives false when no byte is left, and throws when gzread fails (-1) or stops partway through a
// block. `block` must have room for kBlock bytes.
bool read_block(gzFile archive, unsigned char* block) {
  const int read = gzread(archive, block, kBlock);
  if (read == 0) return false;
  if (read != static_cast<int>(kBlock)) throw InstallError("the update package is truncated or damaged");
  return true;
}

// Skips leading spaces and reads digits up to a NUL, a space or the field's end; a blank field
// gives 0. "0000644" becomes 6 * 64 + 4 * 8 + 4 = 420. The longest field read here has 12 digits,
// 36 bits, so the value cannot overflow.
std::uint64_t octal_field(const unsigned char* field, std::size_t length) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  while (i < length && field[i] == ' ') ++i;
  for (; i < length && field[i] != '\0' && field[i] != ' '; ++i) {
    if (field[i] < '0' || field[i] > '7') throw InstallError("the update package has a damaged header");
    value = value * 8 + (field[i] - '0');
  }
  return value;
}

std::string text_field(const unsigned char* field, std::size_t length) {
  const auto* end = static_cast<const unsigned char*>(std::memchr(field, '\0', length));
  return {reinterpret_cast<const char*>(field), end ? static_cast<std::size_t>(end - field) : length};
}

bool checksum_matches(const unsigned char* header) {
  std::uint64_t sum = 0;
  // The checksum is defined with its own eight bytes (148 to 155) taken as spaces, so they count
  // as spaces here too.
  for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : header[i];
  return sum == octal_field(header + 148, 8);
}

// The archive's name as a path below the destination, or an error for anything that could land
// elsewhere.
fs::path safe_relative_path(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) {
    throw InstallError("the update package holds a file outside its folder: " + name);
  }
  fs::path relative;
  std::size_t start = 0;
  // Empty and "." parts drop out: "./share/" becomes "share", and "./" an empty path that the
  // caller must handle. A ".." is refused even where it would stay inside the folder.
  while (start <= name.size()) {
    const auto end = std::min(name.find('/', start), name.size());
    const std::string part = name.substr(start, end - start);
    if (part == "..") throw InstallError("the update package holds a file outside its folder: " + name);
    if (!part.empty() && part != ".") relative /= part;
    start = end + 1;
  }
  return relative;
}

std::string random_suffix() {
  std::random_device device;
  constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix += kAlphabet[device() % kAlphabet.size()];
  return suffix;
}

std::string read_marker(const fs::path& tree) {
  std::ifstream in(tree / kTreeMarker);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

void extract_tar_gz(const fs::path& archive_path, const fs::path& destination) {
  const GzFile archive(gzopen(archive_path.c_str(), "rb"));
  if (!archive) throw InstallError("cannot open the update package");
  std::array<unsigned char, kBlock> header{};
  std::vector<unsigned char> buffer(kBlock);
  bool ended = false;
  while (read_block(archive.get(), header.data())) {
    // A block of zeros marks the archive's end. If the data runs out without one, `ended` stays
    // false, which is how a package cut between two entries is noticed.
    if (std::all_of(header.begin(), header.end(), [](unsigned char b) { return b == 0; })) {
      ended = true;
      break;
    }
    if (!checksum_matches(header.data())) throw InstallError("the update package has a damaged header");
    if (std::memcmp(header.data() + 257, "ustar", 5) != 0)
      throw InstallError("the update package is not a ustar archive");
    const std::string prefix = text_field(header.data() + 345, 155);
    const std::string name = (prefix.empty() ? "" : prefix + "/") + text_field(header.data(), 100);
    const std::uint64_t size = octal_field(header.data() + 124, 12);
    // The mask drops set-user-id bits and write access for group and others: 0777 becomes 0755.
    const auto mode = static_cast<fs::perms>(octal_field(header.data() + 100, 8) & 0755);
    const char type = static_cast<char>(header[156]);
    const fs::path relative = safe_relative_path(name);

    if (type == '5') {
      if (!relative.empty()) fs::create_directories(destination / relative);
      continue;
    }
    if (type != '0' && type != '\0')
      throw InstallError("the update package holds an entry that is not a file: " + name);
    if (relative.empty()) throw InstallError("the update package holds a file without a name");

    const fs::path target = destination / relative;
    fs::create_directories(target.parent_path());
    // The `x` makes fopen fail on an existing file, so a second entry of the same name cannot
    // overwrite the first.
    const std::unique_ptr<std::FILE, FileCloser> out(std::fopen(target.c_str(), "wbx"));
    if (!out) throw InstallError("cannot write " + relative.generic_string() + " (or it appears twice in the package)");
    // Whole blocks are read but the padding is not written: a file of 700 bytes takes two blocks,
    // of which 512 and then 188 bytes are kept.
    for (std::uint64_t left = size; left > 0;) {
      if (!read_block(archive.get(), buffer.data())) throw InstallError("the update package is truncated");
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock));
      if (std::fwrite(buffer.data(), 1, take, out.get()) != take) {
        throw InstallError("cannot write " + relative.generic_string());
      }
      left -= take;
    }
    // A write error may show only when buffered bytes are flushed, and FileCloser discards the
    // result of fclose, so it is caught here.
    if (std::fflush(out.get()) != 0) throw InstallError("cannot write " + relative.generic_string());
    fs::permissions(target, mode | fs::perms::owner_read | fs::perms::owner_write);
  }
  if (!ended) throw InstallError("the update package is truncated");
}

InstallKind install_kind(const fs::path& tree_root, std::string_view app_id,
                         const std::function<bool(const fs::path&)>& can_write) {
  fs::path root = tree_root.lexically_normal();
  // A trailing slash leaves an empty last part; without this step parent_path() below would give
  // the tree itself, not the folder around it.
  if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
  auto part = root.begin();
  // The first part of an absolute path is "/", so the second is compared: "/usr/lib/x" matches,
  // "/home/usr" does not.
  const bool under_usr = root.is_absolute() && part != root.end() && ++part != root.end() && *part == "usr";
  // Swapping the tree renames it inside its parent folder: both must be the user's to change.
  if (under_usr || !can_write(root) || !can_write(root.parent_path())) {
    return InstallKind::kForAllUsers;
  }
  return read_marker(tree_root) == app_id ? InstallKind::kPerUser : InstallKind::kNotInstalled;
}

// A hidden sibling, such as ".tendalia.previous" beside "tendalia". `tree_root` must come without
// a trailing slash, as its last part supplies the name.
fs::path previous_tree_path(const fs::path& tree_root) {
  return tree_root.parent_path() / ("." + tree_root.filename().string() + ".previous");
}

void install_update(const fs::path& package, const fs::path& tree_root, std::string_view app_id,
                    std::string_view executable_name) {
  if (read_marker(tree_root) != app_id) {
    throw InstallError("this copy of the program was not installed from a package, so it cannot update itself");
  }
  const fs::path staging = tree_root.parent_path() / ("." + tree_root.filename().string() + ".new-" + random_suffix());
  std::error_code ignored;
  bool swapped = false;
  try {
    fs::create_directory(staging);
    extract_tar_gz(package, staging);
    if (read_marker(staging) != app_id) throw InstallError("the update package is not a package of this program");
    const fs::path executable = staging / executable_name;
    if (!fs::is_regular_file(executable) ||
        (fs::status(executable).permissions() & fs::perms::owner_exec) == fs::perms::none) {
      throw InstallError("the update package has no program to start");
    }
    const fs::path previous = previous_tree_path(tree_root);
    // A leftover from an earlier update would block the rename below. Removing it before the
    // exchange means that a failure here still leaves the live tree in place.
    fs::remove_all(previous);
    os::exchange_directories(staging, tree_root);
    // From here on `staging` names the old tree, so the handlers below must no longer delete it.
    swapped = true;
    // `staging` now holds the tree that is still running; if it cannot be renamed it stays where
    // it is, which is as good a place to keep it.
    fs::rename(staging, previous, ignored);
  } catch (const InstallError&) {
    if (!swapped) fs::remove_all(staging, ignored);
    throw;
  } catch (const std::exception& error) {
    if (!swapped) fs::remove_all(staging, ignored);
    throw InstallError(std::string("the update could not be installed: ") + error.what());
  }
}

void remove_previous_tree(const fs::path& tree_root) {
  std::error_code ignored;
  fs::remove_all(previous_tree_path(tree_root), ignored);
}

}  // namespace tendalia::host
