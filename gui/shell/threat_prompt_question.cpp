/*
 * Passes a scanner's prompt request to the ThreatPrompt window and returns its answer as a
 * PromptAnswer.
 */
#include "gui/shell/threat_prompt_question.h"

#include "gui/shell/threat_prompt.h"

scanning::PromptAnswer ThreatPromptQuestion::ask(const scanning::PromptRequest& request) {
    const ThreatPrompt::Choice choice = prompt_.ask(QString::fromStdString(request.detection_name),
                                                    QString::fromStdString(request.path), request.disinfect_enabled);
    // The action goes back as the choice group's number, -1 (None) when the prompt ended without
    // OK.
    return {static_cast<int>(choice.action), choice.applyToAll};
}
