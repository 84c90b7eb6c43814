// The tosser's passes, run by the toss run and the other switches.
#pragma once

namespace tosser {

struct Tosser;

// Inbound, in the order the toss run calls them.
void CheckArchivedPackets(Tosser& tosser);      // unpack incoming mail bundles
void ConvertMessagesToPackets(Tosser& tosser);  // the front end's stored messages into packets
void CheckUnarchivedPackets(Tosser& tosser);    // toss every incoming packet
void CheckTickFiles(Tosser& tosser);            // incoming TIC files

// Outbound: replies, scanning of the board's queues, packing and bundling.
void OutboundRun(Tosser& tosser);
// Outbound packets into stored messages for a FrontDoor front end.
void ConvertPacketsToMessages(Tosser& tosser);

// The other switches.
void AnalyseNodelist(Tosser& tosser);      // /A
void AddDeadmailAreas(Tosser& tosser);     // /ADD
// /E and /CE: tosser/config_editor.h

}  // namespace tosser
