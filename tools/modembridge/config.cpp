/*
 * Turns TOML text into a checked Config, or into nothing plus an error text. LoadConfig and
 * ParseConfig both go through FromTable, which reads the general settings, then the [[line]]
 * tables through ReadLine, and last the phone book, because a target can be told from a TCP
 * address only once the line names are known. Keys left out keep the defaults of the Config
 * structs. Phone numbers pass through NormaliseNumber both when stored and when looked up, so
 * different spellings of one number compare equal.
 */
#include "tools/modembridge/config.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <set>
#include <toml++/toml.h>

namespace modembridge {

std::string NormaliseNumber(std::string_view number) {
  std::string out;
  for (const char c : number) {
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Upper-casing first lets the single W in the list drop "w" as well. strchr also matches the
    // terminating zero, so a NUL byte is dropped too. "(555) 12-34w" becomes "5551234".
    if (std::strchr(" \t-()/.,W@!;", u) != nullptr) continue;
    out += u;
  }
  return out;
}

std::optional<TcpAddress> ParseTcpAddress(std::string_view text) {
  std::string host = "127.0.0.1";
  std::string port(text);
  // The split is at the last colon because an IPv6 host has colons of its own: "[::1]:2323" gives
  // "[::1]" and "2323", and the brackets then go, since getaddrinfo takes the bare address.
  if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    host = std::string(text.substr(0, colon));
    port = std::string(text.substr(colon + 1));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  }
  if (host.empty() || port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  addrinfo hints{};
  // Numeric only: a host name fails here instead of starting a name lookup that could block.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) return std::nullopt;
  TcpAddress a;
  a.text = std::string(text);
  // The address is copied out because freeaddrinfo releases the list it lives in.
  std::memcpy(&a.addr, found->ai_addr, found->ai_addrlen);
  a.length = found->ai_addrlen;
  ::freeaddrinfo(found);
  return a;
}

// The result points into phoneBook, so it holds only as long as that vector is not changed. Null
// means the number is not listed.
const PhoneEntry* Config::Find(std::string_view dialled) const {
  const std::string n = NormaliseNumber(dialled);
  for (const PhoneEntry& e : phoneBook)
    if (e.number == n) return &e;
  return nullptr;
}

int Config::LineIndex(std::string_view name) const {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].name == name) return static_cast<int>(i);
  return -1;
}

namespace {

// A duration in seconds, whole or with a fraction.
bool ReadSeconds(const toml::table& t, const char* key, Millis& out, std::string& error) {
  // A missing key counts as success and leaves the caller's default in out.
  const toml::node* n = t.get(key);
  if (n == nullptr) return true;
  // Stays negative when the value is neither an integer nor a float, so the range check below
  // rejects wrong types as well.
  double seconds = -1;
  if (const auto i = n->value_exact<std::int64_t>()) seconds = static_cast<double>(*i);
  else if (const auto d = n->value_exact<double>()) seconds = *d;
  // Written as a negated comparison so that NaN, which TOML allows, is refused too. The upper
  // limit is one day.
  if (!(seconds >= 0) || seconds > 86400) {
    error = std::string(key) + ": give a number of seconds";
    return false;
  }
  // Rounded to whole milliseconds: 0.25 becomes 250.
  out = static_cast<Millis>(std::llround(seconds * 1000.0));
  return true;
}

// Fills line from one [[line]] table. On failure it may be left half filled, and FromTable then
// drops the whole configuration.
bool ReadLine(const toml::table& t, LineConfig& line, std::string& error) {
  const auto name = t["name"].value<std::string>();
  if (!name || name->empty()) {
    error = "[[line]]: every line needs a name";
    return false;
  }
  line.name = *name;
  const std::string where = "line " + line.name + ": ";
  if (const toml::node* link = t.get("link")) {
    const auto s = link->value<std::string>();
    if (!s || s->empty()) {
      error = where + "link must be a path";
      return false;
    }
    line.link = *s;
  }
  if (const toml::node* listen = t.get("listen")) {
    std::optional<std::string> text = listen->value_exact<std::string>();
    if (const auto port = listen->value_exact<std::int64_t>()) text = std::to_string(*port);
    if (text) line.listen = ParseTcpAddress(*text);
    if (!line.listen) {
      error = where + "listen must be a port or a numeric \"host:port\"";
      return false;
    }
  }
  if (const toml::node* connect = t.get("connect")) {
    const auto s = connect->value_exact<std::string>();
    // A line break inside the text would split the result into two lines for the program reading
    // it.
    if (!s || s->empty() || s->find_first_of("\r\n") != std::string::npos) {
      error = where + "connect must be the text of a result line";
      return false;
    }
    line.connect = *s;
  }
  if (const toml::node* rings = t.get("auto_answer")) {
    const auto n = rings->value_exact<std::int64_t>();
    if (!n || *n < 0 || *n > 255) {
      error = where + "auto_answer must be a number of rings (0 to 255)";
      return false;
    }
    line.autoAnswer = static_cast<int>(*n);
  }
  return true;
}

std::optional<Config> FromTable(const toml::table& doc, std::string& error) {
  Config c;
  if (const auto log = doc["log"].value<std::string>()) c.log = *log;
  if (const toml::node* speed = doc.get("speed")) {
    const auto n = speed->value_exact<std::int64_t>();
    if (!n || *n <= 0 || *n > 100000000) {
      error = "speed must be a positive number";
      return std::nullopt;
    }
    c.connectSpeed = static_cast<int>(*n);
  }
  // The chain stops at the first bad key, so error keeps the text for that key.
  if (!ReadSeconds(doc, "no_answer", c.noAnswer, error) || !ReadSeconds(doc, "ring_interval", c.ringInterval, error) ||
      !ReadSeconds(doc, "guard_time", c.guardTime, error) ||
      !ReadSeconds(doc, "carrier_drop_delay", c.carrierDropDelay, error))
    return std::nullopt;
  // Zero passes ReadSeconds, so the interval is raised to 10 ms here to keep a next RING from
  // being due at once.
  if (c.ringInterval < 10) c.ringInterval = 10;

  const toml::array* lines = doc["line"].as_array();
  if (lines == nullptr || lines->empty()) {
    error = "[[line]]: configure at least one line";
    return std::nullopt;
  }
  std::set<std::string> names;
  for (const auto& node : *lines) {
    const toml::table* t = node.as_table();
    if (t == nullptr) {
      error = "[[line]] entries must be tables";
      return std::nullopt;
    }
    LineConfig line;
    if (!ReadLine(*t, line, error)) return std::nullopt;
    // Names must be unique because LineIndex returns the first match, and a second line of that
    // name could not be reached from the phone book.
    if (!names.insert(line.name).second) {
      error = "line " + line.name + ": the name is used twice";
      return std::nullopt;
    }
    c.lines.push_back(std::move(line));
  }

  if (const toml::node* book = doc.get("phonebook")) {
    const toml::table* t = book->as_table();
    if (t == nullptr) {
      error = "[phonebook] must be a table of number = line or \"host:port\"";
      return std::nullopt;
    }
    for (const auto& [key, value] : *t) {
      PhoneEntry e;
      e.number = NormaliseNumber(key.str());
      const auto target = value.value<std::string>();
      if (e.number.empty() || !target) {
        error = "phonebook " + std::string(key.str()) + ": give a line name or \"host:port\"";
        return std::nullopt;
      }
      // A line name wins over an address: a target that matches a configured line is never parsed
      // as TCP.
      if (c.LineIndex(*target) >= 0) {
        e.lineName = *target;
      } else {
        e.tcp = ParseTcpAddress(*target);
        // The colon is required here although ParseTcpAddress accepts a bare port. Otherwise a
        // mistyped line name made of digits, such as "12", would quietly become port 12 on
        // 127.0.0.1.
        if (!e.tcp || target->find(':') == std::string::npos) {
          error = "phonebook " + std::string(key.str()) + ": " + *target + " is neither a line nor a numeric \"host:port\"";
          return std::nullopt;
        }
      }
      // Compared after normalising, so "555-1234" and "5551234" count as the same number even
      // though they are different TOML keys.
      for (const PhoneEntry& other : c.phoneBook)
        if (other.number == e.number) {
          error = "phonebook " + std::string(key.str()) + ": the number is given twice";
          return std::nullopt;
        }
      c.phoneBook.push_back(std::move(e));
    }
  }
  return c;
}

}  // namespace

std::optional<Config> ParseConfig(std::string_view text, std::string& error) {
  try {
    return FromTable(toml::parse(text), error);
  } catch (const toml::parse_error& e) {
    // Syntax errors leave toml++ as exceptions and are turned into the same error text and empty
    // result as a bad value.
    error = std::string(e.description()) + " (line " + std::to_string(e.source().begin.line) + ")";
    return std::nullopt;
  }
}

std::optional<Config> LoadConfig(const std::filesystem::path& file, std::string& error) {
  try {
    auto c = FromTable(toml::parse_file(file.string()), error);
    // FromTable knows only the keys, so the file name is put in front here.
    if (!c) error = file.string() + ": " + error;
    return c;
  } catch (const toml::parse_error& e) {
    error = file.string() + ": " + std::string(e.description()) + " (line " +
            std::to_string(e.source().begin.line) + ")";
    return std::nullopt;
  }
}

}  // namespace modembridge
