/*
 * Shows a read-only dialog of this account's scan history. Each record becomes a top-level tree
 * row with its start time, program, targets, file count, detection count and duration, and each of
 * its detections becomes a child line beneath it. The history file is read once, in the
 * constructor. A runtime_error from that read puts its text in the summary label and leaves the
 * list empty.
 */
#include "gui/shell/scan_history_dialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "gui/scanning/scan_history.h"

namespace {

// Truncates to whole seconds since the epoch and formats in local time, so an instant at
// 12:00:01.9 shows as 12:00:01.
QString local_time(std::chrono::system_clock::time_point when) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString joined(const std::vector<std::string>& texts) {
    QStringList parts;
    for (const std::string& text : texts) parts << QString::fromStdString(text);
    return parts.join(QStringLiteral(", "));
}

QTreeWidgetItem* scan_item(const scanning::ScanRecord& record) {
    // The duration is truncated to whole seconds, so a 999 ms run shows as "0 s".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(record.end - record.start).count();
    auto* item = new QTreeWidgetItem(QStringList{local_time(record.start), QString::fromStdString(record.program),
                                                 joined(record.targets), QString::number(record.files),
                                                 QString::number(static_cast<qlonglong>(record.detections.size())),
                                                 QStringLiteral("%1 s").arg(seconds)});
    // One line per detection under its scan; spanned across the columns once in the list.
    for (const scanning::HistoryDetection& detection : record.detections) {
        // Each line is created with the scan row as its parent, so the row owns it and frees it;
        // its single text fills only the first column until it is spanned.
        new QTreeWidgetItem(
            item, QStringList{QStringLiteral("%1: %2 (%3)")
                                  .arg(QString::fromStdString(detection.path), QString::fromStdString(detection.name),
                                       QString::fromStdString(detection.action))});
    }
    return item;
}

}  // namespace

ScanHistoryDialog::ScanHistoryDialog(const std::string& folder, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Scan history"));
    auto* layout = new QVBoxLayout(this);
    summary_ = new QLabel(this);
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    list_ = new QTreeWidget(this);
    list_->setHeaderLabels({QStringLiteral("Started"), QStringLiteral("By"), QStringLiteral("Scanned"),
                            QStringLiteral("Files"), QStringLiteral("Detections"), QStringLiteral("Took")});
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 360);

    const std::string path = scanning::own_history_file(folder);
    try {
        const std::vector<scanning::ScanRecord> records = scanning::read_scan_history(path);
        // The records are walked back to front, so the last record in the file appears at the top.
        for (auto record = records.rbegin(); record != records.rend(); ++record) {
            QTreeWidgetItem* item = scan_item(*record);
            list_->addTopLevelItem(item);
            // Spanning is applied after the item is in the list, because it is a setting of the
            // view and takes effect through it.
            for (int child = 0; child < item->childCount(); ++child) item->child(child)->setFirstColumnSpanned(true);
        }
        list_->expandAll();
        // Exactly one record reads "1 scan"; any other count uses the plural, and for zero records
        // the empty-history text below replaces it.
        const QString count =
            records.size() == 1 ? QStringLiteral("1 scan") : QStringLiteral("%1 scans").arg(records.size());
        summary_->setText(records.empty()
                              ? QStringLiteral("No scan has been recorded yet.")
                              : count + QStringLiteral(", newest first; below each, what it found and what was done."));
    } catch (const std::runtime_error& error) {
        // Only runtime_error is caught; the list stays empty and the error message takes the
        // summary's place.
        summary_->setText(QString::fromStdString(error.what()));
    }
}
