// Passwords in a binkp session. The answering side offers a challenge in an
// option ("OPT CRAM-MD5-" + the challenge in hexadecimal); a caller that
// takes it answers with "CRAM-MD5-" + HMAC-MD5 of the challenge's bytes keyed
// with the session password, in hexadecimal, and the password itself never
// goes over the line. Without an offer the password goes as it is ("-" for
// none).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mailer::binkp {

inline constexpr std::string_view kCramPrefix = "CRAM-MD5-";

// A fresh challenge of 16 random bytes, in lower-case hexadecimal.
std::string MakeChallenge();
// The challenge offered by an "OPT" option list, when it holds "CRAM-MD5-…"
// with an even number of hexadecimal digits (at most 64 bytes).
std::optional<std::string> OfferedChallenge(std::string_view options);
// "CRAM-MD5-" + the keyed digest of the challenge (hexadecimal).
std::string CramResponse(std::string_view password, std::string_view challengeHex);
// Whether the password frame proves the password: the digest when we offered
// a challenge (of the password as it is or in lower case), else the text
// itself, ignoring case as the EMSI sessions do. Compared in constant time.
bool PasswordMatches(std::string_view given, std::string_view password, const std::string& challengeHex);

}  // namespace mailer::binkp
