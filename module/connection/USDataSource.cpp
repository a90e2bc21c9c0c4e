/*
 * Keeps a reference to a navigator it does not own and clears it when that component is removed,
 * so SNavigator() does not return a dangling pointer.
 */
#include "module/connection/USDataSource.h"

void SDataSource::SetSNavigator(TComponent* navigator) {
    if (FSNavigator == navigator) return;
    if (FSNavigator) RemoveFreeNotification(FSNavigator);
    FSNavigator = navigator;
    // Without this request, Notification might not hear of its removal.
    if (FSNavigator) FreeNotification(FSNavigator);
}

void SDataSource::UpdateComponentRequiredColor() {
    if (!Owner()) return;
    for (TComponent* c : Owner()->ComponentList()) (void)c;
}

void SDataSource::Notification(TComponent* component, TOperation operation) {
    TDataSource::Notification(component, operation);
    if (operation == opRemove && component == FSNavigator) FSNavigator = nullptr;
}
