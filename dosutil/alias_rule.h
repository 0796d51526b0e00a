// Which DOS name each host entry of one directory shows under: the rule as
// a pure function of the directory's host names and the aliases stored for
// them, so that it is tested as a table. A host name that is a valid 8.3
// name, unique without regard to case, shows under itself in upper case;
// every other one gets a VFAT-style alias. A stored alias is kept when it
// is one the layer could have made for that host name, is no DOS device
// name and is not taken already (real 8.3 names come first, then stored
// aliases in byte order of the host names); otherwise the entry gets the
// lowest free number of its basis. New aliases are handed out in byte
// order of the host names, so the same contents give the same aliases on
// every machine, and an alias kept never moves to another entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct HostEntryName {
  std::string host;      // the host name's bytes
  std::string cp437;     // its code page 437 form
  bool lossless = true;  // every character had a code page 437 form
};

// A directory's host names by position, each made when asked for: a
// directory of many entries need not hold them all in this form at once.
struct HostNameList {
  size_t size = 0;
  std::function<HostEntryName(size_t)> at;
};

struct DosNameOf {
  std::string dos;     // the entry's DOS name, upper case
  bool alias = false;  // the name is an alias
  bool fresh = false;  // an alias given now, which should be stored
};

// result[i] is the name of entries.at(i). The entries' host names are
// distinct, as a directory's are. stored: the alias stored for each entry
// (empty for none), or nothing where no entry has one. own_order, where
// given, gets the positions of the entries in the byte order of their DOS
// names when each entry's name is its own (no alias among them), and is
// left empty otherwise.
std::vector<DosNameOf> assign_dos_names(const HostNameList& entries,
                                        const std::vector<std::string>& stored = {},
                                        std::vector<uint32_t>* own_order = nullptr);

// True when alias is one the layer could have given the host name whose
// code page 437 form is cp437_host: "BASIS~N.EXT" of that name's basis.
bool alias_fits(std::string_view alias, std::string_view cp437_host);

// True for the DOS device names (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9,
// CLOCK$), with or without an extension, which DOS opens as devices.
bool dos_device_name(std::string_view name);
