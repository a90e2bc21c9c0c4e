// A module library with the exports of a real module: its form is a plain
// QWidget made a child of the host window. It records every call for the tests.
#include "module/host/ModuleAbi.h"
#include "tests/erp/host-app/TestModuleState.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

TTestModuleState& state() {
    static TTestModuleState s;
    return s;
}

QString fromOle(const char16_t* s) {
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const char*>(s) - 4, sizeof bytes);
    return QString::fromUtf16(s, bytes / 2);
}

THandleVentana load(const char* name, THandleVentana host, bool ole, const char16_t* const* args) {
    TTestModuleState& st = state();
    st.Calls.emplace_back(name);
    st.Args.clear();
    st.Args.push_back(std::to_string(host));
    for (int i = 0; i < 8; ++i) st.Args.push_back((ole ? fromOle(args[i]) : QString::fromUtf16(args[i])).toStdString());
    if (st.FailLoad) return 0; // a real module has shown why
    QWidget* parent = ole ? QWidget::find(static_cast<WId>(host)) : nullptr;
    // A form with a menu bar of its own, as the module's forms have.
    auto* form = new QWidget(parent);
    form->setObjectName(QStringLiteral("FrmPrueba"));
    auto* layout = new QVBoxLayout(form);
    auto* bar = new QMenuBar(form);
    for (const char* caption : {"&Archivo", "&Edición", "&Parámetros"}) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(caption));
        menu->setObjectName(QStringLiteral("Menu ") + QString::fromUtf8(caption).remove(QLatin1Char('&')));
        menu->addAction(QStringLiteral("Opción"));
    }
    layout->setMenuBar(bar);
    layout->addWidget(new QLabel(QStringLiteral("Forma de prueba"), form));
    st.Form = form;
    return static_cast<THandleVentana>(form->winId());
}

} // namespace

THandleVentana VtxLoadDll(THandleVentana host, BSTR a2, BSTR a3, BSTR a4, BSTR a5, BSTR a6, BSTR a7, BSTR a8,
                          BSTR a9) noexcept {
    const char16_t* args[] = {a2, a3, a4, a5, a6, a7, a8, a9};
    return load("VtxLoadDll", host, true, args);
}

THandleVentana VtxLoadDllW(THandleVentana host, LPCWSTR a2, LPCWSTR a3, LPCWSTR a4, LPCWSTR a5, LPCWSTR a6, LPCWSTR a7,
                           LPCWSTR a8, LPCWSTR a9) noexcept {
    const char16_t* args[] = {a2, a3, a4, a5, a6, a7, a8, a9};
    return load("VtxLoadDllW", host, false, args);
}

void VtxUnLoadDll() noexcept {
    state().Calls.emplace_back("VtxUnLoadDll");
    delete state().Form;
    state().Form = nullptr;
}

void CambiarTamano(int height, int width) noexcept {
    state().Calls.push_back("CambiarTamano " + std::to_string(height) + " " + std::to_string(width));
    if (state().Form) {
        state().Form->setMaximumHeight(height - 18);
        state().Form->setMaximumWidth(width - 2);
    }
}

// Test access to the recorded state.
KG_MODULE_EXPORT void* TestModuleState() { return &state(); }
