// A test's way to stop a move between two of its steps: the crash tests kill the process at
// step N and check that the next call of the library finds every file at its place or listed
// with its copy. No hook is set outside those tests.
#pragma once

namespace quarantine {

using StepHook = void (*)();

void set_step_hook(StepHook hook) noexcept;
// Called by the move after each step that changed a file.
void after_step() noexcept;

}  // namespace quarantine
