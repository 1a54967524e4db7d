// The folder browser of "Folder": a Qt folder dialog set up as the product's one is, folders
// only, no button for making a new folder (a scan should not invite creating folders), and no
// folder chosen in advance, so "OK" without a pick is never the folder the program was started in.
#pragma once
#include <QString>

class QFileDialog;
class QWidget;

// Title, folders only, read-only (no "Create New Folder"), opened in the home folder with nothing
// selected in it.
void set_up_folder_browser(QFileDialog& dialog);

// Asks the user for a folder; the folder's full path, or empty when cancelled.
QString browse_for_folder(QWidget& owner);
