// The running user's own store of the aliases the directory drive gave to
// entries it could not store them on (another user's files, a file system
// without user extended attributes), so that those aliases stay with their
// entries too: one file per directory, named by the directory's device and
// inode, in $XDG_STATE_HOME/dosutil/aliases ($HOME/.local/state when that
// is unset). Each line is an alias and the hexadecimal bytes of its host
// name. A file is replaced whole (a private temporary renamed over it),
// with mode 0600 in directories of mode 0700. The store is used only when
// every directory on the way to it belongs to the running user or to root
// and none but a sticky one is writable by others, and it is reached
// without following a link, so no other user can plant one in it; without
// a usable store, aliases that cannot be kept follow byte order alone.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>

// The aliases stored for the directory (dev, ino), by host name.
std::map<std::string, std::string> load_stored_aliases(dev_t dev, ino_t ino);

// Adds aliases (by host name) to what is stored for the directory, keeping
// only the host names in keep (the directory's present entries) of what
// was there: true when they are stored.
bool store_aliases(dev_t dev, ino_t ino, const std::map<std::string, std::string>& aliases,
                   const std::set<std::string>& keep);

// The line format, for its tests: one "ALIAS HEXNAME" line per entry.
std::string format_alias_lines(const std::map<std::string, std::string>& aliases);
std::map<std::string, std::string> parse_alias_lines(const std::string& text);
