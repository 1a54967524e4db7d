// The settings page: a control for each setting, the live settings of this run, read from vam.ini
// once at start and written back only by "Save", which also applies the start at logon of the
// resident program. Other pages read a control's current value when they need it. Installed,
// where the data root's vam.ini is root's, "Save" writes the window's own settings into the
// user's file and asks the scan server for a change of those root obeys (SettingsPlaces).
#pragma once
#include <QWidget>
#include <memory>
#include <string>

#include "gui/settings/settings_table.h"

class QAbstractButton;
class QComboBox;
class QSlider;
class RadioGroup;
class SpinEdit;

namespace Ui {
class SettingsPage;
}

namespace settings {

struct SettingsPlaces {
    std::string settings_file;     // the data root and "vam.ini"
    std::string autostart_folder;  // the user's own folder, where the start-at-logon entry is written
    std::string guardian_program;  // the resident program registered to start at logon
    // The machine-wide entries, read to tell whether the user has anything to switch off; empty
    // for none.
    std::string system_autostart_folder = {};
    // Installed, where the data root's file is root's (settings_layout.h): the user's own file,
    // which holds the settings root does not obey (the data root's values count until it has
    // them), and the scan server's settings socket, asked to change those root obeys. Both
    // empty: everything is read from and written to settings_file.
    std::string user_settings_file = {};
    std::string settings_socket = {};
};

}  // namespace settings

class SettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit SettingsPage(settings::SettingsPlaces places, QWidget* parent = nullptr);
    ~SettingsPage() override;
    Q_DISABLE_COPY_MOVE(SettingsPage)

    // Reads the settings file into the controls; a missing file, key or number gives the
    // defaults, and each control brings its value into range. A saved "Custom" scan mode is
    // restored without running the scan group's click handlers: no editor is asked to open
    // while the program is still starting.
    void LoadSettings();

    // The control's current value (a Boolean as 0 or 1), saved or not.
    int value(settings::Setting setting) const;

    // The page's parts; the form gives them the product's object names (in the comments).
    RadioGroup* scanModeGroup() const;          // RadioGroup1
    RadioGroup* actionGroup() const;            // RadioGroup2
    QAbstractButton* updateBox() const;         // CheckBox1
    SpinEdit* updateIntervalField() const;      // SpinEdit1
    QSlider* heuristicsBar() const;             // TrackBar1
    SpinEdit* transparencyField() const;        // SpinEdit2
    SpinEdit* maxFileSizeField() const;         // SpinEdit3
    QAbstractButton* startAtLogonBox() const;   // CheckBox2
    QComboBox* scanPaceBox() const;             // "Scan pace": Specified, Fast
    QAbstractButton* exclusionsButton() const;  // "Exclusions..."
    // "Real-time protection": the scan server reads vam.ini again by itself once it changed.
    QAbstractButton* realtimeProtectionBox() const;
    QAbstractButton* saveButton() const;     // JvXPButton1
    QAbstractButton* defaultButton() const;  // JvXPButton2
    QAbstractButton* cancelButton() const;   // JvXPButton3

signals:
    // "Cancel": the main window makes the scan page current.
    void cancelled();
    // "Custom" became the scan mode by a change on the page (never by LoadSettings): the
    // extension list editor is to be shown.
    void customScanChosen();
    // "Exclusions...": the main window opens the exclusion list editor.
    void exclusionsWanted();

private:
    void setValue(settings::Setting setting, int value, bool restoring);
    void applyStartAtLogon() const;
    void writeSettingsFile() const;
    void writeSharedSettings() const;

    void JvXPButton1Click();  // "Save"
    void JvXPButton2Click();  // "Default"
    void JvXPButton3Click();  // "Cancel"
    void RadioGroup1Click();  // the " Scan " group's choice changed

    std::unique_ptr<Ui::SettingsPage> ui_;
    settings::SettingsPlaces places_;
};
