// Operating-system services the host needs beyond the window: one implementation file per system
// (os_posix.cpp here).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "update_feed.h"

namespace tendalia::host::os {

// The running executable, with links resolved.
std::filesystem::path executable_path();

// Writes the whole file through a temporary file beside it that replaces the target only once it
// is complete, so a failed write never leaves half a file. Null on success, else the system's
// description of the error.
std::optional<std::string> write_file_replacing(const std::filesystem::path& path,
                                                std::span<const unsigned char> bytes);

// Swaps two folders of the same file system, atomically where the system allows it. Throws
// std::system_error.
void exchange_directories(const std::filesystem::path& first, const std::filesystem::path& second);

// Whether this user may create, rename and remove entries in the folder `path`.
bool can_write(const std::filesystem::path& path);

// Replaces this process with a fresh start of `executable` with the same arguments. Returns the
// error text only when that is impossible.
std::string relaunch(const std::filesystem::path& executable, char** argv);

// The feed's target key parts for this build.
UpdateTarget update_target();

}  // namespace tendalia::host::os
