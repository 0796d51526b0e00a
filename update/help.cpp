/*
 * Builds the help listing from constant tables of text, choosing by mode which rows appear and
 * where the output pauses. print_help hands the work to help_body, which writes the option letters
 * in order and drops out as soon as a page question is answered with a stop. Tables hold runs of
 * rows shared by the modes or kept for one of them, and single show calls between them fill in
 * rows that depend on the mode. Page lengths are fixed by hand, so a row added to a table must be
 * counted against the 25-row screen in each mode that shows it.
 */
#include "update/help.h"

#include "dosutil/console.h"
#include "dosutil/host_text.h"

namespace {

// The help breaks its pages only where it forces a break: each page is
// written to fit a 25-row screen, and a page cut short by counting lines
// would leave a question at the top of the next screen.
void show(const char* text) {
  // The texts carry their own line ends, and some rows are put together from two or three calls,
  // so nothing may be added after a piece here.
  out_puts(text);
}

// Stops at the nullptr that closes the table; a table without one would be read past its end.
void show_all(const char* const* texts) {
  for (; *texts != nullptr; ++texts) show(*texts);
}

// False when the user stopped the listing at the page's question.
bool page_break() {
  // Buffered text has to reach the screen before the question that follows it.
  out_flush();
  return more(99) == 0;
}

const char* const kHeader[] = {
    "   update fromfilepath todirectorypath ~fromfile @commands /options\n\n",
    "Files that match the fromfilepath (which may contain *, ? or .)\n",
    "are copied into todirectorypath unless the same copy is already there.\n",
    "The todirectorypath must already exist - it is not created.\n",
    "Filenames that match fromfile (which may be repeated) are ignored.\n",
    "The file commands (optional) can contain update and other commands.\n",
    "The latter are not repeated when multiple floppy discs are being\n",
    "updated to unless indented by at least one space.\n\n",
    "The following options modify the action taken:\n\n",
    nullptr};

// Shown in mode 2 ahead of the general letters, since these replies answer the disc question
// itself.
const char* const kDiscReplies[] = {"   n  abort the update\n",
                                    "   q  quit - abort the update\n",
                                    "   y  yes - update to this disc\n",
                                    "\nThe following replies allow correction when a multiple\n",
                                    "disc series has become inconsistent or sparsely filled.\n",
                                    "To be used with extreme care.\n\n",
                                    "   c  continue - assume correct disc loaded\n",
                                    "   1  or any other digit that matches currently requested\n",
                                    "        - renumber current disc with this value\n",
                                    "   _  make this the last disc in the series\n",
                                    "\nIn addition the normal set of options may also be given.\n",
                                    "The X option can be used to FORMAT a disc eg x format a:\n\n",
                                    nullptr};

// Ends at f because the next letter, g, is listed in mode 1 alone; the other tables are split at
// such places too, which keeps the letters in order.
const char* const kAtoF[] = {"   a  unset archive bit on file being copied from\n",
                             "   aa only update if archive bit set and then unset it\n",
                             "   b  dont set archive (backup) bit on file being updated to\n",
                             "   d  directory - update directory as well as contents\n",
                             "   e  only update to files that already exist\n",
                             "   f  only update files\n",
                             nullptr};

const char* const kIandJ[] = {"   i  inspect the contents of each file\n",
                              "   j  ignore creation date/time differences on directories\n",
                              nullptr};

const char* const kListReplies[] = {"   l  list contents of from file\n",
                                    "   l  t  list contents of to file\n",
                                    "   ls    list contents of from directory\n",
                                    "   ls t  list contents of to directory\n", nullptr};

const char* const kOandP[] = {"   o  update old to new files - ie reverse normal update process \n",
                              "   p  prompt for permission to update\n", nullptr};

const char* const kRtoW[] = {"   r  update read only file to read only copy without prompting\n",
                             "   s  list only those files being updated or unusually different\n",
                             "   t  tree - update files from lower directories as well\n",
                             "   u  update (ie copy) all files\n",
                             "   v  verify any file updated\n",
                             "   w  set read only (write protect) on files being updated\n",
                             nullptr};

// A doubled backslash prints as one, so columns must be counted in the printed text: the
// c:\\backup row looks three columns too wide here but lines up on screen.
const char* const kExamples[] = {
    "   update *.* a:                   update all files to a:\n",
    "   update *.exe a: /e              update all *.exe files if already on a:\n",
    "   update *.* a: ~junk ~junk1      update all files except junk and junk1\n",
    "   update c:\\subdir\\*.* c:\\backup  update all files to another directory\n",
    "   update c:\\subdir a: /art        update all files including read only and\n",
    "                                     those in the directories below\n",
    "   update a:*.* c:\\subdir /abrt    restore lost files or update identical\n",
    "                                     filestore on another machine\n",
    "   update a:*.* c:\\subdir /or      restore directory to last update state\n",
    "   update c:\\subdir a: /d          update directory only to a:\n",
    "   update c:\\subdir\\file.dat a:\\subdir  update file.dat to a:subdir which\n",
    "                                    which must already exist\n",
    "   update @*                       update commands read from keyboard\n",
    nullptr};

// The last row has no line end, so mode 0 finishes with the output still on that row.
const char* const kFileExamples[] = {
    "   update @a:\\back.dat             update commands read from file a:\\back.dat\n",
    "     where a:\\back.dat could contain:\n",
    "       /* Title & back up PROG     comment\n",
    "       title c:\\prog\\*.for         title all *.for files\n",
    "       delete c:\\*.map             delete all *.map files\n",
    "       update c:\\prog\\*.for a:\\    update all *.for files\n",
    "       update c:\\prog\\*.exe a:\\    update all *.exe files\n",
    "   update @b:\\back.dat /:ab        update commands read from file b:\\back.dat\n",
    "                                   and all references to a: changed to b:.\n",
    "   update @a:\\back.dat /:cd        update commands read from file a:\\back.dat\n",
    "                                   and all references to c: changed to d:.\n",
    "   update @a:\\back.dat /^ab        update to multiple floppy discs on a: then\n",
    "                                   b: then a: again etc",
    nullptr};

// Returns false at the first page break where the user stops, leaving the rest unwritten, and true
// once the last row is out. The version is used in mode 0 only.
bool help_body(const char* version, int mode) {
  if (mode == 0) {
    out_printf("\nUpdate v%s format is:\n\n", version);
    show_all(kHeader);
  } else {
    show("\n\nAnswer with one or more of the following letters\n\n");
  }
  if (mode == 2) {
    show_all(kDiscReplies);
    // This page already takes 20 rows with its heading; the 9 rows up to the next break would make
    // 29 and scroll the top away.
    if (!page_break()) return false;
  }
  show_all(kAtoF);
  if (mode == 1) show("   g  give details of files\n");
  // The row is left open so that mode 0, where help ends the program, can add to it before the
  // line end.
  show("   h  display this help information");
  if (mode == 0) show(" and terminate");
  show("\n");
  show_all(kIandJ);
  // In mode 0 this is the tightest page: 15 rows of heading, 6 for a to f, 1 for h and 2 for i and
  // j make 24, leaving one row for the question. Another row above would push the first one off
  // the screen.
  if (!page_break()) return false;
  show("   k  cache disc i/o\n");
  if (mode == 1) show_all(kListReplies);
  if (mode != 2) show("   m  update to multiple floppy discs\n");
  show(mode == 1 ? "   n  do not update the file\n" : "   n  do not actually update any files \n");
  show_all(kOandP);
  if (mode != 0) show("   q  quit - abort the update\n");
  show_all(kRtoW);
  if (mode != 0) show("   x  string   execute string as a command eg: x format a:\n");
  if (mode == 1) show("   y  yes - update the file\n");
  show("   z  delete file if no copy found (use with care)\n");
  show("   ?  display this help information");
  if (mode == 0) show(" and terminate");
  show("\n");
  show("   ~  negate meaning of next option\n");
  // Mode 2 has already described the underscore among the disc replies, and mode 1 does not offer
  // it.
  if (mode == 0)
    out_printf("   %c  make this the last in a multiple disc series (use with care)\n", '_');
  // In the reply modes a blank row takes the place of the :xy text.
  show(mode == 0 ? "   :xy substitute all references to disc x: with disc y:\n" : "\n");
  if (mode != 1) {
    show("   ^xy substitute all references to disc x: with disc y: on alternate\n");
    show("       multiple floppies thus alternating drives\n");
  }
  if (mode == 0) {
    show("\n");
    // The page before this break has 19 rows in mode 0, and the 14 rows of examples would not fit
    // below it.
    if (!page_break()) return false;
    show("Examples are:\n");
    show_all(kExamples);
    if (!page_break()) return false;
    show("\nExamples using a command file are:\n");
    show_all(kFileExamples);
  }
  return true;
}

}  // namespace

int print_help(const char* version, int mode) {
  bool done = help_body(version, mode);
  // The last page has no break after it, so its text is flushed here; a stopped listing passes
  // through here as well.
  out_flush();
  // The sense turns round: true from help_body becomes 0, a stopped listing 1.
  return done ? 0 : 1;
}
