/*
 * Prints a fixed help screen through the dosutil output calls, with only the version filled in.
 * The strings hold single bytes of code page 437, so they must not be converted to another
 * encoding on the way.
 */
#include "tildscan/help.h"

#include "dosutil/host_text.h"

void print_help() {
  // 0xF6 is the division sign of code page 437, the character the help
  // suggests as the replacement for "~".
  out_printf("\nTildscan v%s format is:", kTildscanVersion);
  // The heading above has no line end in its string, unlike this one.
  out_puts("    tildscan dir char /options\n\n");
  out_puts("The directory dir, or if not specified, the current directory, is searched to\n");
  out_puts("see if any filenames have a 6th character of char (default ~). If so this is\n");
  out_puts("reported. All directories below this directory are also searched.\n\n");
  out_puts("Any file listed for the ~ character cannot be copied to a UNIX based networked\n");
  out_puts("filestore unless the ~ character is remapped. If using TARNEL this is done by\n");
  // A hex escape takes in every hex digit that follows, so the blank after each \xF6 is what ends
  // it.
  out_puts(
      "the option /:~\xF6 which replaces the ~ by the \xF6 in the name of the backup copy.\n\n");
  out_puts("The following options modify the action taken:\n\n");
  out_puts("   h  print this help information and terminate\n");
  out_puts("   l  long listing of files\n\n");
  out_puts("Examples are:\n");
  out_puts("   tildscan                check all files in current directory for ~\n");
  out_puts("   tildscan c:  \xF6          check all files in current directory for \xF6\n");
  out_puts("   tildscan c:\\            check all files on C: drive for ~\n");
  out_puts("   tildscan c:\\ \xF6          check all files on C: drive for \xF6\n");
}
