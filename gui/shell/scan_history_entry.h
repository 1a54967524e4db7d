// A scan run from the window in the scan history: its roots, the files it requested and the rows
// of its results list (the detections and what was done). The verdicts of a run come in after
// its walk, so the record is kept open until they have settled: it is appended once no new row
// has come for a few seconds, or at once when the next run starts or the window goes.
#pragma once
#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "gui/scanning/scan_history.h"

class QTreeWidget;

class ScanHistoryEntry : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kSettleTime{5};

    // results: the window's results list, which outlives this.
    ScanHistoryEntry(std::string data_root, QTreeWidget& results, QObject* parent = nullptr);
    // Appends what is still open.
    ~ScanHistoryEntry() override;
    Q_DISABLE_COPY_MOVE(ScanHistoryEntry)

    // A run has ended: opens its record, after appending the one still open.
    void runEnded(std::chrono::system_clock::time_point start, const std::vector<std::string>& roots,
                  std::int64_t files);
    // Appends the open record with the rows the list holds now. A failure goes to the "vamgui"
    // log, never to a dialog.
    void append();

private:
    std::string path_;
    QTreeWidget& results_;
    std::optional<scanning::ScanRecord> open_;
    QTimer settle_;
};
