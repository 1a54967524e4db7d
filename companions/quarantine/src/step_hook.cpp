/*
 * Holds the one process-wide hook; while it is null, after_step does nothing.
 */
#include "companions/quarantine/src/step_hook.h"

namespace quarantine {
namespace {

StepHook current_hook = nullptr;

}  // namespace

void set_step_hook(StepHook hook) noexcept {
    current_hook = hook;
}

void after_step() noexcept {
    if (current_hook != nullptr) current_hook();
}

}  // namespace quarantine
