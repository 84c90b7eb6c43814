// Micro benchmarks of the inbound path's inner loops, on mail made like the
// toss benchmark's: the packet reader walking a packet of a few megabytes,
// and the conversion of packed message texts to the board's stored form.
// Built with -DORIN_BENCH=ON; scripts/bench.sh runs them with ORIN_BENCH_MICRO=1.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/mail_text.h"
#include "fido/packet.h"
#include "fido/packet_reader.h"
#include "suite/bytes.h"
#include "suite/files.h"
#include "tosser/control_lines.h"
#include "tosser/message_text.h"

namespace {

namespace fs = std::filesystem;

// EchoMail texts as a hub sends them: kludges, body, tear and origin lines,
// SEEN-BY and PATH.
std::vector<std::string> Texts(int count) {
  // The texts come from one Writer in sequence, so a given index's text depends on how many were
  // drawn before it.
  benchmail::Writer w(1994);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    std::string t = "AREA:FIDO.BENCH\r\x01MSGID: 1:105/3 " + w.Serial() + "\r\x01PID: bench\r";
    t += w.Body(w.OneOf(benchmail::kAuthors), w.BodySize());
    t += "--- bench\r * Origin: Bench (1:105/3)\r";
    t += "SEEN-BY: 105/1 3 7 42 106/2 10 107/1 15 40 108/3 9 27 109/1 6 50 110/4 11 100\r";
    t += "SEEN-BY: 111/1 2 3 112/4 5 6\r\x01PATH: 105/3 1\r";
    texts.push_back(std::move(t));
  }
  return texts;
}

void BM_ConvertText(benchmark::State& state) {
  // The texts are made and measured ahead of the timed loop, so neither counts towards the result.
  const std::vector<std::string> texts = Texts(200);
  std::size_t bytes = 0;
  for (const std::string& t : texts) bytes += t.size();
  std::string out;
  for (auto _ : state) {
    for (const std::string& t : texts) {
      // `at` counts the bytes already handed over and is shared with the refill callback. A text
      // no longer than kTextPiece goes over whole, with the second argument true, and the callback
      // then has nothing to add.
      std::size_t at = std::min(tosser::kTextPiece, t.size());
      // Fresh for each text, so control lines gathered from one message cannot carry over into the
      // next.
      tosser::ControlLines controls;
      out.clear();
      tosser::ConvertText(
          t.substr(0, at), at >= t.size(),
          [&](std::string& rest) {
            // False tells the converter that the text is used up; otherwise the next piece is
            // appended and `at` moves on by its length, the last piece being the shorter
            // remainder.
            if (at >= t.size()) return false;
            const std::size_t n = std::min(tosser::kTextPiece, t.size() - at);
            rest.append(t, at, n);
            at += n;
            return true;
          },
          controls, [](std::string_view) {}, [&](std::string_view b) { out += b; });
      benchmark::DoNotOptimize(out.data());
    }
  }
  // `bytes` covers one pass over the texts, hence the product: 10 iterations over 200 texts count
  // as 2000 items.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_ConvertText);

void BM_PacketReader(benchmark::State& state) {
  const std::vector<std::string> texts = Texts(1000);
  fido::PacketHeader h;
  h.origNode = 1;
  h.origNet = 105;
  h.destNode = 42;
  h.destNet = 105;
  h.origZone = h.destZone = 1;
  std::string packet = suite::ToText(h.Encode());
  for (const std::string& t : texts) {
    fido::PackedMessageHeader m;
    m.origNet = 105;
    m.origNode = 1;
    m.destNet = 105;
    m.destNode = 42;
    m.dateTime = "17 Nov 24  12:00:00";
    // The NULs are added as characters, because a "\0" literal would append as an empty string and
    // leave the fields without their ends.
    packet += suite::ToText(m.Encode()) + "All" + '\0' + "Joe Sender" + '\0' + "Subject" + '\0' + t + '\0';
  }
  // Two zero bytes stand where the next message would begin and mark the end of the packet.
  packet += std::string(2, '\0');
  const fs::path path = fs::temp_directory_path() / ("orin-bench-" + std::to_string(::getpid()) + ".pkt");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the loop opens it.
  std::ofstream(path, std::ios::binary).write(packet.data(), static_cast<std::streamsize>(packet.size()));

  std::string piece;
  for (auto _ : state) {
    // Opened anew in each iteration so that every pass reads from the first byte; the cost of
    // opening is part of the measured time.
    auto opened = suite::RealDisk().Open(path, {.read = true, .write = true});
    if (!opened) {
      // SkipWithError does not leave the loop by itself, so the break is needed before `opened` is
      // dereferenced.
      state.SkipWithError("the packet could not be opened");
      break;
    }
    suite::OpenedFile file(std::move(*opened), suite::OpenMode::Binary, true, true, 0, "BENCH.PKT", path);
    fido::PacketReader reader(file);
    reader.Start();
    std::size_t messages = 0;
    while (reader.Next() == fido::PacketItem::Message) {
      ++messages;
      while (reader.ReadText(piece)) benchmark::DoNotOptimize(piece.data());
    }
    // A reader that stops early would look fast, since the totals below assume that the whole
    // packet was read.
    if (messages != texts.size()) state.SkipWithError("the packet did not read back whole");
  }
  // The break after a failed open also arrives here, so the packet is removed in that case too.
  fs::remove(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(packet.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_PacketReader);

}  // namespace
