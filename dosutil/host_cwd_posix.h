// The host working directory with every symbolic link resolved: the drive
// table picks the start drive and directory by it.
#pragma once

#include <string>

// The resolved working directory, or empty when it cannot be read (it was
// removed, or is out of reach).
std::string host_working_directory();
