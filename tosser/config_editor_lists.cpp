// The configuration editor's list editors: the dialling list (with its flags
// editor), the routing rules and the AKAs of the selected network. They share
// one loop over an eleven-row window; Insert and Delete rewrite the list's
// table file from the whole table in memory, all networks' entries included.
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "fido/config.h"
#include "fido/tables.h"
#include "suite/board_paths.h"
#include "suite/bytes.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/config_editor.h"
#include "tosser/config_editor_text.h"
#include "tosser/list_window.h"

namespace tosser::editor {

namespace {

// The row the current entry is drawn on, where its fields are edited.
constexpr int kCurrentRow = ListWindow::RowOf(ListWindow::kCurrentSlot);
constexpr int kHelpRow = 22;
constexpr int kPromptRow = 23;

// What RunList needs to know of a list. Indexes are 1-based positions in the whole table, which
// holds all networks' entries, and 0 stands for no entry. Member picks out the entries of the
// selected network, so two entries next to each other on the screen may lie apart in the table.
// RunList calls Act and Delete with an index above 0 only.
class ListScreen {
 public:
  virtual ~ListScreen() = default;
  virtual int Count() const = 0;
  virtual bool Member(int index) const = 0;
  // An entry that may not stay current (the AKA editor's primary address).
  virtual bool Dropped(int /*index*/) const { return false; }
  virtual std::string Heading() const = 0;
  virtual std::string Help() const = 0;
  virtual int Column() const = 0;
  virtual std::string Row(int index) const = 0;
  // A one-character key (letters upper-cased) on the current entry.
  virtual void Act(int key, int current) = 0;
  // Writes the table with a new entry before entry `position`, or without entry `index`.
  virtual void Insert(int position) = 0;
  virtual void Delete(int index) = 0;
};

// Edits text at the current entry's row.
void EditAt(suite::Runtime& rt, int column, std::string& text, int width) {
  rt.console.MoveTo(kCurrentRow, column);
  suite::EditField(rt, text, width);
}

void Draw(suite::Runtime& rt, const ListScreen& list, const ListWindow& window) {
  suite::Console& c = rt.console;
  suite::SectionTitle(rt, list.Heading());
  for (int k = 1; k <= ListWindow::kSlots; ++k) {
    const int index = window.slot[static_cast<std::size_t>(k)];
    // An index of 0 marks a row without an entry. It must not get to Row, because At(0) would
    // reach before the first element.
    if (index == 0) continue;
    c.MoveTo(ListWindow::RowOf(k), list.Column());
    c.SetColourScheme(k == ListWindow::kCurrentSlot ? "Bar" : "Normal");
    c.Write(list.Row(index));
  }
  c.SetColourScheme("Title");
  c.MoveTo(kHelpRow, 1);
  c.Write(suite::PadRight(list.Help(), 79));
  c.SetColourScheme("Normal");
}

// Each turn draws the window around the current index, then lets one key change the index or the
// table. Up and Down go to the neighbours held in the window, not to current - 1 or current + 1,
// since the entries between may belong to another network.
void RunList(suite::Runtime& rt, ListScreen& list) {
  const IsMember member = [&](int index) { return list.Member(index); };
  int current = 0;
  for (;;) {
    // Starts again at the first member when the index lies past the end or the entry is Dropped:
    // with 4 entries left and current 5, current becomes 0 and FirstMember chooses anew. Failing
    // Member alone does not unseat an entry, so a new placeholder, or an entry whose zone was just
    // changed, can stay current and be edited further.
    if (current > list.Count() || (current > 0 && list.Dropped(current))) current = 0;
    if (current == 0) current = FirstMember(list.Count(), member);
    const ListWindow window = FillWindow(current, list.Count(), member);
    Draw(rt, list, window);
    const int key = NextKey(rt);
    if (key == suite::kKeyEscape) return;
    if (key == suite::kKeyUp) {
      if (window.Before() > 0) current = window.Before();
    } else if (key == suite::kKeyDown) {
      if (window.After() > 0) current = window.After();
    } else if (key == suite::kKeyDelete) {
      suite::Console& c = rt.console;
      c.MoveTo(kPromptRow, 3);
      c.Beep();
      c.Write("Do you REALLY want to delete this line? ");
      // The question comes first in the condition, so Y or N is awaited even when there is no
      // entry; Delete needs an index above 0.
      if (AskYesOrNo(rt) && current > 0) {
        c.Write("Yes");
        c.Flush();
        list.Delete(current);
        // The window was filled before the deletion, so the indexes in it are still those of the
        // longer table.
        current = CurrentAfterDelete(window);
      }
    } else if (key == suite::kKeyInsert) {
      // Both results are worked out from the count before the insertion: position is where the new
      // entry goes, current the index to stand on afterwards.
      const InsertPlace place = PlaceForInsert(current, list.Count());
      list.Insert(place.position);
      current = place.current;
    } else if (key < suite::kExtendedKey && current > 0) {
      // Extended keys not handled above are ignored. Without a current entry no key gets here, as
      // Act would index the table with 0.
      list.Act(key, current);
    }
  }
}

// A list over one of the compiled tables, written back to its file with its codec.
template <typename Codec, typename Entry>
class TableList : public ListScreen {
 public:
  // Holds a reference to the table in fido.tables, so an edit made through At changes the
  // configuration in memory at once. Of the file name only a view is kept, so its characters must
  // outlive the list.
  TableList(suite::Runtime& rt, fido::FidoNet& fido, std::vector<Entry>& table, std::string_view file, Entry fresh)
      : rt_(rt), fido_(fido), table_(table), file_(file), fresh_(std::move(fresh)) {}

  int Count() const override { return static_cast<int>(table_.size()); }
  // The position is 1-based and may be Count() + 1, which appends: with 3 entries, position 2 puts
  // the new one between the first and the second, position 4 puts it last. Working on a copy
  // leaves the table in memory as it was until the file has been replaced.
  void Insert(int position) override {
    std::vector<Entry> t = table_;
    t.insert(t.begin() + (position - 1), fresh_);
    Rewrite(t);
  }
  void Delete(int index) override {
    std::vector<Entry> t = table_;
    t.erase(t.begin() + (index - 1));
    Rewrite(t);
  }

 protected:
  // Takes a 1-based index and does not check it. The reference holds only until the next Insert or
  // Delete, because Rewrite empties and refills the vector.
  Entry& At(int index) { return table_[static_cast<std::size_t>(index - 1)]; }
  const Entry& At(int index) const { return table_[static_cast<std::size_t>(index - 1)]; }

  suite::Runtime& rt_;
  fido::FidoNet& fido_;

 private:
  // The table file written whole under a temporary name and renamed into
  // place; the table in memory becomes what the file now holds (fields cut
  // to their widths, a route's packet name empty).
  void Rewrite(const std::vector<Entry>& entries) {
    // The entries include field edits made earlier with the letter keys, which change memory only;
    // this is where those edits reach the table file.
    std::string bytes;
    for (const Entry& e : entries) bytes += suite::ToText(Codec::Encode(e));
    const std::string name = suite::DataFile(rt_, file_);
    if (suite::Status s = suite::ReplaceFile(rt_, name, bytes); !s) suite::FileErrorStop(rt_, name, s);
    table_.clear();
    const suite::Bytes all = suite::ToBytes(bytes);
    // Records follow each other without separators and are cut at multiples of kLength, so every
    // Encode must give exactly that many bytes; a shorter one would shift all records after it.
    for (std::size_t at = 0; at < all.size(); at += Codec::kLength)
      table_.push_back(Codec::Decode(suite::ByteView(all).subspan(at, Codec::kLength)));
  }

  std::vector<Entry>& table_;
  std::string_view file_;
  Entry fresh_;
};

// The address that a new entry of each of the three lists starts with, until the operator types
// another.
const fido::FidoAddress kPlaceholder{9999, 9999, 9999, 0};

fido::DialEntry NewDialEntry() {
  fido::DialEntry e;
  e.address = kPlaceholder;
  e.Phone = "123-123-1234";
  e.Method = fido::CallMethod::Hold;
  e.Session = fido::SessionType::Emsi;
  return e;
}

// Two screens over the same entries: telephone and call settings, or passwords and access flags.
// flags_ selects the heading, the help, the row layout and the letters that Act accepts.
class DialList : public TableList<fido::DialRecord, fido::DialEntry> {
 public:
  DialList(suite::Runtime& rt, fido::FidoNet& fido)
      : TableList(rt, fido, fido.tables.DialTable, fido::kDialFile, NewDialEntry()) {}

  bool Member(int index) const override { return DialMember(rt_, fido_.tables, At(index)); }
  // The widths must agree with the row functions and with the columns Act edits in. The node
  // number fills columns 1-23 and a blank follows, so the next field starts at 25; on the flags
  // screen the 8-character passwords then start at 25, 34 and 43, and the flags at 52.
  std::string Heading() const override {
    if (flags_)
      return suite::PadRight("Node Number", 23) + " " + suite::PadRight("Session", 8) + " " +
             suite::PadRight("AreaFix", 8) + " " + suite::PadRight("AllFix", 8) + " " + suite::PadRight("Flags", 26);
    return suite::PadRight("Node Number", 23) + " " + suite::PadRight("Telephone", 24) + " " +
           suite::PadLeft("Call", 6) + " " + suite::PadLeft("Method", 6);
  }
  std::string Help() const override {
    return flags_ ? "  {Ins} Add  {Del} Delete  {Tab} Other Screen  {First Letter} Edit  {X} AllFix"
                  : "  {Ins} Add  {Del} Delete  {Tab} Other Screen  {First Letter} Edit";
  }
  int Column() const override { return 1; }
  std::string Row(int index) const override { return flags_ ? DialFlagsRow(At(index)) : DialPhoneRow(At(index)); }

  // Changes the entry in place and writes no file. N, T and the passwords open a field on the
  // current row, while C and M step to the next choice with each press.
  void Act(int key, int current) override {
    fido::DialEntry& e = At(current);
    if (key == suite::kKeyTab) {
      flags_ = !flags_;
    } else if (!flags_) {
      switch (key) {
        case 'N': {
          std::string text = e.address.Text();
          EditAt(rt_, 1, text, 23);
          e.address = fido::FidoAddress::Parse(text);
          break;
        }
        case 'T': {
          // Trailing blanks are taken off first, so that the operator's typing does not start
          // behind padding.
          std::string text = suite::RTrim(e.Phone);
          EditAt(rt_, 25, text, 24);
          e.Phone = text;
          break;
        }
        case 'C': e.Method = NextCallMethod(e.Method); break;
        case 'M': e.Session = NextSessionType(e.Session); break;
        default: break;
      }
    } else {
      switch (key) {
        case 'S': EditPassword(e.SessionPassword, 25); break;
        case 'A': EditPassword(e.AreaFixPassword, 34); break;
        case 'X': EditPassword(e.AllFixPassword, 43); break;
        case 'F': EditFlags(e); break;
        default: break;
      }
    }
  }

 private:
  void EditPassword(std::string& password, int column) {
    std::string text = suite::RTrim(password);
    EditAt(rt_, column, text, 8);
    password = text;
  }

  // Letters A-Z turn their flag over at once; Escape ends.
  void EditFlags(fido::DialEntry& e) {
    // Each letter changes the entry itself, so Escape keeps what was switched and cannot undo it.
    // The 26 characters are written in full every time, which blanks out a letter just turned off.
    // C, for example, is bit 2.
    suite::Console& c = rt_.console;
    for (;;) {
      c.MoveTo(kCurrentRow, 52);
      c.SetColourScheme("Edit");
      c.Write(FlagCharacters(e.AccessFlags));
      c.SetColourScheme("Normal");
      const int key = NextKey(rt_);
      if (key == suite::kKeyEscape) return;
      if (key >= 'A' && key <= 'Z') e.AccessFlags = ToggleFlag(e.AccessFlags, key - 'A');
    }
  }

  // A new list object is made for each visit, so the editor opens on the telephone screen every
  // time.
  bool flags_ = false;
};

class RouteList : public TableList<fido::RouteRecord, fido::RouteEntry> {
 public:
  RouteList(suite::Runtime& rt, fido::FidoNet& fido)
      : TableList(rt, fido, fido.tables.RouteTable, fido::kRouteFile,
                  fido::RouteEntry{kPlaceholder, {-1, -1, -1, -1}, std::string(12, ' ')}) {}

  // The zone of the via address decides, not the pattern, so a rule for another network's zones is
  // still listed here if its mail goes through this network.
  bool Member(int index) const override { return RouteMember(rt_, fido_.tables, At(index)); }
  std::string Heading() const override {
    return "    " + suite::PadRight("Server Address", 23) + " " + suite::PadRight("Routing", 23);
  }
  std::string Help() const override { return "    {Ins} to Add    {Del} to Delete    {First Letter} to Edit"; }
  int Column() const override { return 5; }
  std::string Row(int index) const override { return RouteRow(At(index)); }

  void Act(int key, int current) override {
    fido::RouteEntry& e = At(current);
    if (key == 'S') {
      std::string text = e.via.Text();
      EditAt(rt_, 5, text, 23);
      // The via address must be a real system, so text with a wildcard is refused with a beep and
      // the old address stays.
      if (text.find('*') != std::string::npos)
        rt_.console.Beep();
      else
        e.via = fido::FidoAddress::Parse(text);
    } else if (key == 'R') {
      std::string text = RoutePatternText(e.pattern);
      EditAt(rt_, 29, text, 23);
      // Text that cannot be read as a pattern, such as "2:*" without a slash, leaves the old
      // pattern in place.
      if (const auto pattern = ParseRoutePattern(text))
        e.pattern = *pattern;
      else
        rt_.console.Beep();
    }
  }
};

class AliasList : public TableList<fido::AliasRecord, fido::AliasEntry> {
 public:
  AliasList(suite::Runtime& rt, fido::FidoNet& fido)
      : TableList(rt, fido, fido.tables.AliasTable, fido::kAliasFile, kPlaceholder) {}

  bool Member(int index) const override { return AliasMember(rt_, fido_.tables, At(index)); }
  // An AKA edited to equal the system's own address is no longer a member, and this makes RunList
  // leave it for the first member.
  bool Dropped(int index) const override { return At(index).Text() == suite::RTrim(rt_.Selected().SystemId); }
  std::string Heading() const override { return "    " + suite::PadRight("AKA's", 23); }
  std::string Help() const override { return "    {Ins} to Add    {Del} to Delete    {First Letter} to Edit"; }
  int Column() const override { return 5; }
  std::string Row(int index) const override { return AliasRow(At(index)); }

  void Act(int key, int current) override {
    if (key != 'A') return;
    fido::AliasEntry& e = At(current);
    std::string text = e.Text();
    EditAt(rt_, 5, text, 23);
    // The zone is checked before the entry is touched: an address in a zone of another network is
    // refused with a beep, so an edit cannot move an AKA out of the selected network.
    if (fido::NetworkForZone(rt_, fido_.tables, fido::AddressPart(text, "ZONE")) != rt_.NetworkNumber)
      rt_.console.Beep();
    else
      e = fido::FidoAddress::Parse(text);
  }
};

}  // namespace

// The list object lives for one visit, but its edits stay in fido.tables, from which NetFileText
// later takes the lines of the NET file.
void EditDialList(suite::Runtime& rt, fido::FidoNet& fido) {
  DialList list(rt, fido);
  RunList(rt, list);
}

void EditRoutes(suite::Runtime& rt, fido::FidoNet& fido) {
  RouteList list(rt, fido);
  RunList(rt, list);
}

void EditAliases(suite::Runtime& rt, fido::FidoNet& fido) {
  AliasList list(rt, fido);
  RunList(rt, list);
}

}  // namespace tosser::editor
