#pragma once
// Navigator with the framework's pictures and Spanish hints.
#include "platform/ui/DBCtrls.h"

class TKNavegador : public TDBNavigator {
    KG_DECLARE_CLASS(TKNavegador, TDBNavigator)
    explicit TKNavegador(TComponent* owner = nullptr);
    static QStringList Sugerencias(); // the twelve hints in button order
    static void Register();
};
