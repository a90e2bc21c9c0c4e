/*
 * Fills a grid with one row for each library that can be loaded on this machine. Showing the form
 * runs PCargarLibrerias, which passes each name in Librerias to FboInfoLibreria and writes the
 * result to cdsMain. The constructor sets the list and it is read only on loading, so a caller can
 * replace it before showing the form.
 */
#include "module/dialogs/UDlgDependInfo.h"

#include "module/connection/DataClassRegistration.h"
#include "module/dialogs/AjustesProducto.h"
#include "platform/os/DynLib.h"
#include "platform/os/FileVersion.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

void TDlgDependInfo::RegistrarClases() {
    static const bool done = [] {
        RegisterDataClasses();
        RegisterFormClass(QStringLiteral("TDlgDependInfo"), QStringLiteral("TForm"));
        KG_REGISTER_HANDLER(TDlgDependInfo, FormShow);
        return true;
    }();
    (void)done;
}

TDlgDependInfo::TDlgDependInfo(TComponent* owner) : TForm(owner), Librerias(LibreriasVinculadas()) {
    RegistrarClases();
    InitForm();
    cdsMain = HallarComponente<TClientDataSet>(this, "cdsMain");
    dsMain = HallarComponente<TDataSource>(this, "dsMain");
    DBGrdDepend = HallarComponente<TDBGrid>(this, "DBGrdDepend");
}

TDlgDependInfo::~TDlgDependInfo() { DoDestroy(); }

bool TDlgDependInfo::FboInfoLibreria(const QString& pStNombre, TDependInfo& pInfo) {
    HMODULE h = LoadLibrary(pStNombre);
    if (!h) return false;
    // Resets values left from an earlier call; when the load fails, pInfo is left untouched.
    pInfo = TDependInfo();
    pInfo.FileName = pStNombre;
    try {
        const QString ruta = GetModuleFileName(h);
        pInfo.Ruta = ExtractFilePath(ruta);
        TEXEVersionData v;
        if (!ruta.isEmpty() && TryGetFileVersionData(ruta, v)) {
            pInfo.Version = v.FileVersion;
            pInfo.Fecha = v.DateModified;
        }
    } catch (const Exception&) {
        // A failure only shortens the row.
        pInfo.Version.clear();
        // Version and date go together, while a folder already found stays in the row.
        pInfo.Fecha.clear();
    }
    // Reached after a caught failure too, so each successful load is matched by one release.
    FreeLibrary(h);
    return true;
}

void TDlgDependInfo::PCargarLibrerias() {
    if (!cdsMain->Active()) cdsMain->CreateDataSet();
    // Emptied first so that showing the form again does not repeat the rows.
    cdsMain->EmptyDataSet();
    for (const QString& nombre : Librerias) {
        TDependInfo info;
        if (!FboInfoLibreria(nombre, info)) continue;
        // A pending edit is dropped so that Append starts from a settled record.
        if (cdsMain->State() == dsEdit || cdsMain->State() == dsInsert) cdsMain->Cancel();
        cdsMain->Append();
        cdsMain->FieldByName(QStringLiteral("LIB_NOMB"))->SetAsString(info.FileName);
        cdsMain->FieldByName(QStringLiteral("LIB_FILE"))->SetAsString(info.Ruta);
        cdsMain->FieldByName(QStringLiteral("LIB_VERS"))->SetAsString(info.Version);
        cdsMain->FieldByName(QStringLiteral("LIB_FECH"))->SetAsString(info.Fecha);
        cdsMain->Post();
    }
    cdsMain->First();
}

void TDlgDependInfo::FormShow(TObject*) { PCargarLibrerias(); }
