#pragma once
#include <string>
#include <string_view>

namespace tendalia::auth {

// Argon2id in libsodium's self-describing string form.
std::string HashPassword(std::string_view password);
bool VerifyPassword(const std::string& hash, std::string_view password);
// Spends the time of one verification, so an unknown address answers as slowly as a known one.
void SpendVerificationTime(std::string_view password);
// A random password for generated accounts: 16 characters from an unambiguous alphabet.
std::string GeneratePassword();

}  // namespace tendalia::auth
