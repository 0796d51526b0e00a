// The plain DOS data of the layer: attribute bits, the packed date and time
// words, the seven-field date record and the path limits every program sizes
// its buffers by. Pure values and conversions; nothing here touches a disc.
#pragma once

#include <cstdint>

constexpr int kAttrReadOnly = 0x01;
constexpr int kAttrHidden = 0x02;
constexpr int kAttrSystem = 0x04;
constexpr int kAttrVolume = 0x08;
constexpr int kAttrDirectory = 0x10;
constexpr int kAttrArchive = 0x20;

// DOS error numbers the layer reports.
constexpr int kErrInvalidFunction = 1;
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrTooManyOpen = 4;
constexpr int kErrAccessDenied = 5;
constexpr int kErrInvalidHandle = 6;
constexpr int kErrNoMemory = 8;
constexpr int kErrInvalidAccess = 12;  // an open mode other than 0, 1, 2
constexpr int kErrInvalidDrive = 15;
constexpr int kErrCurrentDirectory = 16;
constexpr int kErrNotSameDevice = 17;
constexpr int kErrNoMoreFiles = 18;
constexpr int kErrWriteProtect = 19;
constexpr int kErrNotReady = 21;
constexpr int kErrSeek = 25;
constexpr int kErrWriteFault = 29;
constexpr int kErrReadFault = 30;
constexpr int kErrGeneralFailure = 31;
constexpr int kErrSharing = 32;
constexpr int kErrDiscFull = 39;  // the extended error DOS gives a full disc
constexpr int kErrFileExists = 80;
constexpr int kErrCannotMake = 82;

// Whether a search's answer says that the directory could not be read
// (denied, a read error, no descriptor or memory left), rather than that
// it has nothing more, or nothing at all, to give.
constexpr bool dos_search_failed(int rc) {
  return rc > 0 && rc != kErrFileNotFound && rc != kErrPathNotFound && rc != kErrNoMoreFiles;
}

// Paths are longer here than on DOS, where a complete path held 80
// characters: host trees are deeper. Every buffer that receives a complete
// path (parse_spec's output included) is sized kPathBufferSize; the layer
// refuses to deliver a current directory or a path that would not fit.
constexpr int kDirMax = 240;  // characters of a current directory, NUL not counted
constexpr int kPathMax = 259;  // characters of a complete path, NUL not counted
constexpr int kPathBufferSize = kPathMax + 1;
constexpr int kCwdBufferSize = kDirMax + 4;  // "c:\" + directory + NUL

// DOS date and time of day, as the clock services deliver them.
struct DateTime {
  int16_t hsec = 0;   // hundredths, 0-99
  int16_t sec = 0;    // 0-59
  int16_t min = 0;    // 0-59
  int16_t hour = 0;   // 0-23
  int16_t day = 1;    // 1-31
  int16_t month = 1;  // 1-12
  int16_t year = 1980;
};

// Fields from packed words; hsec is 0 and sec twice the stored count.
void unpack_dostime(uint16_t date, uint16_t time, DateTime* out);
// Packed words from the fields, each masked to its width (an odd second loses
// its last second).
void pack_dostime(const DateTime& dt, uint16_t* date, uint16_t* time);
// The host clock in local time. Returns 0.
int clock_get(DateTime* out);
