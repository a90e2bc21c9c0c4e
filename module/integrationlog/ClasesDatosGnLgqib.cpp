/*
 * Teaches the form reader which field classes and data properties a definition may contain, and
 * lets a report walk a dataset as a cursor. Registration runs once and stores setters and
 * handlers, which the reader calls back with each value it reads. The cursor methods forward to
 * the dataset and give neutral answers when it is not usable.
 */
#include "module/integrationlog/ClasesDatosGnLgqib.h"

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/ui/FormReader.h"

namespace {

// A text field declared fixed-width keeps its type ftFixedChar.
struct TStringFieldTipo : TStringField {
    // The derived struct exists to reach m_dataType. It must gain no data members or virtual
    // functions, since the fields passed in are not created as this type.
    static void PonerFijo(TStringField* f, bool fijo) {
        static_cast<TStringFieldTipo*>(f)->m_dataType = fijo ? ftFixedChar : ftString;
    }
};

template <class T> void campo(const char* padre) { RegisterComponentClass<T>(QLatin1String(padre)); }

// The position of a name is cast to TParamType, so the order must match that enumeration; ptInput,
// for example, stands at position 1.
const QStringList kParamTypes = {"ptUnknown", "ptInput", "ptOutput", "ptInputOutput", "ptResult"};

void leerParams(TCustomClientDataSet* ds, const TPropValue& v, TFormReadContext& ctx) {
    // The code after each ctx.Error call relies on it not returning; name, for instance, is
    // dereferenced further down without another test.
    if (v.kind != TPropValue::Collection) ctx.Error(v.Line, QStringLiteral("se esperaba una colección <..>"));
    // The parameters read here replace those the dataset already had instead of adding to them.
    ds->Params().Clear();
    for (const TCollectionItemValue& item : v.CollectionItems) {
        const TPropValue* name = item.Find(QStringLiteral("Name"));
        if (!name) ctx.Error(item.Line, QStringLiteral("el parámetro no tiene nombre"));
        TFieldType tipo = ftUnknown;
        if (const TPropValue* dt = item.Find(QStringLiteral("DataType"))) {
            tipo = FieldTypeFromName(dt->AsString());
            // ftUnknown is also the answer for a name that is not recognised, so the text decides:
            // "ftunknown" is accepted in any case of letters, while "ftStrng" is an error.
            if (tipo == ftUnknown && dt->AsString().compare(QLatin1String("ftUnknown"), Qt::CaseInsensitive) != 0)
                ctx.Error(dt->Line, QStringLiteral("tipo de dato '%1' no válido").arg(dt->AsString()));
        }
        // A parameter without a ParamType counts as input, not as ptUnknown.
        TParamType clase = ptInput;
        if (const TPropValue* pt = item.Find(QStringLiteral("ParamType"))) clase = TParamType(EnumValue(*pt, kParamTypes, ctx));
        ds->Params().CreateParam(tipo, name->AsString(), clase);
    }
}

} // namespace

void RegistrarClasesDatosGnLgqib() {
    static bool hecho = false;
    if (hecho) return;
    // Set before the work starts, so later calls return at once and the child handler is not
    // registered twice.
    hecho = true;

    // Each class follows the parent it names, as TSmallintField follows TIntegerField; a new class
    // belongs after its parent.
    campo<TField>("TComponent");
    campo<TStringField>("TField");
    campo<TWideStringField>("TStringField");
    campo<TNumericField>("TField");
    campo<TIntegerField>("TNumericField");
    campo<TSmallintField>("TIntegerField");
    campo<TLargeintField>("TNumericField");
    campo<TFloatField>("TNumericField");
    campo<TCurrencyField>("TFloatField");
    campo<TBCDField>("TNumericField");
    campo<TFMTBCDField>("TNumericField");
    campo<TDateTimeField>("TField");
    campo<TDateField>("TDateTimeField");
    campo<TSQLTimeStampField>("TField");
    campo<TBooleanField>("TField");
    campo<TBlobField>("TField");
    campo<TMemoField>("TBlobField");
    campo<TGraphicField>("TBlobField");

    RegisterStringProperty<TField>(QStringLiteral("FieldName"), &TField::SetFieldName);
    RegisterStringProperty<TField>(QStringLiteral("DisplayLabel"), &TField::SetDisplayLabel);
    RegisterIntProperty<TField>(QStringLiteral("DisplayWidth"), &TField::SetDisplayWidth);
    RegisterStringProperty<TField>(QStringLiteral("DisplayFormat"), &TField::SetDisplayFormat);
    RegisterStringProperty<TField>(QStringLiteral("EditMask"), &TField::SetEditMask);
    RegisterIntProperty<TField>(QStringLiteral("Size"), &TField::SetSize);
    RegisterIntProperty<TField>(QStringLiteral("Precision"), &TField::SetPrecision);
    RegisterBoolProperty<TField>(QStringLiteral("Required"), &TField::SetRequired);
    RegisterBoolProperty<TField>(QStringLiteral("ReadOnly"), &TField::SetReadOnly);
    RegisterBoolProperty<TField>(QStringLiteral("Visible"), &TField::SetVisible);
    RegisterStringProperty<TField>(QStringLiteral("Origin"), &TField::SetOrigin);
    RegisterBoolProperty<TField>(QStringLiteral("currency"), &TField::SetCurrency);
    RegisterProperty(TStringField::StaticClassName(), QStringLiteral("FixedChar"),
                     [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                         TStringFieldTipo::PonerFijo(static_cast<TStringField*>(c), v.AsBoolean());
                     });
    RegisterProperty(TCustomClientDataSet::StaticClassName(), QStringLiteral("Params"),
                     [](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
                         leerParams(static_cast<TCustomClientDataSet*>(c), v, ctx);
                     });
    RegisterBoolProperty<TDataSet>(QStringLiteral("ReadOnly"), &TDataSet::SetReadOnly);
    RegisterRefProperty<TDataSource, TDataSet>(QStringLiteral("DataSet"), &TDataSource::SetDataSet);
    RegisterBoolProperty<TDataSource>(QStringLiteral("AutoEdit"), &TDataSource::SetAutoEdit);

    // A field read inside a dataset's block belongs to that dataset.
    RegisterChildHandler([](TComponent* parent, TComponent* child) {
        auto* f = dynamic_cast<TField*>(child);
        auto* ds = dynamic_cast<TDataSet*>(parent);
        // False means that this handler did not take the pair; a field inside something other than
        // a dataset ends here too.
        if (!f || !ds) return false;
        f->SetDataSet(ds);
        return true;
    });
}

// ---------------------------------------------------------------- report cursor

TField* TDataSetReportCursor::field(const QString& name) const {
    TField* f = m_dataSet ? m_dataSet->FindField(name) : nullptr;
    if (!f) throw Exception(QStringLiteral("Campo '%1' no encontrado").arg(name));
    return f;
}

void TDataSetReportCursor::First() { if (usable()) m_dataSet->First(); }
void TDataSetReportCursor::Next() { if (usable()) m_dataSet->Next(); }
// An unusable dataset counts as being at its end, so a loop that tests Eof first runs no pass.
bool TDataSetReportCursor::Eof() const { return !usable() || m_dataSet->IsEmpty() || m_dataSet->Eof(); }

QStringList TDataSetReportCursor::FieldNames() const {
    QStringList names;
    if (m_dataSet) m_dataSet->GetFieldNames(names);
    return names;
}

bool TDataSetReportCursor::HasField(const QString& name) const { return m_dataSet && m_dataSet->FindField(name); }
// An unusable dataset gives Null, but on a usable one an unknown name raises the exception from
// field().
Variant TDataSetReportCursor::Value(const QString& name) const { return usable() ? field(name)->Value() : Variant::Null(); }
QString TDataSetReportCursor::Text(const QString& name) const { return usable() ? field(name)->AsString() : QString(); }
QString TDataSetReportCursor::DisplayText(const QString& name) const {
    return usable() ? field(name)->DisplayText() : QString();
}
// HasField is asked first so that an unknown name answers false instead of raising the exception
// from field().
bool TDataSetReportCursor::IsBlob(const QString& name) const { return HasField(name) && field(name)->IsBlob(); }
