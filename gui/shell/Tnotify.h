// The threat prompt window: created hidden at start and kept until the program ends, so its
// choice survives from one prompt to the next. Its controls come with detection handling.
#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class Tnotify;
}

class Tnotify : public QDialog {
    Q_OBJECT

public:
    explicit Tnotify(QWidget* parent = nullptr);
    ~Tnotify() override;

private:
    std::unique_ptr<Ui::Tnotify> ui;
};
