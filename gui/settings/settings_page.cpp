/*
 * Binds each form control to a setting row. value reads a control and setValue sets one, while the
 * constructor, LoadSettings and "Default" walk kSettingRows through setValue. "Save" runs
 * applyStartAtLogon, then writeSharedSettings when a settings socket is set, then
 * writeSettingsFile. A failing step throws vam::Error, which skips the steps after it and the
 * success message. An empty settings_socket in places_ means one file holds everything.
 */
#include "gui/settings/settings_page.h"

#include <QAbstractButton>
#include <QComboBox>
#include <filesystem>

#include "gui/common/error_report.h"
#include "gui/common/handler_connection.h"
#include "gui/common/message_boxes.h"
#include "gui/settings/ini_file.h"
#include "gui/settings/settings_file.h"
#include "gui/settings/settings_request.h"
#include "gui/settings/startup_entry.h"
#include "platform/autostart.h"
#include "platform/component_log.h"
#include "ui_settings_page.h"

using settings::Setting;
using settings::SettingType;

namespace {

// The " Scan " group's item "Custom", which scans by the user's extension list.
constexpr int kCustomScanMode = 2;

}  // namespace

SettingsPage::SettingsPage(settings::SettingsPlaces places, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::SettingsPage>()), places_(std::move(places)) {
    ui_->setupUi(this);
    const auto range = [](Setting setting) { return settings::row_of(setting); };
    updateIntervalField()->setRange(range(Setting::UpdateInterval).minimum, range(Setting::UpdateInterval).maximum);
    transparencyField()->setRange(range(Setting::Transparency).minimum, range(Setting::Transparency).maximum);
    maxFileSizeField()->setRange(range(Setting::MaxFileSize).minimum, range(Setting::MaxFileSize).maximum);
    heuristicsBar()->setRange(range(Setting::Heuristics).minimum, range(Setting::Heuristics).maximum);
    // The page starts from the missing-file values before LoadSettings runs; restoring is true, so
    // the scan group's click handlers do not run.
    for (const auto& row : settings::kSettingRows) setValue(row.setting, row.when_missing, true);

    // Save, Default and Cancel go through vam::on_click; the exclusions button only forwards its
    // click as the exclusionsWanted signal.
    vam::on_click(saveButton(), this, &SettingsPage::JvXPButton1Click);
    vam::on_click(defaultButton(), this, &SettingsPage::JvXPButton2Click);
    vam::on_click(cancelButton(), this, &SettingsPage::JvXPButton3Click);
    connect(exclusionsButton(), &QAbstractButton::clicked, this, &SettingsPage::exclusionsWanted);
    vam::connect_handler(scanModeGroup(), &RadioGroup::clicked, this, &SettingsPage::RadioGroup1Click);
}

SettingsPage::~SettingsPage() = default;

int SettingsPage::value(Setting setting) const {
    switch (setting) {
        case Setting::ScanFiles:
            return scanModeGroup()->itemIndex();
        case Setting::Action:
            return actionGroup()->itemIndex();
        case Setting::AutoStart:
            return startAtLogonBox()->isChecked() ? 1 : 0;
        case Setting::Update:
            return updateBox()->isChecked() ? 1 : 0;
        case Setting::UpdateInterval:
            return updateIntervalField()->value();
        case Setting::Heuristics:
            return heuristicsBar()->value();
        case Setting::Transparency:
            return transparencyField()->value();
        case Setting::MaxFileSize:
            return maxFileSizeField()->value();
        case Setting::ScanPace:
            return scanPaceBox()->currentIndex();
        case Setting::RealtimeProtection:
            return realtimeProtectionBox()->isChecked() ? 1 : 0;
    }
    // Reached only for a value outside the enumeration, since every case returns.
    return 0;
}

void SettingsPage::setValue(Setting setting, int value, bool restoring) {
    // restoring picks restoreItemIndex, used by the constructor and LoadSettings so no click
    // handler fires; "Default" passes false and goes through setItemIndex.
    const auto choose = [&](RadioGroup* group) {
        if (restoring)
            group->restoreItemIndex(value);
        else
            group->setItemIndex(value);
    };
    switch (setting) {
        case Setting::ScanFiles:
            choose(scanModeGroup());
            return;
        case Setting::Action:
            choose(actionGroup());
            return;
        case Setting::AutoStart:
            startAtLogonBox()->setChecked(value != 0);
            return;
        case Setting::Update:
            updateBox()->setChecked(value != 0);
            return;
        case Setting::UpdateInterval:
            updateIntervalField()->setValue(value);
            return;
        case Setting::Heuristics:
            heuristicsBar()->setValue(value);
            return;
        case Setting::Transparency:
            transparencyField()->setValue(value);
            return;
        case Setting::MaxFileSize:
            maxFileSizeField()->setValue(value);
            return;
        case Setting::ScanPace: {
            const auto& row = settings::row_of(Setting::ScanPace);
            // The combo box gets no range from the constructor, so an out-of-range value from the
            // file is replaced here: 7, against the range 0 to 1, becomes the row's when_missing,
            // 0.
            scanPaceBox()->setCurrentIndex(value < row.minimum || value > row.maximum ? row.when_missing : value);
            return;
        }
        case Setting::RealtimeProtection:
            realtimeProtectionBox()->setChecked(value != 0);
            return;
    }
}

void SettingsPage::LoadSettings() {
    const auto shared = settings::IniFile::load(places_.settings_file);
    // Without a user file, an empty IniFile lacking every key stands in, so read_user_setting
    // takes each value from the shared file.
    const auto own =
        places_.user_settings_file.empty() ? settings::IniFile() : settings::IniFile::load(places_.user_settings_file);
    for (const auto& row : settings::kSettingRows)
        setValue(row.setting, settings::read_user_setting(row.setting, shared, own), true);
}

// The file is read again just before it is written, so lines added by hand since the start
// survive; one that exists but cannot be read is not replaced, or they would be lost.
void SettingsPage::writeSettingsFile() const {
    // A settings socket means the installed layout: the user's file takes the user-scope settings.
    // Without one, the data root's file takes all of them.
    const bool shared = !places_.settings_socket.empty();
    const std::string& path = shared ? places_.user_settings_file : places_.settings_file;
    // Logs the reason and throws, so Save stops and its success message is not shown.
    const auto refuse = [&](const std::string& reason) {
        platform::log_component_line("vamgui", "cannot write " + path + ": " + reason);
        throw vam::Error("Unable to write to " + path);
    };
    settings::IniFile::Status status{};
    std::string reason;
    auto file = settings::IniFile::load(path, &status, &reason);
    if (status == settings::IniFile::Status::Unreadable) refuse(reason);
    settings::write_setting_values(
        file, [this](Setting setting) { return value(setting); },
        shared ? settings::SettingScope::User : settings::SettingScope::All);
    if (shared) {
        std::error_code ignored;
        // On a first save the user's configuration folder may not exist yet; the error code is
        // discarded, and any failure to write is reported by file.save through refuse.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    }
    if (!file.save(path, &reason)) refuse(reason);
}

// Installed, the settings root obeys are root's file: only what changed is asked of the scan
// server, so a user who may not change them still saves their own.
void SettingsPage::writeSharedSettings() const {
    const std::string& path = places_.settings_file;
    // current is root's file as it stands, and wanted is a copy with the root-scope settings
    // written in, so comparing them key by key yields only what the controls change.
    const auto current = settings::IniFile::load(path);
    auto wanted = current;
    settings::write_setting_values(
        wanted, [this](Setting setting) { return value(setting); }, settings::SettingScope::Root);
    settings::SettingValues changes;
    for (const auto& row : settings::kSettingRows) {
        if (!row.obeyed_by_root) continue;
        const auto now = wanted.read_string(settings::kSettingsSection, row.read_name);
        // A key is sent when wanted holds it and its text differs from current's, which includes a
        // key current lacks. An addition still at its missing value is absent from wanted and is
        // not sent.
        if (now && now != current.read_string(settings::kSettingsSection, row.read_name))
            changes.emplace_back(row.write_name, *now);
    }
    // When nothing changed, no connection to the server is made at all.
    if (changes.empty()) return;
    const std::string why = settings::send_settings_request(places_.settings_socket,
                                                            settings::format_settings_request(changes).value_or(""));
    // Any non-empty result, whether the server's refusal or a failure to reach it, is logged and
    // thrown.
    if (!why.empty()) {
        platform::log_component_line("vamgui", "cannot change " + path + ": " + why);
        throw vam::Error("Unable to write to " + path);
    }
}

// The start at logon first: when it cannot be registered, the file is left as it was.
void SettingsPage::JvXPButton1Click() {
    applyStartAtLogon();
    // The shared request comes before the user's file, so a refused change leaves that file
    // unwritten as well.
    if (!places_.settings_socket.empty()) writeSharedSettings();
    writeSettingsFile();
    vam::MessageBoxes::show(vam::MessageKind::Information, QStringLiteral("Settings successfully saved!"));
}

void SettingsPage::applyStartAtLogon() const {
    platform::Autostart autostart(places_.autostart_folder, places_.system_autostart_folder);
    // Acts on the box's current state each time Save runs: checked adds the entry naming
    // guardian_program, unchecked removes it.
    if (startAtLogonBox()->isChecked())
        settings::AddStartupEntry(autostart, settings::kStartupEntryName, places_.guardian_program);
    else
        settings::RemoveStartupEntry(autostart, settings::kStartupEntryName);
}

void SettingsPage::JvXPButton2Click() {
    // Sets every control to its row's after_default with restoring false, so the scan group
    // changes as by a user's choice; nothing is written until Save.
    for (const auto& row : settings::kSettingRows) setValue(row.setting, row.after_default, false);
}

void SettingsPage::JvXPButton3Click() {
    emit cancelled();
}

void SettingsPage::RadioGroup1Click() {
    // Only a change to index 2 asks for the extension list editor; the other modes emit nothing.
    if (scanModeGroup()->itemIndex() == kCustomScanMode) emit customScanChosen();
}

// Each accessor maps a role to the form's widget, so the rest of the page does not name the form's
// objects.
RadioGroup* SettingsPage::scanModeGroup() const {
    return ui_->RadioGroup1;
}

RadioGroup* SettingsPage::actionGroup() const {
    return ui_->RadioGroup2;
}

QAbstractButton* SettingsPage::updateBox() const {
    return ui_->CheckBox1;
}

SpinEdit* SettingsPage::updateIntervalField() const {
    return ui_->SpinEdit1;
}

QSlider* SettingsPage::heuristicsBar() const {
    return ui_->TrackBar1;
}

SpinEdit* SettingsPage::transparencyField() const {
    return ui_->SpinEdit2;
}

SpinEdit* SettingsPage::maxFileSizeField() const {
    return ui_->SpinEdit3;
}

QAbstractButton* SettingsPage::startAtLogonBox() const {
    return ui_->CheckBox2;
}

QComboBox* SettingsPage::scanPaceBox() const {
    return ui_->scanPaceBox;
}

QAbstractButton* SettingsPage::realtimeProtectionBox() const {
    return ui_->realtimeProtectionBox;
}

QAbstractButton* SettingsPage::exclusionsButton() const {
    return ui_->exclusionsButton;
}

QAbstractButton* SettingsPage::saveButton() const {
    return ui_->JvXPButton1;
}

QAbstractButton* SettingsPage::defaultButton() const {
    return ui_->JvXPButton2;
}

QAbstractButton* SettingsPage::cancelButton() const {
    return ui_->JvXPButton3;
}
