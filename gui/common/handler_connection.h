// Wires a signal to one of our handlers so that the handler runs under the general error report.
#pragma once
#include <QAbstractButton>
#include <QObject>

#include "gui/common/error_report.h"

namespace vam {

template <class Sender, class Signal, class Owner>
void connect_handler(Sender* sender, Signal signal, Owner* owner, void (Owner::*handler)()) {
    QObject::connect(sender, signal, owner, [owner, handler] { run_handler([&] { (owner->*handler)(); }); });
}

template <class Owner>
void on_click(QAbstractButton* button, Owner* owner, void (Owner::*handler)()) {
    connect_handler(button, &QAbstractButton::clicked, owner, handler);
}

}  // namespace vam
