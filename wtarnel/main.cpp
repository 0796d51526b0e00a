// wtarnel: the desktop front end that runs tarnel on a directory, or on
// every directory of a backup list in turn. One instance at a time: a
// second one ends at once, with status 0 and no message.
#include "wtarnel/about_text.h"
#include "wtarnel/instance_lock.h"
#include "wtarnel/win_main.h"

int main() {
  InstanceLock lock;
  if (!lock.acquire()) return 0;
  return run_main_dialog(kAboutResource);
}
