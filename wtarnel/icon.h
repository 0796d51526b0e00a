// wtarnel's icon, drawn in code: a blue floppy disc with its silver shutter
// and a white label, an arrow across it. The same drawing is installed as
// wtarnel.svg for the desktop's menus.
#pragma once

#include <FL/Fl_RGB_Image.H>

#include <memory>

std::unique_ptr<Fl_RGB_Image> make_icon_image();
