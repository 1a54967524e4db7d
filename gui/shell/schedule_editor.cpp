/*
 * Provides a modal dialog for editing the scheduled scan: its folders, weekdays, time of day and
 * what is done with threats. The constructor builds the widgets and fills them from the settings
 * file. schedule() reads the widgets back into a ScanSchedule. accept() saves it, either as a
 * request over the settings socket when one is named or by rewriting the settings file, and on any
 * failure shows an error box and keeps the dialog open.
 */
#include "gui/shell/schedule_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "gui/common/message_boxes.h"
#include "gui/settings/settings_request.h"
#include "gui/settings/settings_table.h"
#include "gui/shell/folder_browser.h"
#include "platform/ascii_case.h"

namespace {

// Minutes after midnight, used when the stored time is missing or does not parse; 120 shows as
// 02:00 through minute / 60 and minute % 60.
constexpr int kDefaultMinute = 2 * 60;  // 02:00, when the machine is least used
// Index i is bit i of the day mask, so Monday is bit 0 and Sunday bit 6; days_ must not hold more
// entries than this table.
const char* const kDayLabels[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

QString cannot_save(const std::string& path, const std::string& reason) {
    return QStringLiteral("Cannot save the schedule in \"%1\". %2")
        .arg(QString::fromStdString(path), QString::fromStdString(reason));
}

}  // namespace

ScheduleEditor::ScheduleEditor(std::string settings_path, std::string settings_socket, QWidget* parent)
    : QDialog(parent), path_(std::move(settings_path)), socket_(std::move(settings_socket)) {
    setWindowTitle(QStringLiteral("Scheduled scan"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Folders the scheduled scan scans, with everything below them (none: "
                                            "no scheduled scan):"),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    folders_ = new QListWidget(this);
    folders_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(folders_);
    auto* folderRow = new QHBoxLayout;
    addFolder_ = new QPushButton(QStringLiteral("Add folder..."), this);
    remove_ = new QPushButton(QStringLiteral("Remove"), this);
    folderRow->addStretch();
    folderRow->addWidget(addFolder_);
    folderRow->addWidget(remove_);
    layout->addLayout(folderRow);

    auto* form = new QFormLayout;
    auto* dayRow = new QHBoxLayout;
    for (std::size_t day = 0; day < days_.size(); ++day) {
        days_[day] = new QCheckBox(QString::fromLatin1(kDayLabels[day]), this);
        dayRow->addWidget(days_[day]);
    }
    form->addRow(QStringLiteral("Days:"), dayRow);
    time_ = new QTimeEdit(this);
    time_->setDisplayFormat(QStringLiteral("HH:mm"));
    form->addRow(QStringLiteral("Time:"), time_);
    action_ = new QComboBox(this);
    action_->addItem(QStringLiteral("Report only"));
    action_->addItem(QStringLiteral("Move to Quarantine"));
    form->addRow(QStringLiteral("Threats found:"), action_);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    resize(460, 340);

    connect(addFolder_, &QAbstractButton::clicked, this, [this] {
        // chooseFolder_, when set, replaces the folder browser; an empty answer or a folder
        // already in the list adds nothing.
        const QString chosen = chooseFolder_ ? chooseFolder_() : browse_for_folder(*this);
        if (!chosen.isEmpty() && folders_->findItems(chosen, Qt::MatchExactly).isEmpty()) folders_->addItem(chosen);
    });
    // Deleting a QListWidgetItem takes it out of the list, so deleting the selected items is the
    // whole removal, several at once under extended selection.
    connect(remove_, &QAbstractButton::clicked, this, [this] { qDeleteAll(folders_->selectedItems()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &ScheduleEditor::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ScheduleEditor::reject);

    // The widgets are filled last, once every widget show_schedule writes into exists.
    show_schedule(settings::IniFile::load(path_));
}

// Each key is shown as far as it reads, so a schedule switched off by removing its folders
// keeps its days and time for the next time.
void ScheduleEditor::show_schedule(const settings::IniFile& file) {
    using settings::kSettingsSection;
    for (const auto& folder :
         settings::decode_folder_list(file.read_string(kSettingsSection, settings::kScheduleFoldersKey).value_or("")))
        folders_->addItem(QString::fromStdString(folder));
    const unsigned days =
        settings::parse_day_list(file.read_string(kSettingsSection, settings::kScheduleDaysKey).value_or(""));
    // Bit `day` of the mask checks that day's box; for example, a mask of 0b101 checks Mon and
    // Wed.
    for (std::size_t day = 0; day < days_.size(); ++day) days_[day]->setChecked((days & (1u << day)) != 0);
    const int minute =
        settings::parse_time_of_day(file.read_string(kSettingsSection, settings::kScheduleTimeKey).value_or(""))
            .value_or(kDefaultMinute);
    time_->setTime(QTime(minute / 60, minute % 60));
    const auto action = file.read_string(kSettingsSection, settings::kScheduleActionKey).value_or("");
    // Only "Quarantine", in any ASCII case, selects the second entry; any other value, including a
    // missing key, shows "Report only".
    action_->setCurrentIndex(platform::equal_ignoring_ascii_case(action, "Quarantine") ? 1 : 0);
}

settings::ScanSchedule ScheduleEditor::schedule() const {
    settings::ScanSchedule schedule;
    for (int row = 0; row < folders_->count(); ++row)
        schedule.folders.push_back(folders_->item(row)->text().toStdString());
    for (std::size_t day = 0; day < days_.size(); ++day)
        if (days_[day]->isChecked()) schedule.days |= 1u << day;
    // Seconds are dropped; 09:30 gives 570, the inverse of the split in show_schedule.
    schedule.minute_of_day = time_->time().hour() * 60 + time_->time().minute();
    schedule.action =
        action_->currentIndex() == 1 ? settings::ScheduleAction::Quarantine : settings::ScheduleAction::Report;
    return schedule;
}

// The file is read again here, so settings saved since the editor opened are kept too.
void ScheduleEditor::accept() {
    if (!socket_.empty()) {
        // The schedule is written into an empty scratch file only to get the four keys' encoded
        // values, which are then read back as strings.
        settings::IniFile keys;
        settings::write_scan_schedule(keys, schedule());
        settings::SettingValues values;
        for (const char* key : {settings::kScheduleFoldersKey, settings::kScheduleDaysKey, settings::kScheduleTimeKey,
                                settings::kScheduleActionKey})
            values.emplace_back(key, keys.read_string(settings::kSettingsSection, key).value_or(""));
        const auto request = settings::format_settings_request(values);
        // A null request is reported as a line end in a folder name; otherwise a non-empty
        // returned text is the reason the send failed.
        const std::string why =
            request ? settings::send_settings_request(socket_, *request) : "a folder name holds a line end";
        if (!why.empty()) {
            vam::MessageBoxes::show(vam::MessageKind::Error, cannot_save(path_, why));
            // Returning without accepting keeps the dialog open with its edits after the error
            // box.
            return;
        }
        QDialog::accept();
        return;
    }
    settings::IniFile::Status status{};
    std::string reason;
    auto file = settings::IniFile::load(path_, &status, &reason);
    // Only Unreadable stops the save; any other status goes on with the file as load returned it.
    if (status == settings::IniFile::Status::Unreadable) {
        vam::MessageBoxes::show(vam::MessageKind::Error, cannot_save(path_, reason));
        return;
    }
    settings::write_scan_schedule(file, schedule());
    // A failed save also keeps the dialog open, with save's reason in the error box.
    if (!file.save(path_, &reason)) {
        vam::MessageBoxes::show(vam::MessageKind::Error, cannot_save(path_, reason));
        return;
    }
    QDialog::accept();
}
