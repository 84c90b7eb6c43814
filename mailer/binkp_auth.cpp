// HMAC-MD5 from nettle: a small C library that Debian ships as nettle-dev,
// with a plain function per hash and no global state to set up.
#include "mailer/binkp_auth.h"

#include <nettle/hmac.h>
#include <sys/random.h>

#include <array>
#include <cstdint>
#include <random>

namespace mailer::binkp {
namespace {

// The high half of each byte comes first, so the byte 0x3F becomes "3f". The digits are lower
// case, which PasswordMatches relies on when it folds the partner's digest.
std::string Hex(const std::uint8_t* bytes, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True for an empty text as well, so OfferedChallenge tests for emptiness itself.
bool IsHex(std::string_view text) {
  for (const char c : text)
    if (HexValue(c) < 0) return false;
  return true;
}

// Collects the differences of all byte pairs before it decides, so the time taken does not tell
// where the first difference lies. Leaving the loop early would give that away.
bool SameInConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;  // the length is no secret
  unsigned diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string MakeChallenge() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    // A failed call ends the loop; the fallback below then fills all 16 bytes anew, including
    // those already received.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < bytes.size()) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
  }
  return Hex(bytes.data(), bytes.size());
}

// Goes through the options word by word. A CRAM word that fails the checks is passed over and the
// search goes on with the next word.
std::optional<std::string> OfferedChallenge(std::string_view options) {
  std::size_t at = 0;
  while (at < options.size()) {
    while (at < options.size() && options[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < options.size() && options[at] != ' ') ++at;
    const std::string_view word = options.substr(start, at - start);
    if (word.starts_with(kCramPrefix)) {
      const std::string_view hex = word.substr(kCramPrefix.size());
      // The limit of 128 digits is 64 bytes, and an even count means that each byte has both its
      // digits, as CramResponse needs when it takes them in pairs.
      if (!hex.empty() && hex.size() % 2 == 0 && hex.size() <= 128 && IsHex(hex)) return std::string(hex);
    }
  }
  return std::nullopt;
}

// Expects checked hexadecimal digits: HexValue's -1 is not tested here. The digest is keyed over
// the decoded bytes, not over the text, so "0aff" goes in as the two bytes 10 and 255.
std::string CramResponse(std::string_view password, std::string_view challengeHex) {
  std::string challenge;
  for (std::size_t i = 0; i + 1 < challengeHex.size(); i += 2)
    challenge += static_cast<char>(HexValue(challengeHex[i]) * 16 + HexValue(challengeHex[i + 1]));
  hmac_md5_ctx ctx;
  hmac_md5_set_key(&ctx, password.size(), reinterpret_cast<const std::uint8_t*>(password.data()));
  hmac_md5_update(&ctx, challenge.size(), reinterpret_cast<const std::uint8_t*>(challenge.data()));
  std::array<std::uint8_t, MD5_DIGEST_SIZE> digest{};
  hmac_md5_digest(&ctx, digest.size(), digest.data());
  return std::string(kCramPrefix) + Hex(digest.data(), digest.size());
}

bool PasswordMatches(std::string_view given, std::string_view password, const std::string& challengeHex) {
  if (!challengeHex.empty() && given.starts_with(kCramPrefix)) {
    // the digest's hexadecimal digits in either case
    std::string digest(given);
    for (char& c : digest)
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    // The loop above also lowered the C, A and D of the prefix, so it is put back in its proper
    // spelling before the comparison with CramResponse's text.
    digest.replace(0, kCramPrefix.size(), kCramPrefix);
    // The dialling list holds passwords in upper case; a partner may know
    // the password in lower case.
    return SameInConstantTime(digest, CramResponse(password, challengeHex)) ||
           SameInConstantTime(digest, CramResponse(Lower(password), challengeHex));
  }
  // Reached when no challenge was offered, or when the partner answered without the CRAM prefix.
  return SameInConstantTime(Lower(given), Lower(password));
}

}  // namespace mailer::binkp
