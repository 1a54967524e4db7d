/*
 * Sets up the extension list editor dialog at its designed, fixed size.
 */
#include "TForm6.h"

#include "ui_TForm6.h"

TForm6::TForm6(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TForm6>()) {
    ui->setupUi(this);
    setFixedSize(size());
}

TForm6::~TForm6() = default;
