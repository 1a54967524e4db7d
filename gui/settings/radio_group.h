// A framed group of exclusive choices with one index, as the settings page needs it: -1 means no
// choice; an index below -1 gives -1 and one above the last item gives the last item. A change
// of the choice, by the user or from code, runs the click handlers (`clicked`); setting the
// current choice again, or -1, does not.
#pragma once
#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

class RadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QStringList items READ items WRITE setItems)
    Q_PROPERTY(int itemIndex READ itemIndex WRITE setItemIndex)

public:
    explicit RadioGroup(QWidget* parent = nullptr);

    QStringList items() const { return items_; }
    void setItems(const QStringList& items);

    int itemIndex() const { return index_; }
    void setItemIndex(int index);
    // The same range rule, without running the click handlers: for restoring a saved choice.
    void restoreItemIndex(int index);

signals:
    void clicked();

private:
    int clampIndex(int index) const;
    void select(int index);

    QStringList items_;
    QButtonGroup buttons_;
    int index_ = -1;
};
