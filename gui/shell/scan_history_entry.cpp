/*
 * Gathers one window scan run into a history record and appends it to this account's history file
 * once its results have settled. runEnded opens the record. A single-shot timer, restarted by each
 * new results row, delays the append. append copies every top-level row of the results list into
 * the record as a detection. Any earlier open record is appended first, and the destructor appends
 * whatever is still open.
 */
#include "gui/shell/scan_history_entry.h"

#include <QTreeWidget>
#include <cstring>

#include "platform/component_log.h"

namespace {

// The results list's columns: "File Name", "Location", "Detection Name", "Action taken".
constexpr int kLocationColumn = 1;
constexpr int kDetectionColumn = 2;
constexpr int kActionColumn = 3;

}  // namespace

ScanHistoryEntry::ScanHistoryEntry(std::string data_root, QTreeWidget& results, QObject* parent)
    : QObject(parent), path_(scanning::own_history_file(data_root)), results_(results) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleTime);
    connect(&settle_, &QTimer::timeout, this, &ScanHistoryEntry::append);
    // A late verdict's row: its run's record waits for the rest.
    connect(results_.model(), &QAbstractItemModel::rowsInserted, this, [this] {
        // New rows extend the wait only while a record is open; rows that arrive before runEnded
        // do not start the timer.
        if (open_) settle_.start();
    });
}

ScanHistoryEntry::~ScanHistoryEntry() {
    append();
}

void ScanHistoryEntry::runEnded(std::chrono::system_clock::time_point start, const std::vector<std::string>& roots,
                                std::int64_t files) {
    append();
    scanning::ScanRecord record;
    record.start = start;
    record.end = std::chrono::system_clock::now();
    record.program = "vamgui";
    record.targets = roots;
    record.files = files;
    open_ = std::move(record);
    settle_.start();
}

void ScanHistoryEntry::append() {
    // A direct call cancels the pending timeout, which would otherwise fire and find nothing open.
    settle_.stop();
    if (!open_) return;
    scanning::ScanRecord record = std::move(*open_);
    open_.reset();
    for (int row = 0; row < results_.topLevelItemCount(); ++row) {
        const QTreeWidgetItem& item = *results_.topLevelItem(row);
        // Each detection is filled from the detection, location and action columns, in that order.
        record.detections.push_back({item.text(kDetectionColumn).toStdString(),
                                     item.text(kLocationColumn).toStdString(), item.text(kActionColumn).toStdString()});
    }
    if (const int error = scanning::append_scan_record(path_, record); error != 0)
        platform::log_component_line("vamgui", "cannot record the scan in " + path_ + ": " + std::strerror(error));
}
