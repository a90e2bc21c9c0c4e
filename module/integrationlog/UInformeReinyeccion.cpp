/*
 * Turns the outcome rows of a bulk re-injection into a window with a summary, a read-only grid and
 * two save buttons. The constructor takes over the rows, copies them into an in-memory dataset and
 * then builds the controls, and the rows are not changed afterwards. The grid and the text file
 * take their cells from the same function, while the Excel export reads the dataset, so a change
 * of columns has to reach both paths. Each save button asks for a file name, hands it to a method
 * that writes or raises, and shows the message when that fails.
 */
#include "module/integrationlog/UInformeReinyeccion.h"

#include "module/exports/scExcelExport.h"
#include "platform/data/ClientDataSet.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Dispatch.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

namespace {

// One report column: dataset field name, visible title, field type and length. Largo is 0 for the
// integer columns, which need no length.
struct TColumna {
    const char* Campo;
    const char* Titulo;
    TFieldType Tipo;
    int Largo;
};

// The order here is the order of the columns in the grid, the text and the Excel file. It must
// match the order of the values in celdas(), which are paired with the titles by position only;
// llenarDatos() looks its fields up by these names.
const TColumna kColumnas[] = {
    {"ADJ_GUID", "GUID", ftString, 36},       {"NOM_FILE", "Archivo", ftString, 100},
    {"RMT_LOGE", "Secuencial", ftInteger, 0}, {"RES_ANTE", "Respuesta anterior", ftString, 10},
    {"RES_REIN", "Resultado", ftString, 20},  {"RMT_LGRE", "Nuevo secuencial", ftInteger, 0},
    {"MEN_REIN", "Mensaje", ftString, 1000},
};

// A new sequence of 0 means there is none and gives an empty cell. simplified() turns line breaks
// and tabs in the message into single spaces, so a row stays on one line of the text report.
QStringList celdas(const reinyeccion::TFilaInforme& r) {
    return {r.Guid,
            r.Archivo,
            QString::number(r.RmtLoge),
            r.RespuestaAnterior,
            reinyeccion::NombreResultado(r.Resultado),
            r.NuevoSecuencial ? QString::number(r.NuevoSecuencial) : QString(),
            r.Mensaje.simplified()};
}

// Without auto-default, pressing Enter inside a dialog does not trigger one of these buttons by
// accident.
QPushButton* boton(QWidget* padre, const QString& texto) {
    auto* b = new QPushButton(texto, padre);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// FInforme is filled first because llenarDatos() and construir() both read it; pInforme is empty
// after the move.
TFrmInformeReinyeccion::TFrmInformeReinyeccion(std::vector<reinyeccion::TFilaInforme> pInforme, TComponent* owner)
    : TForm(owner), FInforme(std::move(pInforme)), FDatos(std::make_unique<TClientDataSet>()) {
    llenarDatos();
    construir();
}

// Defined here, where TClientDataSet is a complete type; the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
TFrmInformeReinyeccion::~TFrmInformeReinyeccion() = default;

void TFrmInformeReinyeccion::llenarDatos() {
    FDatos->SetName(QStringLiteral("Reinyeccion"));
    for (const TColumna& c : kColumnas) FDatos->FieldDefs().Add(QLatin1String(c.Campo), c.Tipo, c.Largo);
    // The field objects are created from the definitions before CreateDataSet, so the loop below
    // can already find them by name and set their titles.
    for (int i = 0; i < FDatos->FieldDefs().Count(); ++i) FDatos->FieldDefs().Items(i)->CreateField(FDatos.get());
    for (const TColumna& c : kColumnas)
        FDatos->FieldByName(QLatin1String(c.Campo))->SetDisplayLabel(QString::fromUtf8(c.Titulo));
    FDatos->CreateDataSet();
    for (const auto& r : FInforme) {
        FDatos->Append();
        FDatos->FieldByName(QStringLiteral("ADJ_GUID"))->SetAsString(r.Guid);
        FDatos->FieldByName(QStringLiteral("NOM_FILE"))->SetAsString(r.Archivo);
        FDatos->FieldByName(QStringLiteral("RMT_LOGE"))->SetAsInteger(r.RmtLoge);
        FDatos->FieldByName(QStringLiteral("RES_ANTE"))->SetAsString(r.RespuestaAnterior);
        FDatos->FieldByName(QStringLiteral("RES_REIN"))->SetAsString(reinyeccion::NombreResultado(r.Resultado));
        // With no new sequence the field is left unassigned, so it does not show a misleading 0.
        if (r.NuevoSecuencial) FDatos->FieldByName(QStringLiteral("RMT_LGRE"))->SetAsInteger(r.NuevoSecuencial);
        // The cut at 1000 matches the length of MEN_REIN in kColumnas; change both together. The
        // grid and the text keep the whole message.
        FDatos->FieldByName(QStringLiteral("MEN_REIN"))->SetAsString(r.Mensaje.simplified().left(1000));
        FDatos->Post();
    }
    FDatos->First();
}

// Counts rows per outcome; the map lists them in the order of the enum values, and outcomes with
// no rows are left out. Three rows, two with one outcome and one with another, give "3 fila(s): 2
// X, 1 Y"; an empty report gives just "0 fila(s)".
QString TFrmInformeReinyeccion::Resumen() const {
    std::map<reinyeccion::TResultado, int> cuenta;
    for (const auto& r : FInforme) ++cuenta[r.Resultado];
    QStringList partes;
    for (const auto& [resultado, n] : cuenta)
        partes << QStringLiteral("%1 %2").arg(n).arg(reinyeccion::NombreResultado(resultado));
    return QStringLiteral("%1 fila(s)").arg(FInforme.size()) +
           (partes.isEmpty() ? QString() : QStringLiteral(": ") + partes.join(QStringLiteral(", ")));
}

void TFrmInformeReinyeccion::construir() {
    SetCaption(QStringLiteral("Vextor - Reinyección de %1 fila(s)").arg(FInforme.size()));
    SetPosition(poScreenCenter);
    SetBounds(Left(), Top(), 1000, 520);

    QWidget* raiz = ClientWidget();
    auto* capas = new QVBoxLayout(raiz);
    capas->setContentsMargins(8, 8, 8, 8);
    capas->setSpacing(6);
    LblResumen = new QLabel(Resumen(), raiz);
    capas->addWidget(LblResumen);

    Tabla = new QTableWidget(int(FInforme.size()), int(std::size(kColumnas)), raiz);
    QStringList titulos;
    for (const TColumna& c : kColumnas) titulos << QString::fromUtf8(c.Titulo);
    Tabla->setHorizontalHeaderLabels(titulos);
    Tabla->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tabla->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tabla->verticalHeader()->setVisible(false);
    Tabla->horizontalHeader()->setStretchLastSection(true);
    for (int f = 0; f < int(FInforme.size()); ++f) {
        const QStringList c = celdas(FInforme[size_t(f)]);
        for (int k = 0; k < c.size(); ++k) Tabla->setItem(f, k, new QTableWidgetItem(c[k]));
    }
    Tabla->resizeColumnsToContents();
    capas->addWidget(Tabla, 1);

    auto* acciones = new QHBoxLayout;
    BtnExcel = boton(raiz, QStringLiteral("Guardar Excel…"));
    BtnTexto = boton(raiz, QStringLiteral("Guardar texto…"));
    BtnCerrar = boton(raiz, QStringLiteral("Cerrar"));
    acciones->addWidget(BtnExcel);
    acciones->addWidget(BtnTexto);
    acciones->addStretch(1);
    acciones->addWidget(BtnCerrar);
    capas->addLayout(acciones);
    kg::ui::ConnectHandler(BtnExcel, &QPushButton::clicked, raiz, this, [this] { GuardarExcel(); });
    kg::ui::ConnectHandler(BtnTexto, &QPushButton::clicked, raiz, this, [this] { GuardarTexto(); });
    kg::ui::ConnectHandler(BtnCerrar, &QPushButton::clicked, raiz, this, [this] {
        // A modal window ends through its modal result, which also gives its caller an answer; a
        // non-modal one is simply closed.
        if (Modal())
            SetModalResult(mrClose);
        else
            Close();
    });
}

// The titles go in as the first row, so they count towards the column widths and an empty report
// still yields a header line.
QString TFrmInformeReinyeccion::Texto(const std::vector<reinyeccion::TFilaInforme>& pInforme) {
    QStringList titulos;
    for (const TColumna& c : kColumnas) titulos << QString::fromUtf8(c.Titulo);
    std::vector<QStringList> filas{titulos};
    for (const auto& r : pInforme) filas.push_back(celdas(r));
    std::vector<int> ancho(size_t(titulos.size()), 0);
    // Measures every column but the last, which is never padded, so lines carry no trailing
    // blanks. With 36-character GUIDs the first column is 36 wide, and after the two-space
    // separator "Archivo" starts at offset 38.
    for (const auto& f : filas)
        for (int i = 0; i + 1 < f.size(); ++i) ancho[size_t(i)] = std::max(ancho[size_t(i)], int(f[i].size()));
    QString texto;
    for (const auto& f : filas) {
        QStringList c;
        for (int i = 0; i < f.size(); ++i) c << (i + 1 < f.size() ? f[i].leftJustified(ancho[size_t(i)]) : f[i]);
        texto += c.join(QStringLiteral("  ")) + QLatin1Char('\n');
    }
    return texto;
}

void TFrmInformeReinyeccion::GuardarExcelEn(const QString& pArchivo) {
    // An existing file is removed before the export; if it cannot be, for instance because another
    // program holds it open, the error is raised before anything is exported.
    if (QFile::exists(pArchivo) && !QFile::remove(pArchivo))
        throw Exception(
            QStringLiteral("No se pudo reemplazar el archivo \"%1\"").arg(QDir::toNativeSeparators(pArchivo)));
    TscExcelExport exportar;
    exportar.Dataset = FDatos.get();
    exportar.FileName = pArchivo;
    exportar.WorkSheetTitle = QStringLiteral("Reinyección");
    exportar.ShowExcelAfterExport = false;
    TStringList campos;
    for (const TColumna& c : kColumnas) campos.Add(QLatin1String(c.Campo));
    exportar.SetCampos(&campos);
    exportar.ExportDataSet();
    // Leaves the dataset on its first record, as llenarDatos() does, wherever the export left the
    // cursor.
    FDatos->First();
}

void TFrmInformeReinyeccion::GuardarTextoEn(const QString& pArchivo) {
    const QByteArray bytes = Texto(FInforme).toUtf8();
    QSaveFile f(pArchivo);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // open or a short write leaves an earlier report untouched.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw Exception(QStringLiteral("No se pudo guardar el archivo \"%1\": %2")
                            .arg(QDir::toNativeSeparators(pArchivo), f.errorString()));
}

// pExtension comes without the dot: "xlsx" proposes "reinyeccion.xlsx". An accepted dialog with an
// empty name counts as cancelled.
bool TFrmInformeReinyeccion::pedirArchivo(const QString& pFiltro, const QString& pExtension, QString& pArchivo) {
    TFileDialogRequest pedido;
    pedido.Title = QStringLiteral("Guardar informe");
    pedido.Filter = pFiltro;
    pedido.FileName = QStringLiteral("reinyeccion.") + pExtension;
    pedido.DefaultExt = pExtension;
    pedido.OverwritePrompt = true;
    return Interaction().SaveFile(pedido, pArchivo) && !pArchivo.isEmpty();
}

bool TFrmInformeReinyeccion::GuardarExcel() {
    QString archivo;
    if (!pedirArchivo(QStringLiteral("Excel (*.xlsx)|*.xlsx"), QStringLiteral("xlsx"), archivo)) return false;
    try {
        GuardarExcelEn(archivo);
    } catch (const Exception& e) {
        MessageDlg(e.Message, mtError, mbOKOnly);
        return false;
    }
    return true;
}

bool TFrmInformeReinyeccion::GuardarTexto() {
    QString archivo;
    if (!pedirArchivo(QStringLiteral("Texto (*.txt)|*.txt"), QStringLiteral("txt"), archivo)) return false;
    try {
        GuardarTextoEn(archivo);
    } catch (const Exception& e) {
        MessageDlg(e.Message, mtError, mbOKOnly);
        return false;
    }
    return true;
}
