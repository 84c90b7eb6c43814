// The configuration editor's main screen: the NET file's settings, the way
// into the list editors, the uninstall prompt, and the NET file written on
// leaving.
#include "tosser/config_editor.h"

#include <string>
#include <string_view>

#include "fido/config.h"
#include "fido/gateway.h"
#include "fido/phone_lookup.h"
#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/config_editor_text.h"
#include "tosser/tosser.h"

namespace tosser {

namespace editor {

int NextKey(suite::Runtime& rt) {
  const int key = rt.console.ReadKey();
  if (key < 0) suite::FatalStop(rt, "*** Keyboard input ended - Fido configuration not saved ***");
  if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
  return key;
}

bool AskYesOrNo(suite::Runtime& rt) {
  for (;;) {
    const int key = NextKey(rt);
    if (key == 'Y') return true;
    if (key == 'N') return false;
  }
}

}  // namespace editor

namespace {

using editor::NextKey;

// The labels of the settings, 20 characters each: the values start in column 21.
constexpr int kValueColumn = 21;
constexpr std::string_view kLabels[] = {
    "1. Fido Address:    ", "2. EchoMail Server: ", "3. NetMail Path:    ",
    "4. EchoMail Path:   ", "5. Archiver:        ", "6. Fido Front-End:  ",
    "7. Node List Name:  ", "8. Zones:           ", "9. Origin:          ",
};
constexpr int kFirstSettingRow = 11;

class MainScreen {
 public:
  MainScreen(suite::Runtime& rt, fido::FidoNet& fido) : rt_(rt), fido_(fido), zones_(ZonesText(rt, fido.tables)) {}

  // Until Escape (true: the NET file is to be written) or an uninstall (false).
  bool Run();
  const std::string& zones() const { return zones_; }

 private:
  std::string& SystemId() { return rt_.Network(rt_.NetworkNumber).SystemId; }
  void Draw();
  // EditField on the value of setting row `row` (11-19).
  void EditSetting(int row, std::string& text, int width);
  bool Uninstall();

  suite::Runtime& rt_;
  fido::FidoNet& fido_;
  std::string zones_;
};

void MainScreen::Draw() {
  suite::Console& c = rt_.console;
  fido::FidoNetConfig& config = fido_.config;
  const std::string id = suite::RTrim(SystemId());
  config.SystemIdText = id.empty() ? "9999:9999/9999" : SystemId();
  if (config.ServerAddress.empty()) config.ServerAddress = id;

  suite::SectionTitle(rt_, "Edit Configuration - Esc to End");
  const std::string* const values[] = {&config.SystemIdText, &config.ServerAddress, &config.OutboundDir,
                                       &config.EchoMailDir,  &config.ArchiveMethod, &config.FrontEnd,
                                       &config.NodelistName, &zones_,               &config.OriginText};
  for (int i = 0; i < 9; ++i) {
    c.MoveTo(kFirstSettingRow + i, 1);
    // A value longer than the row is cut on the screen (not in memory), so
    // that it cannot push the rows below out of place.
    c.Write(std::string(kLabels[i]) + values[i]->substr(0, suite::Console::kColumns - kValueColumn));
  }
  c.SetColourScheme("Copyright");
  c.MoveTo(21, 1);
  c.Write("D. Dial List");
  c.MoveTo(22, 1);
  c.Write("R. Routing");
  c.MoveTo(23, 1);
  c.Write("A. AKA's");
  // Light magenta, or white on /MONO; it stays for the uninstall prompt.
  c.SetColours(c.mono() ? 7 : 13, 0);
  c.MoveTo(24, 1);
  c.Write("U. Uninstall this Network");
}

void MainScreen::EditSetting(int row, std::string& text, int width) {
  rt_.console.MoveTo(row, kValueColumn);
  suite::EditField(rt_, text, width);
}

bool MainScreen::Uninstall() {
  suite::Console& c = rt_.console;
  c.MoveTo(24, 40);
  c.Write("REALLY delete this Network? ");
  c.Beep();
  if (!editor::AskYesOrNo(rt_)) {
    c.Write("No");
    return false;
  }
  c.Write("Yes");
  c.Flush();
  const int n = rt_.NetworkNumber;
  const std::string number = suite::IntStr(rt_.NetworkNumber);
  // The compiled tables hold every network's entries: all of them go, and
  // the next start compiles them again from the NET files that are left.
  const std::string files[] = {
      fido::NetFileName(rt_, n),
      fido::NetlistFileName(rt_, n),
      fido::GatewayFileName(rt_, rt_.NetworkNumber),
      suite::DataFile(rt_, "EMSIDATA." + number),
      suite::DataFile(rt_, fido::kAliasFile),
      suite::DataFile(rt_, fido::kDialFile),
      suite::DataFile(rt_, fido::kEchoAreaFile),
      suite::DataFile(rt_, fido::kRouteFile),
      suite::DataFile(rt_, fido::kZoneFile),
  };
  for (const std::string& name : files)
    if (suite::Status s = suite::DeleteIfExists(rt_, name); !s) suite::FileErrorStop(rt_, name, s);
  return true;
}

bool MainScreen::Run() {
  fido::FidoNetConfig& config = fido_.config;
  for (;;) {
    Draw();
    switch (NextKey(rt_)) {
      case '1': {
        std::string id = suite::RTrim(SystemId());
        EditSetting(11, id, 23);
        SystemId() = id;
        break;
      }
      case '2': EditSetting(12, config.ServerAddress, 23); break;
      case '3':
        EditSetting(13, config.OutboundDir, 56);
        config.OutboundDir = NormalisedPath(config.OutboundDir);
        break;
      case '4':
        EditSetting(14, config.EchoMailDir, 56);
        config.EchoMailDir = NormalisedPath(config.EchoMailDir);
        break;
      case '5': config.ArchiveMethod = NextArchiveMethod(config.ArchiveMethod); break;
      case '6': config.FrontEnd = NextFrontEnd(config.FrontEnd); break;
      case '7': EditSetting(17, config.NodelistName, 8); break;
      case '8': EditSetting(18, zones_, 11); break;
      case '9': {
        const int width = 65 - static_cast<int>(suite::RTrim(SystemId()).size());
        EditSetting(19, config.OriginText, width > 0 ? width : 0);
        break;
      }
      case 'D': editor::EditDialList(rt_, fido_); break;
      case 'R': editor::EditRoutes(rt_, fido_); break;
      case 'A': editor::EditAliases(rt_, fido_); break;
      case 'U':
        if (Uninstall()) return false;
        break;
      case suite::kKeyEscape: return true;
      default: break;
    }
  }
}

}  // namespace

void EditFidoConfiguration(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  // Keys typed while the first screen is drawn are kept and not echoed.
  rt.console.UseTerminalKeys();
  MainScreen screen(rt, tosser.fido);
  if (!screen.Run()) return;
  const std::string name = fido::NetFileName(rt, rt.NetworkNumber);
  const std::string text = NetFileText(rt, tosser.fido, screen.zones());
  const auto write = [&] {
    if (suite::Status s = suite::ReplaceFile(rt, name, text); !s) suite::FileErrorStop(rt, name, s);
  };
  write();
  // The next start compiles the tables because the NET file is newer than
  // they are. File stamps count in steps of two seconds: a NET file written
  // in the step of the last table rewrite (or of the compile at this start)
  // is written once more when the step has passed.
  for (int tries = 0; tries < 3 && !fido::TablesOutOfDate(rt); ++tries) {
    rt.clock->Sleep(1);
    write();
  }
}

}  // namespace tosser
