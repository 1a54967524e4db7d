#include "gui/shell/ErrorReport.h"

#include <exception>
#include <new>

#include "gui/shell/MessageBoxes.h"

namespace vam {

QString withFullStop(const QString& text) {
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) return text + QLatin1Char('.');
    return text;
}

void showErrorReport(const QString& text) {
    MessageBoxes::show(MessageKind::Stop, withFullStop(text));
}

void reportCurrentException() noexcept {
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
        showErrorReport(text);
    } catch (...) {
        // Nothing is left to tell the user with; the program goes on, as it does after a report.
    }
}

}  // namespace vam
