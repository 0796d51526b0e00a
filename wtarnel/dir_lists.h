// The drive, directory and file lists of the main dialog, filled the way
// Windows' directory-listing message filled a list box, from the DOS layer:
// every drive of the drive table as "[-c-]", the sub-directories of the
// current directory as "[NAME]" (with "[..]" below a root), and its files
// plain. Names are the DOS layer's 8.3 names, so a long host name shows
// under its alias. Each list comes back sorted, as the sorted list boxes
// show it.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> list_drives();
std::vector<std::string> list_directories();
std::vector<std::string> list_files();

// The current drive and directory as the dialog shows and stores it:
// "C:\WORK", upper case; "C:\" at a root.
std::string current_directory();

// The drive letter of a drive-list entry ("[-c-]" gives 'c'), or 0 when
// the text is no such entry.
char drive_of_entry(const std::string& entry);
// The directory name of a directory-list entry ("[WORK]" gives "WORK",
// "[..]" gives ".."), empty when the text is no such entry.
std::string directory_of_entry(const std::string& entry);
// "[-" + letter + "-]"
std::string drive_entry(char letter);
