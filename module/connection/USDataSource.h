#pragma once
// Data source of the framework: carries the navigator that goes with it.
#include "platform/data/DataSource.h"

class SDataSource : public TDataSource {
    KG_DECLARE_CLASS(SDataSource, TDataSource)
    explicit SDataSource(TComponent* owner = nullptr) : TDataSource(owner) {}

    // The data navigator of this source (stored, not owned).
    TComponent* SNavigator() const { return FSNavigator; }
    void SetSNavigator(TComponent* navigator);

    // Walks the owner's components; required-field colours are not used here.
    void UpdateComponentRequiredColor();

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    TComponent* FSNavigator = nullptr;
};
