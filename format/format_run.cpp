/*
 * Holds the dialogue that formats the discs of one drive. format_main builds the hooks from the
 * environment and drops the program name; format_command parses the words, opens the medium once
 * and then loops: wait for Enter, run format_one, ask whether to go on. format_one writes the
 * volume, asks for a label when none was given and prints the space. The helpers that read keys
 * and lines share abort_count: a nonzero value ends their question, and format_command clears it
 * after each disc that succeeds.
 */
#include "format/format_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dosutil/console.h"
#include "dosutil/dos_types.h"
#include "dosutil/drive.h"
#include "dosutil/fat_format.h"
#include "dosutil/fat_layout.h"
#include "dosutil/host_text.h"
#include "format/format_options.h"

namespace {

// Key codes that wait_for_enter and ask_yes both take as a refusal.
constexpr int kCtrlC = 3;
constexpr int kCtrlZ = 0x1A;

// Returns null for a size without a megabyte name; format_one then builds the text itself, so 720
// shows as "720K".
const char* size_name(int size_kb) {
  switch (size_kb) {
    case 1200:
      return "1.2M";
    case 1440:
      return "1.44M";
    case 2880:
      return "2.88M";
    default:
      return nullptr;
  }
}

// "1,457,664": a count with thousands separated, as FORMAT prints it.
std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, this one included, number a multiple of
    // three: in 1457664 that is at i = 1 (six left) and i = 4 (three left). Leaving out i = 0
    // keeps 360 from becoming ",360".
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Waits for Enter: true, or false when the user ended the command instead.
bool wait_for_enter() {
  for (;;) {
    const int key = get_key();
    // Enter is tested first, so it wins over a nonzero abort_count; a key that is neither an
    // answer nor a refusal is dropped and another is read.
    if (key == '\r') return true;
    if (key == kCtrlZ || key == kCtrlC || abort_count != 0) return false;
  }
}

// A Y/N question: true for yes; no, Ctrl-C and the end of input are no.
bool ask_yes(const char* question) {
  for (;;) {
    put_text(question);
    const int key = get_key();
    // Tested before the letters, so a Y that arrives once abort_count is nonzero still counts as
    // no.
    if (key == kCtrlZ || key == kCtrlC || abort_count != 0) {
      put_text("\n");
      return false;
    }
    const char echo[3] = {static_cast<char>(key), '\n', 0};
    if (key == 'y' || key == 'Y' || key == 'n' || key == 'N') {
      put_text(echo);
      return key == 'y' || key == 'Y';
    }
    // Another key is not echoed; the question is simply put again.
    put_text("\n");
  }
}

// The label typed at the question, checked as DOS checked it: empty for none.
std::string ask_label() {
  for (;;) {
    put_text("Volume label (11 characters, ENTER for none)? ");
    // Eleven characters, the most the prompt allows, and the terminator that the conversion to
    // std::string needs.
    char buffer[12];
    read_line(buffer, sizeof buffer);
    put_text("\n");
    // Breaking off here drops what was typed. format_one has already written the volume, so it
    // goes on without a label and still reports success.
    if (abort_count != 0) return {};
    std::string text = buffer;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty()) return {};
    // Raised before the check, so "backup 1" is tested and returned as "BACKUP 1". Only a to z
    // change; other bytes keep their value.
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (valid_volume_label(text)) return text;
    out_printf("Invalid characters in volume label\n\n");
  }
}

// True when the medium holds a file system of exactly this layout, so that
// a quick format may keep its data area.
bool has_layout(SectorDevice* medium, const BootSector& wanted) {
  uint8_t sector[kBootSectorBytes];
  // A medium that cannot be read, or whose boot sector does not parse, is just no match; the
  // caller then offers a full format.
  if (medium->read(0, 1, sector) != 0) return false;
  FatGeometry g;
  if (parse_boot_sector(sector, sizeof sector, &g) != BootError::kNone) return false;
  const BootSector& b = g.boot;
  // The serial number is not compared, since it differs from disc to disc. The last test turns
  // away an image shorter than its own boot sector claims.
  return b.bytes_per_sector == wanted.bytes_per_sector &&
         b.sectors_per_cluster == wanted.sectors_per_cluster &&
         b.reserved_sectors == wanted.reserved_sectors && b.fat_count == wanted.fat_count &&
         b.root_entries == wanted.root_entries && b.total_sectors == wanted.total_sectors &&
         b.media == wanted.media && b.sectors_per_fat == wanted.sectors_per_fat &&
         medium->sector_count() >= wanted.total_sectors;
}

const char* medium_error_text(int rc) {
  switch (rc) {
    case kErrWriteProtect:
      return "Write protect error";
    case kErrCannotMake:
      return "No disc image can be made for this drive";
    default:
      return "Disc unsuitable: it cannot be written";
  }
}

// Formats the disc in the drive once: 0, or 1 with the reason printed.
int format_one(const FormatOptions& o, SectorDevice* medium) {
  BootSector boot;
  standard_floppy(o.size_kb, &boot);
  const char* name = size_name(o.size_kb);
  const std::string size_text = name != nullptr ? name : std::to_string(o.size_kb) + "K";
  bool changed = false;
  const bool present = medium->check(&changed) == 0;
  bool quick = o.quick;
  if (present) out_printf("Checking existing disc format.\n");
  // The medium is read only if its check succeeded. A no at the question returns before create or
  // format_volume has been called, and a yes turns the run into a full format.
  if (quick && !(present && has_layout(medium, boot))) {
    out_printf("Invalid existing format.\nThis disc cannot be quick-formatted.\n");
    if (!ask_yes("Proceed with a full format (Y/N)? ")) return kFormatStopped;
    quick = false;
  }
  int rc = 0;
  if (!quick) {
    // A full format starts from a blank medium of the new size.
    rc = medium->create(0);
    // Skipped when emptying the medium failed, so rc keeps the first error.
    if (rc == 0) rc = medium->create(boot.total_sectors);
  }
  DateTime dt;
  // One clock reading supplies the serial number and the date and time of both format_volume calls
  // below, so writing the label does not change the serial.
  clock_get(&dt);
  uint16_t date = 0, time = 0;
  pack_dostime(dt, &date, &time);
  boot.serial = volume_serial(date, time, dt.hsec);
  out_printf("%s %s\n", quick ? "QuickFormatting" : "Formatting", size_text.c_str());
  // A full format has already blanked the medium by its new length.
  if (rc == 0) rc = format_volume(medium, boot, "", date, time, true);
  // rc may still hold a failure from create, in which case format_volume was skipped; one message
  // serves both.
  if (rc != 0) {
    out_printf("%s\nFormat terminated.\n", medium_error_text(rc));
    return kFormatFailed;
  }
  out_printf("Format complete.\n\n");
  std::string label = o.label;
  if (!o.label_given) label = ask_label();
  if (!label.empty()) {
    // The volume was first written without a label, before the question. Adding one writes it
    // again with the same boot sector, date and time.
    rc = format_volume(medium, boot, label, date, time, true);
    if (rc != 0) {
      out_printf("%s\nFormat terminated.\n", medium_error_text(rc));
      return kFormatFailed;
    }
  }
  FatGeometry g;
  geometry_of(boot, &g);
  const uint64_t cluster = g.cluster_bytes();
  // Only data clusters count, not the boot sector, FATs or root directory: 2847 clusters of 512
  // bytes make 1,457,664. The volume is empty, so the same figure is printed as available.
  const uint64_t total = static_cast<uint64_t>(g.cluster_count) * cluster;
  out_printf("\n%12s bytes total disc space\n", grouped(total).c_str());
  out_printf("%12s bytes available on disc\n\n", grouped(total).c_str());
  out_printf("%12s bytes in each allocation unit.\n", grouped(cluster).c_str());
  out_printf("%12s allocation units available on disc.\n\n", grouped(g.cluster_count).c_str());
  // High half, then low half: 0x1A2B3C4D prints as 1A2B-3C4D.
  out_printf("Volume Serial Number is %04X-%04X\n\n", boot.serial >> 16, boot.serial & 0xFFFF);
  return kFormatDone;
}

}  // namespace

void print_format_help() {
  out_printf(
      "Formats the disc in a removable drive (a disc image) as an empty disc.\n\n"
      "format drive: [/v:label] [/q] [/f:size] [/4]\n\n"
      "  /v:label  the volume label (else asked for)\n"
      "  /q        quick format: only the boot sector, FATs and root directory\n"
      "            of a disc that already has the size asked for\n"
      "  /f:size   160, 180, 320, 360, 720, 1200 (1.2), 1440 (1.44, the default)\n"
      "            or 2880 (2.88) KB\n"
      "  /4        360 KB\n\n"
      "The disc is the image file that DOSDRIVE_<drive> names; it is made when\n"
      "there is none.\n");
}

int format_command(const std::vector<std::string>& words, const FormatHooks& hooks) {
  const FormatOptions o = parse_format_words(words);
  if (o.help) {
    print_format_help();
    return kFormatDone;
  }
  if (!o.error.empty()) {
    out_printf("%s\n", o.error.c_str());
    // A search pinned to position 0 is a "starts with" test, so the usage line follows only a
    // missing parameter, not a wrong one.
    if (o.error.rfind("Required", 0) == 0) {
      out_printf("Usage: format drive: [/v:label] [/q] [/f:size] [/4]\n");
    }
    return kFormatFailed;
  }
  std::unique_ptr<SectorDevice> medium;
  const int rc = hooks.open_medium(o.drive, &medium);
  if (rc == kErrAccessDenied) {
    out_printf("Drive %c: is a directory, not a disc image: it cannot be formatted\n", o.drive);
    return kFormatFailed;
  }
  if (rc != 0) {
    // Calling an empty std::function throws, so hooks without a mapping are treated as having no
    // value to name.
    const std::string value = hooks.mapping ? hooks.mapping(o.drive) : std::string();
    if (value.empty()) {
      out_printf("Invalid drive specification - %c:\n", o.drive);
    } else {
      out_printf(
          "Invalid drive specification - %c: (DOSDRIVE_%c=%s names no directory and no "
          "disc image)\n",
          o.drive, o.drive, value.c_str());
    }
    return kFormatFailed;
  }
  bool formatted_one = false;
  for (;;) {
    out_printf("Insert new diskette for drive %c:\n", o.drive);
    put_text("and press ENTER when ready...");
    if (!wait_for_enter()) {
      put_text("\n");
      // Stopping after at least one finished disc is success; only a run that formatted none
      // returns kFormatStopped.
      return formatted_one ? kFormatDone : kFormatStopped;
    }
    put_text("\n\n");
    const int result = format_one(o, medium.get());
    if (result == kFormatStopped) return formatted_one ? kFormatDone : kFormatStopped;
    // A failure ends the loop and becomes the exit code even when earlier discs succeeded.
    if (result != kFormatDone) return result;
    formatted_one = true;
    // A break at the label question has had its effect by now; left in abort_count it would also
    // answer the next question with no.
    abort_count = 0;
    if (!ask_yes("Format another (Y/N)? ")) return kFormatDone;
    put_text("\n");
  }
}

int format_main(int argc, char** argv) {
  install_counting_interrupt();
  std::vector<std::string> words = dos_args(argc, argv);
  // format_command wants the words without the program name; the test keeps erase off an empty
  // vector.
  if (!words.empty()) words.erase(words.begin());
  FormatHooks hooks;
  hooks.open_medium = [](char letter, std::unique_ptr<SectorDevice>* medium) {
    const std::string var = std::string("DOSDRIVE_") + letter;
    const char* value = std::getenv(var.c_str());
    if (value == nullptr) {
      // Without DOSDRIVE_C, C: is the host root, a fixed disc.
      return letter == 'C' ? kErrAccessDenied : kErrInvalidDrive;
    }
    return open_drive_medium(value, medium);
  };
  // Looks the variable up again for the error text alone, converted to code page 437 for output.
  hooks.mapping = [](char letter) {
    const char* value = std::getenv((std::string("DOSDRIVE_") + letter).c_str());
    return value != nullptr ? cp437_from_host(value) : std::string();
  };
  const int status = format_command(words, hooks);
  out_flush();
  return status;
}
