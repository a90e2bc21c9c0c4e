/*
 * Implements the C entry points through which a host opens the module, limits the size of its form
 * and unloads it. The load functions turn their texts into one array and hand it to load, which
 * fills the session, calls the registered creator and returns the form's window handle. The
 * creator therefore has to be registered before a load. File-level pointers keep the objects of
 * the last load for the size functions and the unload, and a watcher component clears them when
 * the objects die. The exported functions run their work inside guarded, so an exception ends as a
 * reported error and a failure value.
 */
#include "module/host/CGnLgqib.h"

#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dispatch.h"
#include "platform/ui/Forms.h"

#include <QWidget>

#include <cstdio>
#include <exception>

// Classes of the application-server access (module/connection).
void RegisterAppServerClasses();

// ---------------------------------------------------------------- module objects

namespace {

// The function-local static is built on first use, so a registration made from another unit's
// static initialiser finds it ready whatever the initialisation order.
TVtxCrearModulo& moduleCreator() {
    static TVtxCrearModulo creator;
    return creator;
}

TVtxCrearFormaMaestra& masterFormCreator() {
    static TVtxCrearFormaMaestra creator;
    return creator;
}

// The objects of the last load; the size functions act on gFrmTamano.
TComponent* gDtmModulo = nullptr;
TForm* gFrmModulo = nullptr;
TForm* gFrmTamano = nullptr;
// The bare master form of PFormCreate.
TForm* gFrmMaestra = nullptr;

// Clears the references when their objects are freed elsewhere (a form that
// frees itself on close, the application going away).
class TVtxVigia : public TComponent {
protected:
    // The addresses are only compared, since the component is already being removed. The tests are
    // independent because after a load gFrmModulo and gFrmTamano hold the same form and both must
    // be cleared.
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        if (operation != opRemove) return;
        if (component == gDtmModulo) gDtmModulo = nullptr;
        if (component == gFrmModulo) gFrmModulo = nullptr;
        if (component == gFrmTamano) gFrmTamano = nullptr;
        if (component == gFrmMaestra) gFrmMaestra = nullptr;
    }
};

TVtxVigia& vigia() {
    static TVtxVigia* v = new TVtxVigia; // lives as long as the library
    return *v;
}

// Null is accepted because a creator may deliver a form without a data module.
void vigilar(TComponent* component) {
    if (component) vigia().FreeNotification(component);
}

// QWidget::find knows only widgets of this process, so a foreign window id gives null, just as
// handle 0 does.
QWidget* hostWidget(THandleVentana handle) { return handle ? QWidget::find(static_cast<WId>(handle)) : nullptr; }

} // namespace

void RegistrarCreacionModulo(TVtxCrearModulo creator) { moduleCreator() = std::move(creator); }

void RegistrarCreacionFormaMaestra(TVtxCrearFormaMaestra creator) { masterFormCreator() = std::move(creator); }

TComponent* VtxDataModuleActual() { return gDtmModulo; }
TForm* VtxFormaActual() { return gFrmModulo; }

// ---------------------------------------------------------------- load steps

void PSepararVersionFecha(const QString& versionFecha) {
    // value() returns an empty text for a missing part: "4.1;0305" gives version "4.1" and date
    // "0305", while "4.1" alone leaves the date empty. Parts after the second are ignored.
    const QStringList parts = versionFecha.split(QLatin1Char(';'));
    TSesionModulo& s = Sesion();
    s.gStVersionCliente = parts.value(0);
    s.gStFechaCliente = parts.value(1);
}

void PSepararFiltroInicial() {
    TSesionModulo& s = Sesion();
    // The text is copied before the session's member is cleared; the loop below reads the copy.
    const QString text = s.gStFiltroInicial;
    s.gStFiltroInicial.clear();
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && text[i] <= QLatin1Char(' ')) ++i;
        if (i >= n) break;
        QString word;
        // A quote counts only at the start of a word: ab "c d" e gives the three words ab, c d and
        // e, but in ab"c the quote stays part of the word.
        if (text[i] == QLatin1Char('"')) {
            const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
            // Without a closing quote the word runs to the end of the text, and setting i to n
            // ends the loop.
            const qsizetype end = close < 0 ? n : close;
            word = text.mid(i + 1, end - i - 1);
            i = close < 0 ? n : close + 1;
        } else {
            const qsizetype start = i;
            while (i < n && text[i] > QLatin1Char(' ')) ++i;
            word = text.mid(start, i - start);
        }
        // Quoted blanks trim to nothing and are dropped, so the list gets no empty words.
        word = Trim(word);
        if (!word.isEmpty()) s.gLsPalabrasFiltro.Add(word);
    }
}

namespace {

// The array follows the order of the exported text arguments: 0 connection type, 1 session data, 2
// server, 3 user, 4 password, 5 permissions, 6 initial filter, 7 version and date. Both load
// functions must fill it in this order.
THandleVentana load(bool setHost, THandleVentana host, const QString (&a)[8]) {
    PAbrirSesion();
    TSesionModulo& s = Sesion();
    // When setHost is false the application keeps the window handle it already had, for example
    // one set by PFormCreate.
    if (setHost) {
        s.gHwHost = host;
        Application()->SetHandleWindow(hostWidget(host));
    }
    s.gStServidor = a[2];
    s.gStUsuarioHost = a[3];
    s.gStClaveHost = a[4];
    s.gStPermisosHost = a[5];
    s.gStFiltroInicial = a[6];
    s.gStDatoSesion = a[1];
    if (!Trim(s.gStFiltroInicial).isEmpty()) PSepararFiltroInicial();
    s.gStTipoConexion = a[0];
    s.gStServerGUID = kStServerGUID;
    s.gStServerName = kStServerName;
    s.gStServerGUIDNet = kStServerGUIDNet;
    s.gStServerNameNet = kStServerNameNet;
    s.gStPublicKeyToken = kStPublicKeyToken;
    PSepararVersionFecha(a[7]);

    RegisterAppServerClasses();
    if (!moduleCreator())
        throw Exception(QStringLiteral("El módulo KGnLgqib no tiene registrada la creación de su forma; "
                                       "no se puede abrir el programa."));
    // The session is filled before this call because the objects may read it while they are being
    // created.
    const TVtxObjetosModulo created = moduleCreator()(Application());
    // The pointers are assigned only after this test, so a creator that returns no form leaves
    // them as they were.
    if (!created.Form) throw Exception(QStringLiteral("El módulo KGnLgqib no creó su forma."));
    gDtmModulo = created.DataModule;
    gFrmModulo = created.Form;
    gFrmTamano = created.Form;
    vigilar(created.DataModule);
    vigilar(created.Form);
    // The parent is set before Handle() is read, so that the id returned belongs to the window
    // already in its final place.
    if (QWidget* hw = Application()->HandleWindow(); hw && !created.Form->ParentWindow())
        created.Form->SetParentWindow(hw);
    return static_cast<THandleVentana>(created.Form->Handle());
}

// Height comes first here, while SetConstraints takes minimum width, minimum height, maximum width
// and maximum height. The widget's own minimums are passed back so that only the maximums change.
void setMaxSize(int maxHeight, int maxWidth) {
    if (!gFrmTamano) return;
    QWidget* w = gFrmTamano->Widget();
    gFrmTamano->SetConstraints(w ? w->minimumWidth() : 0, w ? w->minimumHeight() : 0, maxWidth, maxHeight);
}

QString bstrText(BSTR s) { return BSTRToQString(s); }

} // namespace

// ---------------------------------------------------------------- failures

namespace {

void reportFailure(const char* entryPoint, const Exception& e) {
    if (e.InheritsFrom(QStringLiteral("EAbort"))) return;
    qWarning("KGnLgqib: %s: %s", entryPoint, qUtf8Printable(e.Message));
    Application()->HandleException(nullptr, e);
}

// Inside the catch block of an entry point: the error is logged and shown as
// the module shows any unhandled error (the application's exception event, or
// an error box); an abort stays silent.
void reportCurrentFailure(const char* entryPoint) noexcept {
    // The outer try is needed because showing an error can itself throw, and an exception leaving
    // a noexcept function ends the process.
    try {
        try {
            // Rethrows the exception being handled so that its type can be sorted here for both
            // forms of guarded. Outside a catch block this statement would terminate the process.
            throw;
        } catch (const Exception& e) {
            reportFailure(entryPoint, e);
        } catch (const std::exception& e) {
            reportFailure(entryPoint, Exception(QString::fromUtf8(e.what())));
        } catch (...) {
            reportFailure(entryPoint, Exception(QStringLiteral("Error desconocido en el módulo KGnLgqib.")));
        }
    } catch (...) {
        std::fprintf(stderr, "KGnLgqib: %s: no se pudo mostrar el error\n", entryPoint);
    }
}

// Runs the body of an entry point; an exception becomes the failure value.
template <class R, class F>
R guarded(const char* entryPoint, R failure, F&& body) noexcept {
    // R is deduced from the failure argument alone, which is why callers write typed values such
    // as THandleVentana(0) or a cast null pointer.
    try {
        return body();
    } catch (...) {
        reportCurrentFailure(entryPoint);
        return failure;
    }
}

template <class F>
void guarded(const char* entryPoint, F&& body) noexcept {
    try {
        body();
    } catch (...) {
        reportCurrentFailure(entryPoint);
    }
}

} // namespace

// ---------------------------------------------------------------- exports

THandleVentana VtxLoadDll(THandleVentana pHwHost, BSTR pStTipoConexion, BSTR pStDatoSesion, BSTR pStServidor,
                          BSTR pStUsuario, BSTR pStClave, BSTR pStPermisos, BSTR pStFiltroInicial,
                          BSTR pStVersionFecha) noexcept {
    return guarded("VtxLoadDll", THandleVentana(0), [&] {
        // The texts are converted inside the guarded body, so a failure there also returns handle
        // 0.
        const QString a[8] = {bstrText(pStTipoConexion),  bstrText(pStDatoSesion),  bstrText(pStServidor),
                              bstrText(pStUsuario),       bstrText(pStClave),       bstrText(pStPermisos),
                              bstrText(pStFiltroInicial), bstrText(pStVersionFecha)};
        return load(true, pHwHost, a);
    });
}

THandleVentana VtxLoadDllW(THandleVentana, LPCWSTR pStTipoConexion, LPCWSTR pStDatoSesion, LPCWSTR pStServidor,
                           LPCWSTR pStUsuario, LPCWSTR pStClave, LPCWSTR pStPermisos, LPCWSTR pStFiltroInicial,
                           LPCWSTR pStVersionFecha) noexcept {
    return guarded("VtxLoadDllW", THandleVentana(0), [&] {
        const QString a[8] = {WideToQString(pStTipoConexion),  WideToQString(pStDatoSesion),
                              WideToQString(pStServidor),      WideToQString(pStUsuario),
                              WideToQString(pStClave),         WideToQString(pStPermisos),
                              WideToQString(pStFiltroInicial), WideToQString(pStVersionFecha)};
        return load(false, 0, a);
    });
}

void VtxUnLoadDll() noexcept {
    guarded("VtxUnLoadDll", [] {
        // The references are cleared once their objects are freed, so that a
        // second unload or a late size call finds nothing instead of freed memory.
        if (TForm* form = gFrmModulo) {
            // A close handler that fails is shown; the form is freed all the same.
            kg::ui::CallHandler(form, [form] { form->Close(); });
            gFrmModulo = nullptr;
            gFrmTamano = nullptr;
            delete form;
        }
        // The data module goes after the form, the reverse of the creation order, so the form can
        // still reach its data while closing.
        if (TComponent* dm = gDtmModulo) {
            // Cleared before the delete, so code that runs during destruction gets null from
            // VtxDataModuleActual.
            gDtmModulo = nullptr;
            delete dm;
        }
        // The session ends with the objects that read it.
        PCerrarSesion();
    });
}

void CambiarTamano(int Alto, int Ancho) noexcept {
    // The limits stay 18 below the given height and 2 below the width: 600 by 800 gives at most
    // 582 by 798.
    guarded("CambiarTamano", [&] { setMaxSize(Alto - 18, Ancho - 2); });
}

void CambiarTamanoW(LPCWSTR Alto, LPCWSTR Ancho) noexcept {
    guarded("CambiarTamanoW", [&] {
        // Both texts are converted before any limit is set, so a text that is no number leaves the
        // form unchanged.
        const int alto = StrToInt(WideToQString(Alto));
        const int ancho = StrToInt(WideToQString(Ancho));
        setMaxSize(alto - 18, ancho - 2);
    });
}

void CambiarAltura(int Alto) noexcept {
    // The current maximum width is passed back so that only the height changes. Without a form the
    // 0 has no effect, because setMaxSize returns at once.
    guarded("CambiarAltura", [&] { setMaxSize(Alto - 18, gFrmTamano ? gFrmTamano->MaxWidth() : 0); });
}

BSTR getServerGuidNet() noexcept {
    return guarded("getServerGuidNet", BSTR(nullptr), [] { return QStringToBSTR(kStServerGUIDNet); });
}

BSTR getServerNameNet() noexcept {
    return guarded("getServerNameNet", BSTR(nullptr), [] { return QStringToBSTR(kStServerNameNet); });
}

BSTR getServerPublicT() noexcept {
    return guarded("getServerPublicT", BSTR(nullptr), [] { return QStringToBSTR(kStPublicKeyToken); });
}

void getServerGuidNetW(LPCWSTR* pStValor) noexcept {
    guarded("getServerGuidNetW", [&] {
        // A null address is ignored, and on an exception the caller's variable keeps its old
        // value.
        if (pStValor) *pStValor = StaticWideString(kStServerGUIDNet);
    });
}

void getServerNameNetW(LPCWSTR* pStValor) noexcept {
    guarded("getServerNameNetW", [&] {
        if (pStValor) *pStValor = StaticWideString(kStServerNameNet);
    });
}

void getServerPublicTW(LPCWSTR* pStValor) noexcept {
    guarded("getServerPublicTW", [&] {
        if (pStValor) *pStValor = StaticWideString(kStPublicKeyToken);
    });
}

TForm* PFormCreate(THandleVentana pHwHost) noexcept {
    return guarded("PFormCreate", static_cast<TForm*>(nullptr), [&] {
        PAbrirSesion();
        Application()->SetHandleWindow(hostWidget(pHwHost));
        RegisterAppServerClasses();
        if (!masterFormCreator())
            throw Exception(QStringLiteral("El módulo KGnLgqib no tiene registrada la creación de la forma maestra."));
        // Only gFrmMaestra is set, so the size functions and VtxUnLoadDll do not act on this form.
        gFrmMaestra = masterFormCreator()(Application());
        vigilar(gFrmMaestra);
        return gFrmMaestra;
    });
}
