// "Ask me" asked through the threat prompt window.
#pragma once
#include "gui/scanning/detection_handling.h"

class ThreatPrompt;

// "Apply to all" is decided by the handler's PromptMemory alone: once ticked, the handler no
// longer asks, so the prompt's own shortcut is never reached through this question.
class ThreatPromptQuestion final : public scanning::ActionQuestion {
public:
    explicit ThreatPromptQuestion(ThreatPrompt& prompt) : prompt_(prompt) {}
    scanning::PromptAnswer ask(const scanning::PromptRequest& request) override;

private:
    ThreatPrompt& prompt_;
};
