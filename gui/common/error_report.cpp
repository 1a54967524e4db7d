#include "gui/common/error_report.h"

#include <exception>
#include <new>

#include "gui/common/message_boxes.h"

namespace vam {

QString with_full_stop(const QString& text) {
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) return text + QLatin1Char('.');
    return text;
}

void show_error_report(const QString& text) {
    MessageBoxes::show(MessageKind::Stop, with_full_stop(text));
}

void report_current_exception() noexcept {
    QString text;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        text = QStringLiteral("Out of memory");
    } catch (const std::exception& error) {
        text = QString::fromUtf8(error.what());
    } catch (...) {
        text = QStringLiteral("Unexpected error");
    }
    try {
        show_error_report(text);
    } catch (...) {
        // Nothing is left to tell the user with; the program goes on, as it does after a report.
    }
}

}  // namespace vam
