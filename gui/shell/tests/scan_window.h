// Test helper for the main window scanning against a real scan server: the window's setup on
// scratch folders and the detection list read as sorted rows.
#pragma once
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>
#include <chrono>
#include <memory>
#include <string>

#include "gui/shell/main_window.h"
#include "test_support/test_support.h"

namespace scan_window {

// A window on the data folder `data` (its settings file "vam.ini" there) that loads no
// remediation database, never moves by the window system and never ends the program.
inline ShellSetup window_setup(const test_support::TempDir& data) {
    ShellSetup setup;
    setup.data_root = data.path();
    setup.settings = {data.file("vam.ini"), data.file("autostart"), data.file("guardian")};
    setup.load_cleaner_db = [] {};
    setup.start_system_move = [](QWindow&) { return false; };
    setup.end_program = [] {};
    return setup;
}

// A window on the data folder `data` with the settings file holding `settings` lines (after
// "[Settings]"), linked to the scan server `instance`; "Folder" picks `folder`, requests go out
// unpaced, nothing moves or ends the program.
inline ShellSetup setup(const test_support::TempDir& data, const std::string& settings, const std::string& instance,
                        const std::string& folder) {
    test_support::write_file(data.file("vam.ini"), "[Settings]\r\n" + settings);
    ShellSetup setup = window_setup(data);
    setup.scan_instance = instance;
    setup.choose_folder = [folder](QWidget&) { return QString::fromStdString(folder); };
    setup.request_pause = std::chrono::milliseconds(0);
    return setup;
}

// The settings lines of a scan of all files with action `action` and a 1 MB size limit.
inline std::string all_files_with_action(int action) {
    return "ScanFiles=0\r\nAction=" + std::to_string(action) + "\r\nHeuristics=1\r\nMaxFileSize=1\r\n";
}

// Each detection row as "name | path | threat | action", sorted.
inline QStringList rows(const MainWindow& window) {
    const QTreeWidget* detections = window.scanList();
    QStringList lines;
    for (int i = 0; i < detections->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = detections->topLevelItem(i);
        lines << QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}.join(QStringLiteral(" | "));
    }
    lines.sort();
    return lines;
}

inline QString row(const std::string& path, const QString& threat, const QString& action) {
    const QString full = QString::fromStdString(path);
    return QStringList{full.section(QLatin1Char('/'), -1), full, threat, action}.join(QStringLiteral(" | "));
}

// The base of the window test classes: the window under test and its results list.
class WindowTest : public QObject {
protected:
    std::unique_ptr<MainWindow> window_;

    QTreeWidget* list() const { return window_->scanList(); }
    QStringList rows() const { return scan_window::rows(*window_); }
    static QString row(const std::string& path, const QString& threat, const QString& action) {
        return scan_window::row(path, threat, action);
    }
    static QString row(const std::string& path, const char* threat, const char* action) {
        return scan_window::row(path, QString::fromLatin1(threat), QString::fromLatin1(action));
    }
};

}  // namespace scan_window
