// The scan history, opened from the scan page: every recorded scan (the window's, vamscan's),
// newest first, with its detections and what was done below each. Read when opened; a history
// that cannot be read says so in the dialog.
#pragma once
#include <QDialog>
#include <string>

class QLabel;
class QTreeWidget;

class ScanHistoryDialog : public QDialog {
    Q_OBJECT

public:
    // folder: the data root (a scratch folder in tests); the history shown is this account's
    // (scanning::own_history_file).
    explicit ScanHistoryDialog(const std::string& folder, QWidget* parent = nullptr);

    QTreeWidget* scanList() const { return list_; }
    QLabel* summaryLabel() const { return summary_; }

private:
    QTreeWidget* list_;
    QLabel* summary_;
};
