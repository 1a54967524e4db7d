/*
 * Mirrors each row of the shared settings table in one widget and moves values between those
 * widgets and the settings file. The constructor sets widget ranges from the table and fills in
 * each row's when_missing value; LoadSettings then overwrites those values from the file. value
 * and setValue are the single mapping between a Setting and its widget, used by loading, saving
 * and resetting. The save button updates the autostart entry and then writes the file. The
 * defaults button applies each row's after_default value as if the user chose it, while cancel and
 * the custom scan choice are only reported through signals.
 */
#include "gui/settings/SettingsPage.h"

#include "gui/settings/IniFile.h"
#include "gui/settings/StartupEntry.h"
#include "gui/shell/ErrorReport.h"
#include "gui/shell/MessageBoxes.h"
#include "platform/autostart.h"
#include "platform/component_log.h"
#include "ui_SettingsPage.h"

using settings::Setting;
using settings::SettingType;

namespace {

// The " Scan " group's item "Custom", which scans by the user's extension list.
constexpr int kCustomScanMode = 2;

}  // namespace

SettingsPage::SettingsPage(settings::SettingsPlaces places, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::SettingsPage>()), places_(std::move(places)) {
    ui->setupUi(this);
    // The spin boxes and track bar take their bounds from the same table rows that describe each
    // setting, so the widgets and the table share one range.
    const auto range = [](Setting setting) { return settings::row_of(setting); };
    ui->SpinEdit1->setRange(range(Setting::UpdateInterval).minimum, range(Setting::UpdateInterval).maximum);
    ui->SpinEdit2->setRange(range(Setting::Transparency).minimum, range(Setting::Transparency).maximum);
    ui->SpinEdit3->setRange(range(Setting::MaxFileSize).minimum, range(Setting::MaxFileSize).maximum);
    ui->TrackBar1->setRange(range(Setting::Heuristics).minimum, range(Setting::Heuristics).maximum);
    // restoring is true here, so radio groups take their start value without emitting clicked, and
    // RadioGroup1Click cannot fire customScanChosen during construction.
    for (const auto& row : settings::kSettingRows) setValue(row.setting, row.when_missing, true);

    // A vam::Error thrown by writeSettingsFile propagates into vam::runHandler, the wrapper around
    // each handler, rather than straight out of the Qt slot.
    connect(ui->JvXPButton1, &QPushButton::clicked, this, [this] { vam::runHandler([this] { JvXPButton1Click(); }); });
    connect(ui->JvXPButton2, &QPushButton::clicked, this, [this] { vam::runHandler([this] { JvXPButton2Click(); }); });
    connect(ui->JvXPButton3, &QPushButton::clicked, this, [this] { vam::runHandler([this] { JvXPButton3Click(); }); });
    connect(ui->RadioGroup1, &RadioGroup::clicked, this, [this] { vam::runHandler([this] { RadioGroup1Click(); }); });
}

SettingsPage::~SettingsPage() = default;

// Reads the widget state as the integer kept in the file: radio groups give their item index (-1
// for no choice), and check boxes give 1 or 0.
int SettingsPage::value(Setting setting) const {
    switch (setting) {
        case Setting::ScanFiles:
            return ui->RadioGroup1->itemIndex();
        case Setting::Action:
            return ui->RadioGroup2->itemIndex();
        case Setting::AutoStart:
            return ui->CheckBox2->isChecked() ? 1 : 0;
        case Setting::Update:
            return ui->CheckBox1->isChecked() ? 1 : 0;
        case Setting::UpdateInterval:
            return ui->SpinEdit1->value();
        case Setting::Heuristics:
            return ui->TrackBar1->value();
        case Setting::Transparency:
            return ui->SpinEdit2->value();
        case Setting::MaxFileSize:
            return ui->SpinEdit3->value();
    }
    // Reached only for a value outside the enumeration, since each case returns.
    return 0;
}

// With restoring set, radio groups use restoreItemIndex, which skips the clicked signal; other
// widgets take the value the same way in both modes. A Boolean setting is checked for any non-zero
// value.
void SettingsPage::setValue(Setting setting, int value, bool restoring) {
    const auto choose = [&](RadioGroup* group) {
        if (restoring)
            group->restoreItemIndex(value);
        else
            group->setItemIndex(value);
    };
    switch (setting) {
        case Setting::ScanFiles:
            choose(ui->RadioGroup1);
            return;
        case Setting::Action:
            choose(ui->RadioGroup2);
            return;
        case Setting::AutoStart:
            ui->CheckBox2->setChecked(value != 0);
            return;
        case Setting::Update:
            ui->CheckBox1->setChecked(value != 0);
            return;
        case Setting::UpdateInterval:
            ui->SpinEdit1->setValue(value);
            return;
        case Setting::Heuristics:
            ui->TrackBar1->setValue(value);
            return;
        case Setting::Transparency:
            ui->SpinEdit2->setValue(value);
            return;
        case Setting::MaxFileSize:
            ui->SpinEdit3->setValue(value);
            return;
    }
}

// Each row is read under its read_name with when_missing as the fallback; Boolean rows treat a
// non-zero fallback as true and come back as 1 or 0. Restoring mode keeps customScanChosen from
// firing on load.
void SettingsPage::LoadSettings() {
    const auto file = settings::IniFile::load(places_.settings_file);
    for (const auto& row : settings::kSettingRows) {
        const int value = row.type == SettingType::Boolean
                              ? file.read_bool(settings::kSettingsSection, row.read_name, row.when_missing != 0)
                              : file.read_integer(settings::kSettingsSection, row.read_name, row.when_missing);
        setValue(row.setting, value, true);
    }
}

// The file is read again just before it is written, so lines added by hand since the start
// survive; one that exists but cannot be read is not replaced, or they would be lost.
void SettingsPage::writeSettingsFile() const {
    const std::string& path = places_.settings_file;
    // Logs the detailed reason under "vamgui" but throws only a general message naming the path,
    // so callers see the same error for an unreadable file and for a failed save.
    const auto refuse = [&](const std::string& reason) {
        platform::log_component_line("vamgui", "cannot write " + path + ": " + reason);
        throw vam::Error("Unable to write to " + path);
    };
    settings::IniFile::Status status{};
    std::string reason;
    auto file = settings::IniFile::load(path, &status, &reason);
    // Any other load status goes on with whatever contents were loaded.
    if (status == settings::IniFile::Status::Unreadable) refuse(reason);
    // Keys are written in kWriteOrder under write_name, a separate field from the read_name that
    // LoadSettings uses.
    for (const Setting setting : settings::kWriteOrder) {
        const auto& row = settings::row_of(setting);
        if (row.type == SettingType::Boolean)
            file.write_bool(settings::kSettingsSection, row.write_name, value(setting) != 0);
        else
            file.write_integer(settings::kSettingsSection, row.write_name, value(setting));
    }
    if (!file.save(path, &reason)) refuse(reason);
}

// The autostart entry is changed before the file is written, so if writing throws, the entry
// already matches the check box while the file does not, and the success box is not shown.
void SettingsPage::JvXPButton1Click() {
    platform::Autostart autostart(places_.autostart_folder);
    if (ui->CheckBox2->isChecked())
        settings::AddStartupEntry(autostart, settings::kStartupEntryName, places_.guardian_program);
    else
        settings::RemoveStartupEntry(autostart, settings::kStartupEntryName);
    writeSettingsFile();
    vam::MessageBoxes::show(vam::MessageKind::Information, QStringLiteral("Settings successfully saved!"));
}

void SettingsPage::JvXPButton2Click() {
    // Applied with restoring false, so a radio group that changes runs its click handlers: moving
    // RadioGroup1 to index 2 emits customScanChosen. Nothing is saved until the save button is
    // used.
    for (const auto& row : settings::kSettingRows) setValue(row.setting, row.after_default, false);
}

void SettingsPage::JvXPButton3Click() {
    emit cancelled();
}

void SettingsPage::RadioGroup1Click() {
    // Index 2 is the Custom item; other choices emit nothing.
    if (ui->RadioGroup1->itemIndex() == kCustomScanMode) emit customScanChosen();
}
