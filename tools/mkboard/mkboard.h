// Board maker: writes a board directory from a TOML description.
#pragma once

#include <filesystem>

#include <toml++/toml.h>

namespace mkboard {

struct Board {
  std::filesystem::path dir;   // the board's main directory
  const toml::table& desc;     // the whole description
};

// syspaths.cfg, main.cfg, channels.cfg, networks.lst, the NET files, drives.cfg, ports.cfg.
void WriteCore(const Board& board);
// userfile.idx and USERFILE.DAT.
void WriteUsers(const Board& board);
// DATABASE.CFG, DBNETCFG.N, DBGROUP.CFG and subscriber files.
void WriteFido(const Board& board);
// bridge.toml for the modem bridge, and the ports of its lines in ports.cfg.
void WriteBridge(const Board& board);
// pending.N queue entries and inbound packets and bundles (mail.cpp).
void WriteMail(const Board& board);

}  // namespace mkboard
