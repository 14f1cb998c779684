// Installing an update on a machine where the program runs from an install tree: the signed
// package (a gzip-compressed ustar archive of the whole tree) is unpacked beside the running tree
// and swapped in at once; the old tree is kept until the new version has started.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace tendalia::host {

class InstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Present at the root of every install tree, holding the application identifier. A copy run from
// anywhere else (a build folder) refuses to install, so an update never swaps a folder it does not own.
inline constexpr std::string_view kTreeMarker = ".tendalia-tree";

// Who can replace the program where it runs. Only a per-user tree (one of ours, in folders this
// user may change) updates itself; a tree installed for all users belongs to the system's package
// manager, and a copy without our marker (a build folder) to whoever made it.
enum class InstallKind { kPerUser, kForAllUsers, kNotInstalled };

// `can_write` tells whether the user may change a folder (os::can_write outside tests). Under /usr
// counts as installed for all users even when the user could write there (as root).
InstallKind install_kind(const std::filesystem::path& tree_root, std::string_view app_id,
                         const std::function<bool(const std::filesystem::path&)>& can_write);

// Unpacks regular files and folders only; absolute names, "..", links and devices are refused.
void extract_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& destination);

// `package` must already be verified. Throws InstallError; on failure the running tree is untouched.
void install_update(const std::filesystem::path& package, const std::filesystem::path& tree_root,
                    std::string_view app_id, std::string_view executable_name);

// Where the replaced tree waits until the new version starts.
std::filesystem::path previous_tree_path(const std::filesystem::path& tree_root);

// Called once the new version is up; removes the replaced tree, if any.
void remove_previous_tree(const std::filesystem::path& tree_root);

}  // namespace tendalia::host
