/*
 * Writes the detection and cured counts into two labels as "Detections: N" and "Cured: N";
 * show_zero resets both through the same setters.
 */
#include "gui/shell/progress_counters.h"

#include <QLabel>

void ProgressCounters::detections_raised(std::int32_t count) {
    detections_.setText(QStringLiteral("Detections: ") + QString::number(count));
}

void ProgressCounters::cured_raised(std::int32_t count) {
    cured_.setText(QStringLiteral("Cured: ") + QString::number(count));
}

void ProgressCounters::show_zero() {
    detections_raised(0);
    cured_raised(0);
}
