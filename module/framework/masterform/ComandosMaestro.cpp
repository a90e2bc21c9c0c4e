/*
 * Carries out the master form's menu and button commands: graphs, mail, reports, help, the about
 * box, the calculator and bringing the host window forward. Graph, mail and report commands load
 * their library through cargarLibreria, look up an exported function by name and end without a
 * message when it is not there. They pass the form's connection and the session's program code,
 * and where needed the user, the master query or a copy of its rows. That copy is read through
 * callbacks, so it has to live until the library call returns. The help command instead looks up
 * its file through CdsTemporal, the form's scratch dataset.
 */
#include "module/framework/masterform/ComandosMaestro.h"

#include "module/dialogs/AjustesProducto.h"
#include "module/dialogs/UDlgDependInfo.h"
#include "module/dialogs/UGnAcerc.h"
#include "module/framework/masterform/Ugnnorma.h"
#include "module/host/SesionModulo.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Provider.h"
#include "platform/os/DynLib.h"
#include "platform/os/Shell.h"
#include "platform/report/ReportComponent.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ProductPaths.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <QWidget>
#include <memory>

namespace {

const QString kSqlAyuda = QStringLiteral(" select * from gn_progr  where upper (cod_prog) = upper(:P_COD_PROG) ");

// The master dataset as the graph library reads it: a table of texts taken
// when the command runs (same layout as the library's TVtxrDatos).
struct TVtxrDatos {
    // Handed back as the first argument of each callback; here it is the TTablaMaestra.
    void* Contexto;
    int (*Campos)(void*);
    const char16_t* (*NombreCampo)(void*, int);
    int (*Filas)(void*);
    // The row comes first, then the column, both from zero.
    const char16_t* (*Celda)(void*, int, int);
};

// Owns the texts behind a TVtxrDatos. The structure points at this object, so the object must
// neither move nor be destroyed while the library uses the structure.
class TTablaMaestra {
public:
    explicit TTablaMaestra(TDataSet* ds) {
        // Without an open dataset the table stays empty and both counts answer 0.
        if (!ds || !ds->Active()) return;
        for (TField* f : ds->Fields()) m_campos << f->FieldName();
        // Keeps bound controls from following the cursor through every record; the scope exit
        // turns them on again even if reading a field raises.
        ds->DisableControls();
        auto enable = ScopeExit([&] { ds->EnableControls(); });
        const TBookmark marca = ds->GetBookmark();
        for (ds->First(); !ds->Eof(); ds->Next()) {
            QStringList fila;
            for (TField* f : ds->Fields()) fila << f->AsString();
            m_filas.push_back(fila);
        }
        // Returns the user to the record that was current before the walk, which ended past the
        // last one.
        if (!marca.isEmpty() && ds->BookmarkValid(marca)) ds->GotoBookmark(marca);
    }
    TVtxrDatos Datos() {
        TVtxrDatos d{};
        d.Contexto = this;
        // The lambdas capture nothing, which is what lets them convert to plain function pointers;
        // the object arrives through c.
        d.Campos = [](void* c) { return int(static_cast<TTablaMaestra*>(c)->m_campos.size()); };
        d.NombreCampo = [](void* c, int i) { return texto(static_cast<TTablaMaestra*>(c)->m_campos.value(i)); };
        d.Filas = [](void* c) { return int(static_cast<TTablaMaestra*>(c)->m_filas.size()); };
        d.Celda = [](void* c, int f, int i) {
            auto* t = static_cast<TTablaMaestra*>(c);
            // The row is checked by hand because the vector's index operator does not check it;
            // value(i) gives an empty text for a column out of range.
            return f >= 0 && size_t(f) < t->m_filas.size() ? texto(t->m_filas[size_t(f)].value(i)) : u"";
        };
        return d;
    }

private:
    // The text stays valid until the next cell is asked for.
    static const char16_t* texto(const QString& s) {
        // Holds the text after the temporary QString of the callback is gone. Field names and
        // cells share it within a thread, so asking for a name also ends the previous cell's text.
        static thread_local QString ultimo;
        ultimo = s;
        return reinterpret_cast<const char16_t*>(ultimo.utf16());
    }
    QStringList m_campos;
    std::vector<QStringList> m_filas;
};

// The pointer looks into the string's own buffer, so it is valid only while that string lives
// unchanged; a temporary passed here lasts until the end of the library call it is an argument of.
const char16_t* wide(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

using TFGenerarGrafica = bool (*)(std::intptr_t, void*, const TVtxrDatos*, const char16_t*, const char16_t*);
using TFAbrirGraficaDinamica = bool (*)(std::intptr_t, void*, std::int16_t, const char16_t*, const TVtxrDatos*);
using TFGraficaPrograma = bool (*)(std::intptr_t, void*, const char16_t*);
using TMostrarPantalla = void (*)();
using TFGenerarCorreo = bool (*)(std::intptr_t, TCustomRemoteServer*, const char16_t*, const char16_t*, const char16_t*,
                                 const char16_t*);
using TPParametrosCorreo = void (*)(const Variant*);
using TPAsignarSesionReportes = void (*)(std::intptr_t, TCustomRemoteServer*, const char16_t*, const char16_t*,
                                         const char16_t*, const Variant*);

// Loads the library on first use and keeps it; raises `mensaje` when it does not load.
HMODULE cargarLibreria(HMODULE& h, const char* archivo, const char* mensaje) {
    // The handle is taken by reference, so a successful load is kept in the caller's variable;
    // after a failed one it stays null and the next command tries again.
    if (!h) {
        h = LoadLibrary(QString::fromUtf8(archivo));
        if (!h) throw Exception(QString::fromUtf8(mensaje));
    }
    return h;
}

bool esRutaUnidadC(const QString& p) {
    return p.size() >= 2 && p.at(1) == QLatin1Char(':') && p.at(0).toLower() == QLatin1Char('c');
}

} // namespace

QString ArchivoIniAyuda() { return ProductPath(QStringLiteral("c:\\Vextor\\Version\\help.ini")); }
QString ArchivoErrorAyuda() { return ProductPath(QStringLiteral("c:\\vextor\\kdblocal\\errayuda.html")); }

QString CarpetaAyuda(const QString& pStServidorWeb) {
    // "ERROR" is the default Ayuda1Click gives ReadString, so a missing server entry leads to the
    // local folder.
    if (pStServidorWeb == QLatin1String("ERROR")) return QStringLiteral("C:\\Vextor\\Ayuda");
    return pStServidorWeb + QStringLiteral("\\Ayudas");
}

QString UbicacionAyuda(const QString& pStRuta) {
    const int esquema = pStRuta.indexOf(QLatin1String("://"));
    if (esquema > 0) {
        QString url = pStRuta;
        url.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return url;
    }
    if (esRutaUnidadC(pStRuta)) return ProductPath(pStRuta);
    QString ruta = pStRuta;
    ruta.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return ruta;
}

QStringList LineasErrorAyuda(const QString& pStMensaje) {
    return {QStringLiteral("<html>"),
            QStringLiteral("<head>"),
            QStringLiteral("<title>Vextor</title>"),
            QStringLiteral("</head>"),
            QStringLiteral("<body bgcolor=\"#cbdbea\">"),
            QStringLiteral("<h1><font face=\"Arial\" size=\"3\"><b>No fue posible localizar el archivo de ayuda "
                           "seleccionado</b></font></h1>"),
            QStringLiteral("<p><font face=\"Arial\" size=\"2\">") + pStMensaje + QStringLiteral("</font></p>"),
            QStringLiteral("</body>"),
            QStringLiteral("</html>")};
}

QString ProgramaCalculadora() {
    // A program named in the settings wins over the search; otherwise the first one of the list
    // found on the path is used. An empty result means there is none, and zzz1Click then tells the
    // user.
    if (const std::optional<QString> ajuste = ProgramaDeAjustes(QStringLiteral("Calc.exe"))) return *ajuste;
    for (const char* p : {"gnome-calculator", "kcalc", "mate-calc", "galculator", "qalculate-gtk", "xcalc"}) {
        const QString ruta = QStandardPaths::findExecutable(QLatin1String(p));
        if (!ruta.isEmpty()) return ruta;
    }
    return QString();
}

// Takes the number before the first blank of a menu caption and drops the accelerator mark,
// wherever it stands: "&12 Ventas" and "1&2 Ventas" both give 12. A caption without a blank leaves
// an empty text for StrToInt, so the captions must keep the form of number, blank, title.
int NumeroEntradaMenu(const QString& pStCaption) {
    const int blanco = pStCaption.indexOf(QLatin1Char(' '));
    const QString inicio = Trim(pStCaption.left(blanco + 1));
    const int amp = inicio.indexOf(QLatin1Char('&'));
    const QString numero = amp < 0 ? inicio : Trim(inicio.left(amp)) + Trim(inicio.mid(amp + 1));
    return StrToInt(numero);
}

// ---------------------------------------------------------------- handlers

void TfrmFormaMaestro::SpdBttnGraphClick(TObject*) {
    // Puts the default cursor back on every way out, also when cargarLibreria raises.
    auto cursor = ScopeExit([] { Screen()->SetCursor(crDefault); });
    cargarLibreria(gHVtxrGrafica, "VtxrGrafica.dll", kErrorLibGraficas);
    auto fn = reinterpret_cast<TFGenerarGrafica>(GetProcAddress(gHVtxrGrafica, "FGenerarGrafica"));
    if (!fn) return;
    // Both locals must outlive the call below, as the library reads the rows through them.
    TTablaMaestra tabla(DataSetMaestro());
    const TVtxrDatos datos = tabla.Datos();
    fn(Application()->Handle(), DCOMCnction, &datos, wide(Sesion().gStNomProg), wide(Sesion().gStCodUsua));
    PConstruirMenuGraficas();
}

void TfrmFormaMaestro::ClickGraficaDinamica(TObject* Sender) {
    auto cursor = ScopeExit([] { Screen()->SetCursor(crDefault); });
    auto* item = dynamic_cast<TMenuItem*>(Sender);
    if (!item) return;
    cargarLibreria(gHVtxrGrafica, "VtxrGrafica.dll", kErrorLibGraficas);
    auto fn = reinterpret_cast<TFAbrirGraficaDinamica>(GetProcAddress(gHVtxrGrafica, "FAbrirGraficaDinamica"));
    if (!fn) return;
    // The library takes a 16-bit number, so menu numbers must not go beyond 32767.
    const auto numero = std::int16_t(NumeroEntradaMenu(item->Caption()));
    TTablaMaestra tabla(DataSetMaestro());
    const TVtxrDatos datos = tabla.Datos();
    fn(Application()->Handle(), DCOMCnction, numero, wide(Sesion().gStNomProg), &datos);
}

void TfrmFormaMaestro::EditarGraficaDinamicaClick(TObject*) {
    auto cursor = ScopeExit([] { Screen()->SetCursor(crDefault); });
    cargarLibreria(gHVtxrGrafica, "VtxrGrafica.dll", kErrorLibGraficas);
    auto fn = reinterpret_cast<TFGraficaPrograma>(GetProcAddress(gHVtxrGrafica, "FEditarGraficaDinamica"));
    if (!fn) return;
    fn(Application()->Handle(), DCOMCnction, wide(Sesion().gStNomProg));
    // The menu is built again whatever the library returned, as its result is not looked at.
    PConstruirMenuGraficas();
}

void TfrmFormaMaestro::Eliminar2Click(TObject*) {
    auto cursor = ScopeExit([] { Screen()->SetCursor(crDefault); });
    cargarLibreria(gHVtxrGrafica, "VtxrGrafica.dll", kErrorLibGraficas);
    auto fn = reinterpret_cast<TFGraficaPrograma>(GetProcAddress(gHVtxrGrafica, "FEliminarGraficaDinamica"));
    if (!fn) return;
    // Only the program code is passed, so which graph goes is settled inside the library.
    fn(Application()->Handle(), DCOMCnction, wide(Sesion().gStNomProg));
    PConstruirMenuGraficas();
}

void TfrmFormaMaestro::SpdBttnCorreoClick(TObject*) {
    auto cursor = ScopeExit([] { Screen()->SetCursor(crDefault); });
    cargarLibreria(gHVtxCorreo, "VtxCorreo.dll", kErrorLibCorreo);
    auto fn = reinterpret_cast<TFGenerarCorreo>(GetProcAddress(gHVtxCorreo, "FGenerarCorreo"));
    if (!fn) return;
    // Only a client dataset has a command text and parameters to pass on; with another kind the
    // library gets an empty query and a null pointer.
    auto* maestro = dynamic_cast<TClientDataSet*>(DataSetMaestro());
    const QString sql = maestro ? maestro->CommandText() : QString();
    // The query's current parameter values go first (the library runs the text itself).
    if (auto parametros = reinterpret_cast<TPParametrosCorreo>(GetProcAddress(gHVtxCorreo, "PParametrosCorreo"))) {
        // The packed values end with this block, before the mail function runs, so the library has
        // to copy them during this call.
        const Variant empaquetados = maestro ? PackParams(maestro->Params()) : Variant();
        parametros(maestro ? &empaquetados : nullptr);
    }
    fn(Application()->Handle(), DCOMCnction, wide(Sesion().gStNomProg), wide(Sesion().gStCodUsua),
       wide(Sesion().gStClave), wide(sql));
}

void TfrmFormaMaestro::Correo2Click(TObject* Sender) { SpdBttnCorreoClick(Sender); }

void TfrmFormaMaestro::GenerarReportes1Click(TObject*) {
    auto cursor = ScopeExit([] { Screen()->SetCursor(crDefault); });
    cargarLibreria(gHVtxManRepo, "VtxManRepo.dll", kErrorLibReportes);
    auto fn = reinterpret_cast<TMostrarPantalla>(GetProcAddress(gHVtxManRepo, "MostrarPantalla"));
    if (!fn) return;
    // The manager takes no arguments: the session goes before the call and is
    // taken back after it, so the library never holds a connection of a closed form.
    auto sesion = reinterpret_cast<TPAsignarSesionReportes>(GetProcAddress(gHVtxManRepo, "PAsignarSesionReportes"));
    // The session function is optional; without it the manager still opens, but is given no
    // connection or query.
    if (sesion) {
        auto* maestro = dynamic_cast<TClientDataSet*>(DataSetMaestro());
        const Variant parametros = maestro ? PackParams(maestro->Params()) : Variant();
        sesion(Application()->Handle(), DCOMCnction, wide(Sesion().gStNomProg), wide(Sesion().gStCodUsua),
               wide(maestro ? maestro->CommandText() : QString()), maestro ? &parametros : nullptr);
    }
    // Set up only after the session was handed over and run when fn returns or raises, so the
    // library's session is cleared in both cases.
    auto quitar = ScopeExit([&] {
        if (sesion) sesion(0, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    fn();
}

void TfrmFormaMaestro::Ayuda1Click(TObject*) {
    TIniFile ini(ArchivoIniAyuda());
    const QString carpeta =
        CarpetaAyuda(ini.ReadString(QStringLiteral("AYUDAS"), QStringLiteral("ServidorWeb"), QStringLiteral("ERROR")));
    QString archivo;
    {
        // Leaves the dataset closed and without a statement even if Open raises. The inner block
        // makes this happen before the help file is opened, which is why the file name is copied
        // out to archivo.
        auto reset = ScopeExit([&] {
            CdsTemporal->Close();
            CdsTemporal->SetCommandText(QString());
        });
        // A filter left from an earlier use could hide the row of this program.
        CdsTemporal->SetFiltered(false);
        CdsTemporal->SetFilter(QString());
        CdsTemporal->Close();
        CdsTemporal->SetCommandText(kSqlAyuda);
        TParam* p = CdsTemporal->Params().FindParam(QStringLiteral("P_COD_PROG"));
        // The parameter is created when setting the statement has not already added it.
        if (!p) p = CdsTemporal->Params().CreateParam(ftString, QStringLiteral("P_COD_PROG"), ptInput);
        p->SetValue(Variant(Sesion().gStNomProg));
        CdsTemporal->Open();
        // Only the first row counts; no row or a blank rtf_help leaves archivo empty and leads to
        // the error page.
        if (!CdsTemporal->IsEmpty()) archivo = Trim(CdsTemporal->FieldByName(QStringLiteral("rtf_help"))->AsString());
    }
    if (!archivo.isEmpty()) {
        ShellExecute(UbicacionAyuda(carpeta + QStringLiteral("\\") + archivo), QString(), QStringLiteral("open"),
                     QString(), SW_SHOWNORMAL);
        return;
    }
    // No help for the program: the error page is written, not shown.
    const QString pagina = ArchivoErrorAyuda();
    // The folder has to exist, because QFile does not create it when opening for writing.
    QDir().mkpath(QFileInfo(pagina).absolutePath());
    QFile f(pagina);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw EInOutError(QStringLiteral("No se pudo escribir el archivo %1").arg(pagina));
    QTextStream out(&f);
    for (const QString& linea : LineasErrorAyuda(QString())) out << linea << '\n';
}

void TfrmFormaMaestro::ImgVextorClick(TObject*) {
    auto cursor = ScopeExit([] { Screen()->SetCursor(crDefault); });
    // The pointer destroys the dialog when the method ends instead of leaving it to its owner, the
    // form, which would gather one per click.
    std::unique_ptr<TFrmGnAcerc> acerca(new TFrmGnAcerc(this));
    const QString titulo = Caption().isEmpty() ? Application()->Title() : Caption();
    acerca->PGn_Acercade(titulo, Sesion().gStNomProg, gStSvrVersion, gStSvrDate, Sesion().gStVersionCliente,
                         Sesion().gStFechaCliente);
    acerca->ShowModal();
}

void TfrmFormaMaestro::AcercadeVextor1Click(TObject* Sender) {
    // Goes through the image's own handler when it has one, so the menu entry does the same as a
    // click on the image even where that handler was replaced.
    if (ImgVextor && ImgVextor->OnClick)
        ImgVextor->OnClick(ImgVextor);
    else
        ImgVextorClick(Sender);
}

void TfrmFormaMaestro::zzz1Click(TObject*) {
    const QString programa = ProgramaCalculadora();
    if (programa.isEmpty()) {
        MessageDlg(QStringLiteral("No se encontró una calculadora en este equipo. Indique el programa en la clave "
                                  "Calc.exe de la sección PROGRAMAS del archivo %1.")
                       .arg(ArchivoAjustesProducto()),
                   mtError, mbOKOnly);
        return;
    }
    if (!WinExec(programa, SW_SHOWNORMAL))
        MessageDlg(QStringLiteral("No fue posible iniciar la calculadora: %1.").arg(programa), mtError, mbOKOnly);
}

void TfrmFormaMaestro::MostrarAdmonTareas() {
    // QWidget::find knows only the widgets of this process, so a host window that is gone or
    // belongs to another process gives null and nothing happens.
    QWidget* host = Sesion().gHwHost ? QWidget::find(WId(Sesion().gHwHost)) : nullptr;
    if (!host) return;
    // Raising a minimized window does not restore it, so that comes first.
    if (host->isMinimized()) host->showNormal();
    host->raise();
    host->activateWindow();
    host->setFocus(Qt::OtherFocusReason);
}

void TfrmFormaMaestro::MnuParametrosDependInfoClick(TObject*) {
    std::unique_ptr<TDlgDependInfo> dlg(new TDlgDependInfo(this));
    dlg->ShowModal();
}

// Looks only at the direct children of each component and replaces whatever OnPreview they had.
// The handler holds this form, so the form must outlive the reports or at least their previews.
void TfrmFormaMaestro::DwAsignarRptPreview(const std::vector<TComponent*>& pComponentes) {
    for (TComponent* c : pComponentes) {
        if (!c) continue;
        for (TComponent* hijo : c->ComponentList())
            if (auto* reporte = dynamic_cast<report::TReportComponent*>(hijo))
                reporte->OnPreview = [this](TObject* s) { DwRptPreview(s); };
    }
}

void TfrmFormaMaestro::DwRptPreview(TObject* Sender) {
    auto* reporte = dynamic_cast<report::TReportComponent*>(Sender);
    QDialog* ventana = reporte ? reporte->PreviewForm() : nullptr;
    if (!ventana) return;
    // CustomizeWindowHint drops the default decorations, so only the title, system menu and close
    // button remain. Qt hides a visible window when its flags change, so this has to run before
    // the preview is shown.
    ventana->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint);
    ventana->setWindowTitle(Application()->Title());
}
