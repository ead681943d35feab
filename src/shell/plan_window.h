// The window's side of the plan as a document (plan_window.cpp): small
// hooks for the main window's procedure.
#pragma once

#include <string>

// After start-up: the journal, the offer to restore a killed run's plan,
// the title.
void StartPlanDocument();
// A clean exit: the journal goes.
void EndPlanDocument();
// The File and Edit menus' plan commands.
void PlanMenuCommand(int id);
// Before unsaved changes would be dropped: Save, Discard or Cancel. False
// when the user cancels (or the save failed).
bool ConfirmDiscardPlan();
bool SaveAsAsked();
bool OpenPlanFile(const std::string &path);
// "Drelko - NAME" with " *" while there are unsaved changes.
void UpdatePlanTitle();
