/*
 * Builds one radio button per item inside a group box and tracks the choice in index_, where -1
 * means none. User clicks reach index_ through the button group's idClicked; code sets it through
 * setItemIndex, which emits clicked, or restoreItemIndex, which does not. select keeps the checked
 * buttons in step with index_.
 */
#include "gui/settings/radio_group.h"

#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 8, 6);
    layout->setSpacing(0);
    connect(&buttons_, &QButtonGroup::idClicked, this, [this](int id) {
        // A click on the button that is already chosen changes nothing and emits nothing.
        if (id == index_) return;
        index_ = id;
        emit clicked();
    });
}

void RadioGroup::setItems(const QStringList& items) {
    for (QAbstractButton* button : buttons_.buttons()) {
        buttons_.removeButton(button);
        delete button;
    }
    items_ = items;
    for (int i = 0; i < items_.size(); ++i) {
        auto* button = new QRadioButton(items_[i], this);
        buttons_.addButton(button, i);
        layout()->addWidget(button);
    }
    // Keeps the old choice if it still exists: with 3 items an old index 5 becomes 2, and with no
    // items it becomes -1.
    index_ = std::min(index_, static_cast<int>(items_.size()) - 1);
    select(index_);
}

int RadioGroup::clampIndex(int index) const {
    return std::clamp(index, -1, static_cast<int>(items_.size()) - 1);
}

void RadioGroup::setItemIndex(int index) {
    index = clampIndex(index);
    if (index == index_) return;
    restoreItemIndex(index);
    // Emitted only for a real change to an item; moving to -1 is silent.
    if (index != -1) emit clicked();
}

void RadioGroup::restoreItemIndex(int index) {
    index_ = clampIndex(index);
    select(index_);
}

// Callers pass an index already clamped, so button(index) exists for any index from 0 to the last
// item.
void RadioGroup::select(int index) {
    if (index >= 0) {
        buttons_.button(index)->setChecked(true);
        return;
    }
    // An exclusive group never unchecks its last checked button by itself.
    buttons_.setExclusive(false);
    for (QAbstractButton* button : buttons_.buttons()) button->setChecked(false);
    buttons_.setExclusive(true);
}
