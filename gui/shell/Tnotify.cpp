#include "Tnotify.h"

#include "ui_Tnotify.h"

Tnotify::Tnotify(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::Tnotify>()) {
    ui->setupUi(this);
    setFixedSize(size());
}

Tnotify::~Tnotify() = default;
