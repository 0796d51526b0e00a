// The conversions dospath makes, all through the DOS services that the
// programs use, with the drive table of DOSDRIVE_ in force: the names come
// from the very layer that update and tildscan see, aliases included. A
// host path is matched against the drives' host roots without resolving
// anything: its components below the root are looked for among the DOS
// entries of each directory, so a symbolic link (which is no DOS entry) is
// never followed, and ".." goes back through a directory only once that
// directory was found to be a real one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The components of a host path, made absolute against cwd when it is
// relative: empty components and "." are dropped, ".." is kept for the
// walk to take back.
std::vector<std::string> host_components(std::string_view cwd, std::string_view path);

// The DOS path ("c:\home\me\myfile~1", lower case as the programs show
// paths, code page 437) of a host path: 0, or 1 with *why saying what is
// wrong (host text: a component is missing or is a link, device or pipe,
// a file stands where a directory must, no drive holds the path).
int dos_path_of_host(std::string_view host_path, std::string* dos_path, std::string* why);

// The host path of a DOS path (code page 437, as the programs take it):
// 0, or 1 with *why host text.
int host_path_of_dos(std::string_view dos_path, std::string* host_path, std::string* why);

// One entry of a listed directory.
struct ListedName {
  std::string dos;   // lower case, code page 437
  std::string host;  // the host name's bytes
  bool directory = false;
};

// The entries of a DOS directory (hidden and system ones included; "."
// and ".." left out) in the drive's listing order: 0, or 1 with *why.
int list_dos_dir(std::string_view dos_dir, std::vector<ListedName>* names, std::string* why);
