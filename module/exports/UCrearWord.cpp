/*
 * Prepares mail merges for a word processor from the rows of gQrPrinc. The user moves fields
 * between two lists, BtnGenerarClick writes the chosen ones to a tab-separated data file,
 * BtnPlantillaClick opens the template, and GuardarReporte stores paths and field names as a row
 * of CdsCWord. EjecutarCombinacion later takes such a row, rebuilds the data file and opens its
 * template. Each field list is a pair, titles in Items and field names in Codigos, whose positions
 * must always match. gBoGeneroReporte and gBoCreoReporte record that a data file was produced and
 * a definition saved.
 */
#include "module/exports/UCrearWord.h"

#include "module/dialogs/AjustesProducto.h"
#include "module/dialogs/UINFOP50.h"
#include "platform/os/Shell.h"
#include "platform/report/ReportDefinition.h"
#include "platform/report/ReportDocx.h"
#include "platform/report/ReportLayout.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextEncoding.h"
#include "platform/ui/FormReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <exception>
#include <memory>
#include <vector>

namespace {

// Highest number used by one form; GuardarReporte adds one to it for the next definition.
const QString kSqlMaximo = QStringLiteral(" SELECT MAX(RMT_CWOR) AS MAXIMO  FROM GN_CWORD  WHERE FOR_CWOR = :FORCWOR ");
// Ends in blank lines because the system's own error text is appended to it.
const QString kErrorCreando =
    QStringLiteral("Error Creando el Archivo de Datos. Verifique que el Directorio Exista y que el Nombre del "
                   "Archivo este Correcto.\r\r");


// Codes that vanish when taken out of the selection: mover deletes them there without adding them
// to the available list.
bool codigoSinRetorno(const QString& codigo) {
    return codigo == QLatin1String("DtfNmbEmpleado") || codigo == QLatin1String("DtfApeEmpleado") ||
           codigo.startsWith(QLatin1Char('&'));
}

// Creates the parameter when the dataset does not have it yet, so callers can set a value without
// checking.
TParam* parametro(TClientDataSet* ds, const QString& nombre) {
    TParam* p = ds->Params().FindParam(nombre);
    if (!p) p = ds->Params().CreateParam(ftString, nombre, ptInput);
    return p;
}

} // namespace

void TFrmCrearWord::RegistrarClases() {
    static const bool done = [] {
        RegisterAppServerClasses();
        TKsListCodigo::Register();
        RegisterFormClass(QStringLiteral("TFrmCrearWord"), QStringLiteral("TForm"));
        using F = TFrmCrearWord;
        KG_REGISTER_HANDLER(F, FormShow);
        KG_REGISTER_HANDLER(F, BtnGenerarClick);
        KG_REGISTER_HANDLER(F, BtnPlantillaClick);
        KG_REGISTER_HANDLER(F, BtnGuardarClick);
        KG_REGISTER_HANDLER(F, SBFileDataClick);
        KG_REGISTER_HANDLER(F, SBFilePlantillaClick);
        KG_REGISTER_HANDLER(F, SpdBttnSelAlgunosClick);
        KG_REGISTER_HANDLER(F, SpdBttnSelTodosClick);
        KG_REGISTER_HANDLER(F, SpdBttnDisAlgunosClick);
        KG_REGISTER_HANDLER(F, SpdBttnDisTodosClick);
        KG_REGISTER_HANDLER(F, KLCDispDblClick);
        KG_REGISTER_HANDLER(F, KLCSeleDblClick);
        return true;
    }();
    (void)done;
}

TFrmCrearWord::TFrmCrearWord(TComponent* owner, SDCOMConnection* pConexion) : TForm(owner), FConexion(pConexion) {
    RegistrarClases();
    InitForm();
    KLCDisp = HallarComponente<TKsListCodigo>(this, "KLCDisp");
    KLCSele = HallarComponente<TKsListCodigo>(this, "KLCSele");
    EdtNomRepo = HallarComponente<TEdit>(this, "EdtNomRepo");
    LblDireDatos = HallarComponente<TLabel>(this, "LblDireDatos");
    LblDirePlantilla = HallarComponente<TLabel>(this, "LblDirePlantilla");
    SBFileData = HallarComponente<TSpeedButton>(this, "SBFileData");
    SBFilePlantilla = HallarComponente<TSpeedButton>(this, "SBFilePlantilla");
    EdtFileDatos = HallarComponente<TEdit>(this, "EdtFileDatos");
    EdtFilePlantilla = HallarComponente<TEdit>(this, "EdtFilePlantilla");
    BtnGenerar = HallarComponente<TButton>(this, "BtnGenerar");
    BtnPlantilla = HallarComponente<TButton>(this, "BtnPlantilla");
    BtnGuardar = HallarComponente<TButton>(this, "BtnGuardar");
    BtnSalir = HallarComponente<TButton>(this, "BtnSalir");
    CdsCWord = HallarComponente<SClientDataSet>(this, "CdsCWord");
    CdsTemporal = HallarComponente<SClientDataSet>(this, "CdsTemporal");
    // Both datasets share the caller's connection. It may be null, in which case fechaServidor
    // uses the local clock.
    CdsCWord->SetRemoteServer(pConexion);
    CdsTemporal->SetRemoteServer(pConexion);
}

TFrmCrearWord::~TFrmCrearWord() { DoDestroy(); }

// ---------------------------------------------------------------- names and folders

QString TFrmCrearWord::ArchivoDatosPredeterminado(int n, const QString& forma) {
    return QStringLiteral("CW_Data") + FormatFloat(QStringLiteral("00"), n) + QLatin1Char('_') + forma +
           QStringLiteral(".txt");
}

QString TFrmCrearWord::ArchivoPlantillaPredeterminado(int n, const QString& forma) {
    return QStringLiteral("CW_Plan") + FormatFloat(QStringLiteral("00"), n) + QLatin1Char('_') + forma +
           QStringLiteral(".docx");
}

QString TFrmCrearWord::DirectorioPredeterminado() {
    // The result ends in a path delimiter because RutaDatos and RutaPlantilla join folder and file
    // name as plain text. Without a desktop folder it is empty.
    const QString escritorio = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (escritorio.isEmpty()) return QString();
    return IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(escritorio) +
                                        QStringLiteral("Vextor Combinacion Word"));
}

// Nothing is inserted between the two captions, so code that sets the folder label must end it
// with a delimiter. An empty label leaves a bare file name, relative to the current directory.
QString TFrmCrearWord::RutaDatos() const { return Trim(LblDireDatos->Caption() + EdtFileDatos->Caption()); }
QString TFrmCrearWord::RutaPlantilla() const { return Trim(LblDirePlantilla->Caption() + EdtFilePlantilla->Caption()); }

void TFrmCrearWord::AbrirCombinaciones() {
    // Closed first so that the new parameter value takes effect and the rows are read afresh; the
    // parameter carries the current program name.
    CdsCWord->Close();
    parametro(CdsCWord, QStringLiteral("FORCWOR"))->SetValue(Variant(gStNombProg));
    CdsCWord->Open();
}

int TFrmCrearWord::NumeroPredeterminado() {
    if (!CdsCWord->Active()) AbrirCombinaciones();
    // Starts after the number of rows and steps over numbers in use: with 1, 2 and 4 stored it
    // tries 4, finds it taken and returns 5. It only feeds the suggested names; GuardarReporte
    // works out the stored number on its own from the maximum, so with 1, 2 and 5 stored this
    // gives 4 and the saved row gets 6.
    int n = CdsCWord->RecordCount() + 1;
    while (CdsCWord->Locate(QStringLiteral("RMT_CWOR"), Variant(n))) ++n;
    return n;
}

void TFrmCrearWord::PrepararNuevo() {
    LblDireDatos->SetCaption(QString());
    LblDirePlantilla->SetCaption(QString());
    gStDirectorio = DirectorioPredeterminado();
    // mkpath also succeeds when the folder is already there. If it fails, the folder labels stay
    // empty and the user has to pick one.
    if (!gStDirectorio.isEmpty() && QDir().mkpath(gStDirectorio)) {
        LblDireDatos->SetCaption(gStDirectorio);
        LblDirePlantilla->SetCaption(gStDirectorio);
    } else {
        gStDirectorio.clear();
    }
    // The filter goes before the number is worked out, because hidden rows would be missing from
    // the count and from Locate, and a used number could be suggested again.
    CdsCWord->SetFiltered(false);
    CdsCWord->SetFilter(QString());
    const int n = NumeroPredeterminado();
    EdtNomRepo->SetCaption(QStringLiteral("Combinación Word ") + QString::number(n));
    EdtFileDatos->SetCaption(ArchivoDatosPredeterminado(n, gStForma));
    EdtFilePlantilla->SetCaption(ArchivoPlantillaPredeterminado(n, gStForma));
}

void TFrmCrearWord::FormShow(TObject*) { PrepararNuevo(); }

void TFrmCrearWord::SBFileDataClick(TObject*) {
    // carpeta goes in as the starting folder and comes back as the chosen one; cancelling leaves
    // the label alone.
    QString carpeta = LblDireDatos->Caption();
    if (Interaction().SelectFolder(QStringLiteral("Directorio del Archivo de Datos"), carpeta))
        LblDireDatos->SetCaption(IncludeTrailingPathDelimiter(carpeta));
}

void TFrmCrearWord::SBFilePlantillaClick(TObject*) {
    QString carpeta = LblDirePlantilla->Caption();
    if (Interaction().SelectFolder(QStringLiteral("Directorio de la Plantilla de Word"), carpeta))
        LblDirePlantilla->SetCaption(IncludeTrailingPathDelimiter(carpeta));
}

// ---------------------------------------------------------------- fields

void TFrmCrearWord::CargarCampos() {
    // All four lists are emptied together, which keeps titles and names paired and drops any
    // earlier selection, even when there is no query.
    KLCDisp->Items().Clear();
    KLCDisp->Codigos().Clear();
    KLCSele->Items().Clear();
    KLCSele->Codigos().Clear();
    if (!gQrPrinc) return;
    for (TField* f : gQrPrinc->Fields()) {
        const QString nombre = Trim(f->FieldName()).toUpper();
        // Never offered, whoever the user is; the audit columns that follow are offered only when
        // gBoUsuaAudi is set.
        if (nombre == QLatin1String("CAS_CONT")) continue;
        if (!gBoUsuaAudi && (nombre == QLatin1String("COD_EMPR") || nombre == QLatin1String("ACT_USUA") ||
                             nombre == QLatin1String("ACT_HORA") || nombre == QLatin1String("ACT_ESTA")))
            continue;
        // Notes the employee and company columns as the query spells them. This comes after the
        // skips, so gStCampoEmpresa is set here only when gBoUsuaAudi lets COD_EMPR through.
        if (nombre == QLatin1String("COD_EMPL")) gStCampoEmpleado = f->FieldName();
        if (nombre == QLatin1String("COD_EMPR")) gStCampoEmpresa = f->FieldName();
        KLCDisp->Items().Add(f->DisplayLabel());
        KLCDisp->Codigos().Add(f->FieldName());
    }
}

// Moves entries between the lists in either direction, the marked ones or all of them, adding them
// at the end of the target in their original order.
void TFrmCrearWord::mover(bool haciaSeleccion, bool todos) {
    TKsListCodigo* origen = haciaSeleccion ? KLCDisp : KLCSele;
    TKsListCodigo* destino = haciaSeleccion ? KLCSele : KLCDisp;
    // The selection is read first: the list box drops it when its items change.
    std::vector<bool> marcados;
    for (int k = 0; k < origen->Items().Count(); ++k) marcados.push_back(todos || origen->Selected(k));
    // The index advances only past entries that stay, since a deletion brings the next one to the
    // same place. With A, B, C and B marked, A is passed, B moves, and C is then tested at index
    // 1. The marks are erased in step so that they keep matching the rows.
    int i = 0;
    while (i < origen->Items().Count()) {
        if (!marcados[size_t(i)]) {
            ++i;
            continue;
        }
        const QString codigo = origen->Codigos().Strings(i);
        // Deletion below happens in either case, so a code that may not return just disappears.
        if (haciaSeleccion || !codigoSinRetorno(codigo)) {
            destino->Items().Add(origen->Items().Strings(i));
            destino->Codigos().Add(codigo);
        }
        origen->Items().Delete(i);
        origen->Codigos().Delete(i);
        marcados.erase(marcados.begin() + i);
    }
}

void TFrmCrearWord::SpdBttnSelAlgunosClick(TObject*) { mover(true, false); }
void TFrmCrearWord::SpdBttnSelTodosClick(TObject*) { mover(true, true); }
void TFrmCrearWord::SpdBttnDisAlgunosClick(TObject*) { mover(false, false); }
void TFrmCrearWord::SpdBttnDisTodosClick(TObject*) { mover(false, true); }
// A double click moves the marked rows, exactly as the button does.
void TFrmCrearWord::KLCDispDblClick(TObject* Sender) { SpdBttnSelAlgunosClick(Sender); }
void TFrmCrearWord::KLCSeleDblClick(TObject* Sender) { SpdBttnDisAlgunosClick(Sender); }

// Splits a stored list such as "COD_EMPL,NOM_EMPL" and fills both lists in the same order. Names
// the query no longer has are left out of both, so an old definition still runs with the fields
// that remain. Names are not trimmed here; GuardarReporte does that when it stores them.
void TFrmCrearWord::GenerarListas(TStrings* pStlCodigos, TStrings* pStlTitulos, const QString& pStListaCampos) {
    pStlCodigos->Clear();
    pStlTitulos->Clear();
    QString resto = pStListaCampos;
    while (!Trim(resto).isEmpty()) {
        const int coma = int(resto.indexOf(QLatin1Char(',')));
        const QString nombre = coma < 0 ? resto : resto.left(coma);
        resto = coma < 0 ? QString() : resto.mid(coma + 1);
        TField* f = gQrPrinc ? gQrPrinc->FindField(nombre) : nullptr;
        if (!f) continue;
        pStlCodigos->Add(f->FieldName());
        pStlTitulos->Add(f->DisplayLabel());
    }
}

// ---------------------------------------------------------------- data file

void TFrmCrearWord::BtnGenerarClick(TObject*) {
    Screen()->SetCursor(crHourGlass);
    // Restores the cursor on each way out, including the exceptions below.
    auto cursor = ScopeExit([] { Screen()->SetCursor(crDefault); });
    // All the checks come before the file is touched, so a refusal leaves an existing data file as
    // it was.
    if (KLCSele->Items().Count() == 0) throw Exception(QStringLiteral("No Ha Seleccionado ningun Campo."));
    if (!gQrPrinc || !gQrPrinc->Active())
        throw Exception(QStringLiteral("No Hay Datos Abiertos. Por Favor Abra el Query Haciendo QBE"));
    if (gQrPrinc->IsEmpty())
        throw Exception(
            QStringLiteral("El Query QBE no Tiene Registros. Sin Registros Word no Permite Crear un Combinación."));
    const QString ruta = RutaDatos();
    if (ruta.isEmpty()) throw Exception(QStringLiteral("No Hay Definido Archivo de Datos."));
    GenerarArchivoPlano(ruta, &KLCSele->Codigos(), &KLCSele->Items());
    // Also reached when the user keeps the existing file or stops the progress window, as
    // GenerarArchivoPlano returns normally in both cases; only an exception leaves the buttons
    // unchanged.
    gBoGeneroReporte = true;
    BtnPlantilla->SetEnabled(true);
    BtnGuardar->SetEnabled(true);
}

// Writes one title line and one line per row. The two lists must be of equal length and order,
// since position i of one describes position i of the other. The text is gathered in memory and
// written in one go at the end, so the old file stays intact while the rows are read.
void TFrmCrearWord::GenerarArchivoPlano(const QString& pStArchivo, TStrings* pStlCodigos, TStrings* pStlTitulos) {
    if (!gQrPrinc) throw Exception(QStringLiteral("No Ha Sido Asignado SQL Interno."));
    TDataSet* ds = gQrPrinc;
    // Each path out must call EnableControls once to match this, which is why the early exits
    // below do it themselves.
    ds->DisableControls();
    if (QFileInfo::exists(pStArchivo)) {
        // Declining is not an error: the old file is kept and the caller carries on with it.
        if (MessageDlgCaption(Application()->Title(),
                              QStringLiteral("Desea Sobreescribir el Archivo de Datos Existente?"), mtConfirmation,
                              mbYesNo) != mrYes) {
            ds->EnableControls();
            ds->First();
            return;
        }
        // The old file is read once, as a check that it can be reached.
        QFile viejo(pStArchivo);
        if (!viejo.open(QIODevice::ReadOnly)) {
            ds->EnableControls();
            throw Exception(kErrorCreando + viejo.errorString());
        }
        (void)viejo.readAll();
    }

    QByteArray lineas;
    // Each value is followed by a tab, the last one too, so 10 and ANA become 10, tab, ANA, tab
    // and the line end. The title line goes through here as well and therefore has the same number
    // of columns as the rows. The text is stored as Windows-1252.
    const auto agregar = [&lineas](const QStringList& valores) {
        QString linea;
        for (const QString& v : valores) linea += v + QLatin1Char('\t');
        lineas += StringToWindows1252(linea + QStringLiteral("\r\n"));
    };
    // Whatever happens while reading the rows, what was gathered is written.
    std::exception_ptr fallo;
    try {
        QStringList titulos;
        for (int i = 0; i < pStlTitulos->Count(); ++i) titulos << pStlTitulos->Strings(i);
        agregar(titulos);
        std::vector<TField*> campos;
        // Fields are looked up once, before the loop, instead of by name for each row.
        for (int i = 0; i < pStlTitulos->Count(); ++i) campos.push_back(ds->FieldByName(pStlCodigos->Strings(i)));

        std::unique_ptr<TFrmInfoP50> info(new TFrmInfoP50(this));
        FrmInfoP50 = info.get();
        // Declared after info, so it runs while the window still exists: the global pointer is
        // cleared first, then the window is finished and closed, and only then is it destroyed. It
        // runs after an exception too.
        auto liberar = ScopeExit([&] {
            FrmInfoP50 = nullptr;
            info->Finalizar();
            info->Close();
        });
        // The full reset sets FContinuarProceso to true, which the loop depends on.
        info->Inicializar(ds->RecordCount(), true);
        info->MensajeDelProceso(QStringLiteral("Combinación con Word"));
        for (ds->First(); !ds->Eof(); ds->Next()) {
            info->NombreItemActual(QStringLiteral("Generando Registros..."));
            QStringList valores;
            for (TField* f : campos) valores << f->AsString();
            agregar(valores);
            info->ItemActualTerminado();
            // Tested after the row is complete, so a stopped run leaves whole lines only: stopping
            // during row 3 of 10 gives the titles and three rows.
            if (!info->FContinuarProceso) break;
        }
    } catch (...) {
        fallo = std::current_exception();
    }
    // The dataset is back at its first row with its controls on before the disk is touched, so a
    // write error cannot leave the form frozen.
    ds->First();
    ds->EnableControls();
    QFile f(pStArchivo);
    // A short write counts as a failure, not just a file that cannot be opened.
    const bool escrito = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(lineas) == lineas.size();
    // An error from the rows goes ahead of a write error, as it came first; by now the rows
    // gathered before it are already on disk.
    if (fallo) std::rethrow_exception(fallo);
    if (!escrito) throw Exception(kErrorCreando + f.errorString());
}

// ---------------------------------------------------------------- template and word processor

QString ProgramaWord() {
    // The result is a command line, not just a path: the configured program wins, then lowriter,
    // then the general office launcher.
    if (const std::optional<QString> ajuste = ProgramaDeAjustes(QStringLiteral("winword.exe"))) return *ajuste;
    const QString writer = QStandardPaths::findExecutable(QStringLiteral("lowriter"));
    if (!writer.isEmpty()) return writer;
    for (const char* p : {"soffice", "libreoffice"}) {
        const QString ruta = QStandardPaths::findExecutable(QLatin1String(p));
        // The general launcher needs this switch to start as a word processor.
        if (!ruta.isEmpty()) return ruta + QStringLiteral(" --writer");
    }
    // An empty result makes AbrirAplicacionWord show its "not installed" message.
    return QString();
}

// Writes a document with one blank Letter page by exporting an empty report, so no word processor
// is needed to create it. A failed export becomes an exception with the exporter's text.
void CrearPlantillaWord(const QString& pStArchivo) {
    report::ReportDefinition vacio;
    report::ReportPage* pagina = vacio.addPage();
    pagina->setPaper(report::ReportPage::Letter);
    pagina->leftMargin = pagina->rightMargin = 30;
    pagina->topMargin = pagina->bottomMargin = 25;
    QString error;
    if (!report::exportDocx(report::prepareReport(vacio), pStArchivo, &error)) throw Exception(error);
}

void TFrmCrearWord::AbrirAplicacionWord(const QString& pStArchivoPlantilla) {
    // Only a missing template is created; an existing one holds the user's work and is opened as
    // it is.
    if (!QFileInfo::exists(pStArchivoPlantilla)) CrearPlantillaWord(pStArchivoPlantilla);
    Screen()->SetCursor(crHourGlass);
    auto cursor = ScopeExit([] { Screen()->SetCursor(crDefault); });
    const QStringList programa = SplitCommandLine(ProgramaWord());
    bool abierto = false;
    if (!programa.isEmpty()) {
        QString parametros;
        // The parts after the program are joined again in front of the document. For "soffice
        // --writer" the program is soffice and the parameters are --writer and the path. The path
        // is quoted because the default folder name contains spaces.
        for (int i = 1; i < programa.size(); ++i) parametros += programa.at(i) + QLatin1Char(' ');
        parametros += QLatin1Char('"') + pStArchivoPlantilla + QLatin1Char('"');
        abierto = ShellExecute(programa.first(), parametros, QStringLiteral("open"), QString(), SW_SHOWNORMAL);
    }
    // One message covers both no program found and a failed start. Nothing is thrown, so the
    // caller continues as usual.
    if (!abierto)
        MessageDlgCaption(Application()->Title(),
                          QStringLiteral("No Fue Posible Abrir la Aplicación Word\rPosiblemente No se encuentra "
                                         "instalado."),
                          mtError, mbOKOnly);
}

void TFrmCrearWord::BtnPlantillaClick(TObject*) {
    // The file name alone is tested, because RutaPlantilla would still return the folder and not
    // be empty.
    if (EdtFilePlantilla->Caption().isEmpty()) return;
    AbrirAplicacionWord(RutaPlantilla());
}

// ---------------------------------------------------------------- saving and running

TDateTime TFrmCrearWord::fechaServidor() const {
    // Stamps come from the server's clock, so they agree between workstations; the local clock
    // serves only when there is no connection.
    return FConexion ? FConexion->AppServerClient()->BuscarFechaServidor() : Now();
}

void TFrmCrearWord::GuardarReporte() {
    try {
        // Answering no leaves the lists, the buttons and gBoCreoReporte as they were.
        if (MessageDlgCaption(Application()->Title(),
                              QStringLiteral("Desea Guardar Esta Definición de Combinación con Word?"), mtConfirmation,
                              mbYesNo) != mrYes)
            return;
        // Both files must exist already, so the data has to be generated and the template created
        // before a definition can be stored.
        if (!QFileInfo::exists(RutaDatos()))
            throw Exception(QStringLiteral("Archivo de Datos no Existe o no ha sido Generado."));
        if (!QFileInfo::exists(RutaPlantilla()))
            throw Exception(QStringLiteral("Archivo de Plantilla de Word no Existe o no ha sido Creado."));
        AbrirCombinaciones();
        int numero = 1;
        {
            // Closes the helper dataset even when the query fails.
            auto limpiar = ScopeExit([this] { CdsTemporal->Close(); });
            CdsTemporal->Close();
            CdsTemporal->SetCommandText(kSqlMaximo);
            parametro(CdsTemporal, QStringLiteral("FORCWOR"))->SetValue(Variant(gStNombProg));
            CdsTemporal->Open();
            TField* maximo = CdsTemporal->FindField(QStringLiteral("MAXIMO"));
            // MAX over no rows yields a null, so a form's first definition gets number 1; with a
            // maximum of 4 the new one gets 5.
            if (maximo && !maximo->IsNull()) numero = maximo->AsInteger() + 1;
        }
        // Field names are stored in the order of the selection, separated by commas, which is the
        // form GenerarListas reads back. That order decides the columns of the data file.
        QStringList campos;
        for (int i = 0; i < KLCSele->Codigos().Count(); ++i) campos << Trim(KLCSele->Codigos().Strings(i));
        CdsCWord->Append();
        CdsCWord->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
        CdsCWord->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(gStCodiUsua);
        CdsCWord->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(fechaServidor());
        CdsCWord->FieldByName(QStringLiteral("FOR_CWOR"))->SetAsString(gStNombProg);
        CdsCWord->FieldByName(QStringLiteral("RMT_CWOR"))->SetAsInteger(numero);
        CdsCWord->FieldByName(QStringLiteral("NOM_CWOR"))->SetAsString(Trim(EdtNomRepo->Caption()));
        CdsCWord->FieldByName(QStringLiteral("RUT_PLAN"))->SetAsString(RutaPlantilla());
        CdsCWord->FieldByName(QStringLiteral("RUT_DATA"))->SetAsString(RutaDatos());
        CdsCWord->FieldByName(QStringLiteral("CAM_GENE"))->SetAsString(campos.join(QLatin1Char(',')));
        try {
            CdsCWord->Post();
        } catch (...) {
            // A refused row is withdrawn so that the dataset does not stay in insert mode; the
            // error then goes on to the outer handler.
            if (CdsCWord->State() == dsInsert) CdsCWord->Cancel();
            throw;
        }
        gBoCreoReporte = true;
        // The emptied selection and disabled buttons make the user generate a new data file before
        // saving another definition.
        KLCSele->Items().Clear();
        KLCSele->Codigos().Clear();
        BtnPlantilla->SetEnabled(false);
        BtnGuardar->SetEnabled(false);
    } catch (const Exception& e) {
        // Errors from the file checks pass through here as well, so they too reach the user with
        // this prefix.
        gBoCreoReporte = false;
        throw Exception(QStringLiteral("Ocurrió un error al momento de guardar la plantilla: ") + e.Message);
    }
}

void TFrmCrearWord::BtnGuardarClick(TObject*) { GuardarReporte(); }

void TFrmCrearWord::EjecutarCombinacion(int pInNumero) {
    AbrirCombinaciones();
    // An unknown number ends the call quietly, without an error.
    if (!CdsCWord->Locate(QStringLiteral("RMT_CWOR"), Variant(pInNumero))) return;
    const QString plantilla = Trim(CdsCWord->FieldByName(QStringLiteral("RUT_PLAN"))->AsString());
    const QString datos = Trim(CdsCWord->FieldByName(QStringLiteral("RUT_DATA"))->AsString());
    if (!QFileInfo::exists(plantilla))
        throw Exception(QStringLiteral("Archivo de Plantilla de Word ") + plantilla +
                        QStringLiteral(" no Encontrato."));
    // The data file must exist even though it is about to be rewritten. GenerarArchivoPlano will
    // therefore ask whether to overwrite it.
    if (!QFileInfo::exists(datos))
        throw Exception(QStringLiteral("Archivo de Datos para Combinación ") + datos +
                        QStringLiteral(" no Encontrato."));
    TStringList codigos, titulos;
    // Titles come from the query's current labels, not from the stored row, so a renamed label
    // shows up in the new file.
    GenerarListas(&codigos, &titulos, CdsCWord->FieldByName(QStringLiteral("CAM_GENE"))->AsString());
    GenerarArchivoPlano(datos, &codigos, &titulos);
    // Opened after the data is written, so the merge finds the new rows. If the user chose to keep
    // the old file, the template opens with that data.
    AbrirAplicacionWord(plantilla);
}
