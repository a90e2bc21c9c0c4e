/*
 * Exports the chosen fields of a dataset to a newly created database file, showing a wait window
 * meanwhile. ExportarDataSet asks for the file, creates it through the catalog, builds a CREATE
 * TABLE from DefinicionColumna, then appends the rows one by one. While it runs, the dataset's
 * handlers are parked in members and its controls are disabled; a local guard puts both back on
 * success and on error. Dataset and Campos must be set beforehand.
 */
#include "module/exports/KAccessExport.h"

#include "module/dialogs/UGnEspera.h"
#include "platform/office/JetProvider.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Components.h"
#include "platform/ui/Forms.h"

namespace {
// Keeps the window painting during the long loop; without an application object it does nothing.
void Yield() {
    if (TApplication* app = Application()) app->ProcessMessages();
}
} // namespace

TKAccessExport::TKAccessExport(TComponent* owner) : TComponent(owner), m_campos(std::make_unique<TStringList>()) {
    FSaveDialog = new TSaveDialog(this);
    FSaveDialog->SetFilter(QStringLiteral("Base de Datos Microsoft Access 2007 - 2013 (*.accdb)|*.accdb|Base de Datos "
                                          "Microsoft Access 2002-2003 (*.mdb)|*.mdb"));
    FSaveDialog->SetDefaultExt(QStringLiteral("accdb"));
}

TKAccessExport::~TKAccessExport() = default;

void TKAccessExport::SetCampos(const TStringList* value) { m_campos->Assign(value); }

// The leading space lets the result be appended straight to the field name, as in "COD_EMPL
// INTEGER". An empty result makes the caller leave the field out of the table.
QString TKAccessExport::DefinicionColumna(const TField* field) {
    switch (field->DataType()) {
    case ftString: return QStringLiteral(" VARCHAR (%1)").arg(field->Size());
    case ftSmallint: return QStringLiteral(" SMALLINT");
    case ftInteger: return QStringLiteral(" INTEGER");
    case ftFloat: return QStringLiteral(" DOUBLE");
    case ftDate:
    case ftDateTime: return QStringLiteral(" DATETIME");
    case ftBlob: return QStringLiteral(" LONGBINARY");
    case ftMemo: return QStringLiteral(" MEMO");
    default: return QString();
    }
}

void TKAccessExport::ExportarDataSet() {
    if (!FSaveDialog->Execute()) return;
    // Handlers kept from an earlier export are forgotten, or the guard could put them on a dataset
    // that has none now.
    FDataSetCalcFields = nullptr;
    FDataSetAfterScroll = nullptr;
    FDataSetBeforeScroll = nullptr;
    if (!Dataset) throw Exception(QStringLiteral("Propiedad Dataset no ha sido asignada."));
    const QString conexion =
        QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + FSaveDialog->FileName() + QStringLiteral(";");
    TAdoxCatalog catalogo;
    catalogo.Create(conexion);

    auto espera = std::make_unique<TFrmEspera>(Owner());
    espera->Label1->SetCaption(QStringLiteral("Exportando MS Access, espere por favor."));
    espera->Show();
    Yield();
    TJetConnection conn;
    conn.Open(conexion);

    TDataSet* ds = Dataset;
    ds->DisableControls();
    if (ds->OnCalcFields) FDataSetCalcFields = ds->OnCalcFields;
    if (ds->AfterScroll) FDataSetAfterScroll = ds->AfterScroll;
    if (ds->BeforeScroll) FDataSetBeforeScroll = ds->BeforeScroll;
    // With the handlers off, walking the rows triggers neither the form's scroll reactions nor its
    // calculations; calculated fields are not exported anyway.
    ds->OnCalcFields = nullptr;
    ds->AfterScroll = nullptr;
    ds->BeforeScroll = nullptr;
    // Runs on each way out from here on, before the connection and the wait window are destroyed.
    // The handlers go back before First, so the form reacts to the final position. An Exception
    // from First is caught because one leaving a destructor would end the program.
    struct Restaurar {
        TKAccessExport* self;
        TDataSet* ds;
        ~Restaurar() {
            if (self->FDataSetCalcFields) ds->OnCalcFields = self->FDataSetCalcFields;
            if (self->FDataSetAfterScroll) ds->AfterScroll = self->FDataSetAfterScroll;
            if (self->FDataSetBeforeScroll) ds->BeforeScroll = self->FDataSetBeforeScroll;
            try {
                if (ds->Active()) ds->First();
            } catch (const Exception&) {
                // The rows are written or the error is on its way; the position is all that is lost.
                ds->EnableControls();
                return;
            }
            ds->EnableControls();
        }
    } restaurar{this, ds};

    QStringList columnas;
    for (int i = 0; i < m_campos->Count(); ++i) {
        TField* f = ds->FindField(m_campos->Strings(i));
        // Unknown names and calculated or lookup fields are skipped without a message.
        if (!f || f->FieldKind() != fkData) continue;
        const QString def = DefinicionColumna(f);
        if (!def.isEmpty()) columnas << f->FieldName() + def;
        Yield();
    }
    try {
        // The table takes the dataset's component name, so that name must be valid in SQL.
        conn.Execute(QStringLiteral("CREATE TABLE ") + ds->Name() + QStringLiteral(" (") +
                     columnas.join(QLatin1Char(',')) + QStringLiteral(")"));
        conn.OpenTable(QStringLiteral(" SELECT * FROM ") + ds->Name());
        std::vector<TField*> origen;
        std::vector<QString> tipos;
        for (const auto& c : conn.Columns()) {
            // Sources are looked up by the names of the columns really created, so origen[i],
            // tipos[i] and column i always belong together, whatever the order in Campos.
            origen.push_back(ds->FieldByName(c.Name));
            tipos.push_back(c.Type.toUpper());
        }
        ds->First();
        while (!ds->Eof()) {
            conn.Append();
            for (size_t i = 0; i < origen.size(); ++i) {
                TField* f = origen[i];
                if (tipos[i] == QLatin1String("DATETIME")) {
                    // A null date, or one at or before day zero of TDateTime, leaves the column
                    // unset.
                    if (!f->IsNull() && f->AsDateTime() > 0)
                        conn.SetValue(int(i), Variant::FromDateTime(f->AsDateTime()));
                } else if (tipos[i] == QLatin1String("DOUBLE")) {
                    // A missing amount stays missing: a null is written as null, not as 0.
                    if (!f->IsNull()) conn.SetValue(int(i), Variant(f->AsFloat()));
                } else if (!f->IsNull()) {
                    conn.SetValue(int(i), f->DataType() == ftBlob ? Variant::FromBytes(f->AsBytes()) : f->AsVariant());
                }
                Yield();
            }
            conn.Post();
            Yield();
            ds->Next();
        }
        conn.Close();
    } catch (const Exception& e) {
        // Only the message survives: callers see a plain Exception, whatever derived type was
        // raised. The guard still runs after this.
        throw Exception(e.Message);
    }
}
