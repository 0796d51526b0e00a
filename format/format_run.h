// The `format` command: formats the disc in a removable drive (an image
// drive), making the image file when there is none, as DOS's FORMAT did
// with a floppy: it asks for the disc, lays the file system, asks for a
// label, reports the space and asks whether to format another. The end of
// standard input at a question ends it as a "no" would.
//
// Exit codes: 0 every disc asked for was formatted; 1 a word was refused,
// the drive is no removable disc, or a disc could not be formatted; 3 the
// user ended it (Ctrl-C, or the end of input) before a disc was formatted.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dosutil/sector_device.h"

constexpr int kFormatDone = 0;
constexpr int kFormatFailed = 1;
constexpr int kFormatStopped = 3;

// What the command reaches outside its words: the medium of a drive
// letter (0, 5 for a drive that is no removable disc, 15 for no drive;
// see open_drive_medium), and the clock for the serial number and the
// label's date. Tests give their own.
struct FormatHooks {
  std::function<int(char letter, std::unique_ptr<SectorDevice>* medium)> open_medium;
  // The DOSDRIVE_<letter> value of a drive, empty when there is none; named
  // in the message about a value that makes no drive.
  std::function<std::string(char letter)> mapping;
};

constexpr const char* kFormatVersion = "1.0";

// The help text, also for --help.
void print_format_help();
// Runs the command on its words (the program name left out).
int format_command(const std::vector<std::string>& words, const FormatHooks& hooks);
// The program: its words, the drive table from DOSDRIVE_<letter>.
int format_main(int argc, char** argv);
