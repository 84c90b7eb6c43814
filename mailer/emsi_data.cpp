/*
 * Turns the board's settings into the EMSI_DAT text that SendEmsiData transmits: OwnEmsiData
 * collects the address list and the identification, then has them formatted and framed. Both
 * depend on the network selected in the runtime, so that choice has to be made before the call.
 */
#include "mailer/emsi_data.h"

#include <vector>

#include "suite/files.h"
#include "suite/text.h"

namespace mailer {

std::string OwnEmsiAddressList(suite::Runtime& rt, const fido::Tables& tables) {
  // The blank before and after each address lets the primary be removed as a whole word:
  // 2:250/7@net goes, 12:250/7@net stays.
  std::string list = " ";
  for (const fido::AliasEntry& own : tables.AliasTable) {
    const std::int16_t network = fido::NetworkForZone(rt, tables, own.zone);
    list += own.Text() + "@" + suite::RTrim(rt.Network(network).NetName) + " ";
  }
  const std::string primary = suite::RTrim(rt.Selected().SystemId) + "@" + suite::RTrim(rt.Selected().NetName);
  list = suite::ReplaceAll(list, " " + primary + " ", " ");
  return suite::Trim(primary + " " + suite::Trim(list));
}

EmsiIdentity ReadEmsiIdentity(suite::Runtime& rt) {
  EmsiIdentity id;
  const std::string name = rt.paths.Data() + "\\EMSIDATA." + std::to_string(rt.NetworkNumber);
  if (!suite::FileExists(rt, name)) {
    id.systemName = suite::RTrim(rt.mainConfig.SystemName());
    id.sysopName = suite::RTrim(rt.mainConfig.SysopName());
    return id;
  }
  const suite::Result<std::string> text = suite::ReadWholeText(rt, name);
  std::vector<std::string> lines = text.ok() ? suite::TextLines(*text) : std::vector<std::string>{};
  // Pads a short or unreadable file with empty texts so that the six indexes below exist; main.cfg
  // does not fill the gaps.
  lines.resize(6);
  id = {lines[0], lines[1], lines[2], lines[3], lines[4], lines[5]};
  return id;
}

std::string OwnEmsiData(suite::Runtime& rt, const fido::Tables& tables, std::string_view password, EmsiRole role) {
  EmsiDataFields fields;
  fields.addressList = OwnEmsiAddressList(rt, tables);
  fields.password = suite::RTrim(password);
  fields.role = role;
  fields.mailerName = rt.ProgramWord;
  fields.mailerVersion = rt.ProgramVersion;
  fields.identity = ReadEmsiIdentity(rt);
  return EmsiDataPacket(EmsiDataPart(fields));
}

}  // namespace mailer
