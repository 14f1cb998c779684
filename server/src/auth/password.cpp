/*
 * Hashes and checks passwords with libsodium's Argon2id, and draws random ones. The hash string
 * carries its own salt and limits, so a check needs only that string and the password.
 */
#include "auth/password.h"

#include <sodium.h>

#include <stdexcept>

namespace tendalia::auth {

std::string HashPassword(std::string_view password) {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  return hash;
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void SpendVerificationTime(std::string_view password) {
  // Hashed with the same limits as an account's password, so checking against it costs similar
  // work.
  static const std::string kDummy = HashPassword("tendalia-timing-equaliser");
  (void)VerifyPassword(kDummy, password);
}

std::string GeneratePassword() {
  static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string out;
  // sizeof counts the terminating NUL, hence the minus one: indexes run from 0 to 55 over 56
  // characters. randombytes_uniform avoids the bias a plain modulo would give.
  for (int i = 0; i < 16; ++i) out.push_back(kAlphabet[randombytes_uniform(sizeof(kAlphabet) - 1)]);
  return out;
}

}  // namespace tendalia::auth
