// Fuzz target: any bytes as one line of the transfer log (the file DSZLOG
// names, written by the transfer program and read by the wrap-up).
//
// Besides the sanitizers' checks: a line gives its fields or nothing (only
// an empty line gives nothing); the code is the line's first character; the
// path is no longer than the line; and a line written back from those fields
// reads back as the same fields whenever the path is one word without
// control characters.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mailer/transfer_log.h"

namespace {

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "transfer log reading broke a promise: %s\n", what.c_str());
  std::abort();
}

bool OneWord(std::string_view path) {
  if (path.empty()) return false;
  for (const char c : path)
    if (static_cast<unsigned char>(c) <= ' ' || c == 127) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(bytes), size);
  const auto parsed = mailer::ParseTransferLogLine(line);
  std::string_view trimmed = line;
  while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == '\n')) trimmed.remove_suffix(1);
  if (!parsed) {
    if (!trimmed.empty()) Broken("a line that is not empty gave nothing");
    return 0;
  }
  if (parsed->code != trimmed[0]) Broken("the code is not the first character");
  if (parsed->path.size() > trimmed.size()) Broken("a path longer than the line");
  if (OneWord(parsed->path) && parsed->code != '\r' && parsed->code != '\n' && parsed->code != ' ' &&
      parsed->bytes >= 0 && parsed->speed >= 0 && parsed->cps >= 0 && parsed->errors >= 0) {
    const auto again = mailer::ParseTransferLogLine(mailer::TransferLogLineText(*parsed));
    if (!again) Broken("a written line reads as nothing");
    if (again->code != parsed->code || again->bytes != parsed->bytes || again->speed != parsed->speed ||
        again->cps != parsed->cps || again->errors != parsed->errors || again->path != parsed->path)
      Broken("a written line reads back otherwise: " + mailer::TransferLogLineText(*parsed));
  }
  return 0;
}
