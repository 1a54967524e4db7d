// The scheduled scan's editor, opened by "Schedule..." on the settings page: the folders, the
// days, the time and what is done with a threat found, kept as the Schedule* keys of vam.ini
// (which "vamscan --scheduled" reads). Modal; OK writes the four keys through the INI module,
// keeping every other line of the file, and says why when it cannot, staying open with nothing
// lost; Cancel leaves the file as it was. No folder means no scheduled scan.
#pragma once
#include <QDialog>
#include <array>
#include <functional>
#include <string>

#include "gui/settings/scan_schedule.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QTimeEdit;

class ScheduleEditor : public QDialog {
    Q_OBJECT

public:
    // settings_path: vam.ini (of the data root; a scratch file in tests), read here.
    // settings_socket: empty when the file is the user's own to write; installed, where it is
    // root's, the scan server's settings socket, which OK asks to write the four keys.
    explicit ScheduleEditor(std::string settings_path, std::string settings_socket = {}, QWidget* parent = nullptr);

    // What the editor holds now.
    settings::ScanSchedule schedule() const;

    QListWidget* folderList() const { return folders_; }
    QAbstractButton* addFolderButton() const { return addFolder_; }
    QAbstractButton* removeButton() const { return remove_; }
    QCheckBox* dayBox(int monday_based_day) const { return days_.at(static_cast<std::size_t>(monday_based_day)); }
    QTimeEdit* timeEdit() const { return time_; }
    QComboBox* actionBox() const { return action_; }
    QAbstractButton* okButton() const { return ok_; }

    // The folder chooser of "Add folder..."; tests give their own.
    void setFolderChooser(std::function<QString()> chooser) { chooseFolder_ = std::move(chooser); }

    void accept() override;

private:
    void show_schedule(const settings::IniFile& file);

    std::string path_;
    std::string socket_;
    std::function<QString()> chooseFolder_;
    QListWidget* folders_;
    QAbstractButton* addFolder_;
    QAbstractButton* remove_;
    std::array<QCheckBox*, 7> days_{};
    QTimeEdit* time_;
    QComboBox* action_;
    QAbstractButton* ok_;
};
