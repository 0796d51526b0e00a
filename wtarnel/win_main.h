// The real windows of wtarnel over the win_layer: the main dialog
// WTARNELDLGBOX with its menu, the progress dialog LISTBKUPDLGBOX and the
// red entry box DIRDLGBOX, laid out from their templates in dialog units
// and bound to the MainDialog and ListRun logic. The logic decides; these
// windows only pass the user's actions in and show the state back.
#pragma once

#include <string>

// Opens the main dialog and runs it until it closes; returns the exit
// status (0).
int run_main_dialog(const std::string& about_text);
