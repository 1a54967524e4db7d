// The counters of detection handling as the progress page's labels show them.
#pragma once
#include <cstdint>

#include "gui/scanning/detection_handling.h"

class QLabel;

class ProgressCounters final : public scanning::CounterLabels {
public:
    ProgressCounters(QLabel& detections, QLabel& cured) : detections_(detections), cured_(cured) {}
    void detections_raised(std::int32_t count) override;
    void cured_raised(std::int32_t count) override;
    // At each run start, with the counters zeroed.
    void show_zero();

private:
    QLabel& detections_;
    QLabel& cured_;
};
