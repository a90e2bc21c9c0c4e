/*
 * Teaches the form reader about datasets, fields and data sources, so that form definitions can
 * create them and set their properties and events. RegisterDataClasses is the single entry: it
 * registers the classes with their parents first, then the properties of each family. Simple
 * properties are bound straight to a setter, while collections and special cases go through
 * lambdas that convert the parsed value and report bad input through the read context with its
 * line. The code after such a report relies on ctx.Error not returning.
 */
#include "module/connection/DataClassRegistration.h"

#include "module/connection/USClientDataSet.h"
#include "module/connection/USDataSource.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/ui/FormReader.h"

#include <climits>

namespace {

// The data type of a field, which only the field classes set: fixed-width texts
// and the blob type of a blob field come from the definition.
struct TFieldTypeAccess : TField {
    // The member pointer is named through the derived struct, which is what gives access to it,
    // but its type belongs to TField. It can therefore be applied to any field, not just to a
    // TFieldTypeAccess.
    static void Set(TField* f, TFieldType type) { f->*(&TFieldTypeAccess::m_dataType) = type; }
};

// Shortens the list below to pairs of a class and its parent's name. The parent is plain text, so
// the compiler does not notice a misspelt one.
template <class T>
void cls(const char* parent) {
    RegisterComponentClass<T>(QLatin1String(parent));
}

// A parent from this list stands above its children; keep that order when adding a class.
// TComponent is the one parent that is not registered here.
void registerClasses() {
    // These two are registered by name alone, with no C++ type, and serve as links in the chain
    // from SClientDataSet up to TComponent.
    RegisterFormClass(QStringLiteral("TDataSet"), QStringLiteral("TComponent"));
    RegisterFormClass(QStringLiteral("TCustomClientDataSet"), QStringLiteral("TDataSet"));
    cls<TClientDataSet>("TCustomClientDataSet");
    cls<SClientDataSet>("TClientDataSet");
    cls<TDataSource>("TComponent");
    cls<SDataSource>("TDataSource");

    cls<TField>("TComponent");
    cls<TStringField>("TField");
    cls<TWideStringField>("TStringField");
    cls<TGuidField>("TStringField");
    cls<TNumericField>("TField");
    cls<TIntegerField>("TNumericField");
    cls<TSmallintField>("TIntegerField");
    cls<TShortintField>("TIntegerField");
    cls<TByteField>("TIntegerField");
    cls<TWordField>("TIntegerField");
    cls<TLongWordField>("TIntegerField");
    cls<TAutoIncField>("TIntegerField");
    // Hangs directly from TNumericField, not from TIntegerField like the other whole-number
    // fields, so anything registered for TIntegerField would not cover it.
    cls<TLargeintField>("TNumericField");
    cls<TFloatField>("TNumericField");
    cls<TCurrencyField>("TFloatField");
    cls<TSingleField>("TNumericField");
    cls<TExtendedField>("TNumericField");
    cls<TBCDField>("TNumericField");
    cls<TFMTBCDField>("TNumericField");
    cls<TBooleanField>("TField");
    cls<TDateTimeField>("TField");
    cls<TDateField>("TDateTimeField");
    cls<TTimeField>("TDateTimeField");
    // A sibling of TDateTimeField, not a child, unlike the date and time fields above.
    cls<TSQLTimeStampField>("TField");
    cls<TBlobField>("TField");
    cls<TMemoField>("TBlobField");
    cls<TWideMemoField>("TMemoField");
    cls<TGraphicField>("TBlobField");
    cls<TBytesField>("TField");
    cls<TVarBytesField>("TBytesField");
    cls<TVariantField>("TField");
}

// ---------------------------------------------------------------- values

TFieldType fieldType(const TPropValue& v, TFormReadContext& ctx) {
    const QString name = v.AsString();
    const TFieldType t = FieldTypeFromName(name);
    // FieldTypeFromName gives ftUnknown both for a name it does not know and for the literal
    // "ftUnknown", so the text decides: "ftUnknown" in any letter case is accepted, while a
    // misspelt "ftIntegr" is an error.
    if (t == ftUnknown && name.compare(QLatin1String("ftUnknown"), Qt::CaseInsensitive) != 0)
        ctx.Error(v.Line, QStringLiteral("tipo de dato '%1' no válido").arg(name));
    return t;
}

// The kind of the written value picks the branch, and the declared type only refines numbers. A
// parameter without DataType arrives as ftUnknown and keeps the plain form of its value.
Variant paramValue(const TPropValue& v, TFieldType type, TFormReadContext& ctx) {
    switch (v.kind) {
    case TPropValue::Integer:
        // A date without a time of day is written as a whole number, so the integer is taken as a
        // day count: 45292 becomes that day at midnight.
        if (IsDateTimeType(type)) return Variant::FromDateTime(double(v.Int));
        // The smallest type that fits is used: 2147483647 stays an int, 2147483648 becomes a
        // 64-bit value. A whole number for an ftCurrency parameter also takes this path and is
        // stored as an integer.
        if (v.Int >= INT_MIN && v.Int <= INT_MAX) return Variant(int(v.Int));
        return Variant(std::int64_t(v.Int));
    case TPropValue::Float:
        if (IsDateTimeType(type)) return Variant::FromDateTime(v.Real);
        if (type == ftCurrency) return Variant::FromCurrency(v.Real);
        return Variant(v.Real);
    // Text stays text whatever the declared type, even for a date parameter.
    case TPropValue::String: return Variant(v.Text);
    case TPropValue::Ident:
        // The two special words are tested first, as any other identifier is handed to AsBoolean.
        if (v.Text.compare(QLatin1String("Null"), Qt::CaseInsensitive) == 0) return Variant::Null();
        if (v.Text.compare(QLatin1String("Unassigned"), Qt::CaseInsensitive) == 0) return Variant::Unassigned();
        return Variant(v.AsBoolean());
    case TPropValue::Binary: return Variant::FromBytes(v.Bytes);
    default: break;
    }
    // Reached by the remaining kinds, such as a collection. No value is returned after it, so
    // ctx.Error has to leave the function by throwing.
    ctx.Error(v.Line, QStringLiteral("valor de parámetro no válido"));
}

// The readers call this before clearing their list, so a value of the wrong kind leaves the
// existing items in place.
void checkCollection(const TPropValue& v, TFormReadContext& ctx) {
    if (v.kind != TPropValue::Collection) ctx.Error(v.Line, QStringLiteral("se esperaba una colección <..>"));
}

// Properties of a collection item not in `known` are an error, as anywhere else.
void checkItem(const TCollectionItemValue& item, const QStringList& known, TFormReadContext& ctx) {
    for (const auto& [name, value] : item.Properties)
        if (!known.contains(name, Qt::CaseInsensitive))
            ctx.Error(value.Line, QStringLiteral("la propiedad '%1' no existe en el elemento").arg(name));
}

// The result of EnumValue is cast straight to TParamType, so these names must stand in the order
// of that enum.
const QStringList kParamTypes = {"ptUnknown", "ptInput", "ptOutput", "ptInputOutput", "ptResult"};
// SetValue turns the names into a bit mask that is cast to the attribute type and tested against
// faRequired, so the order has to agree with the flag constants. The same holds for the three
// lists below.
const QStringList kFieldAttributes = {"faHiddenCol", "faReadonly", "faRequired", "faLink", "faUnNamed", "faFixed"};
const QStringList kIndexOptions = {"ixPrimary",         "ixUnique",     "ixDescending",
                                   "ixCaseInsensitive", "ixExpression", "ixNonMaintained"};
// Shared by field definitions and by the ProviderFlags property of persistent fields; a change
// affects both.
const QStringList kProviderFlags = {"pfInUpdate", "pfInWhere", "pfInKey", "pfHidden"};
const QStringList kFilterOptions = {"foCaseInsensitive", "foNoPartialCompare"};

// Replaces the parameter list with the one written in the definition. The parts of an item are
// looked up by name, so their order in the text does not matter.
void readParams(TParams& params, const TPropValue& v, TFormReadContext& ctx) {
    checkCollection(v, ctx);
    static const QStringList known = {"Name", "DataType", "ParamType", "Value", "Size", "Precision", "NumericScale"};
    // The written collection stands for the whole list: an inherited definition that sets the
    // property again replaces the ancestor's parameters and does not add to them.
    params.Clear();
    for (const TCollectionItemValue& item : v.CollectionItems) {
        // Runs before any lookup, so a misspelt property is reported with its line and not
        // silently treated as absent.
        checkItem(item, known, ctx);
        const TPropValue* name = item.Find(QStringLiteral("Name"));
        // The name is the one required part, as it is dereferenced below without another test.
        if (!name) ctx.Error(item.Line, QStringLiteral("el parámetro no tiene nombre"));
        const TPropValue* dt = item.Find(QStringLiteral("DataType"));
        const TFieldType type = dt ? fieldType(*dt, ctx) : ftUnknown;
        TParamType kind = ptUnknown;
        if (const TPropValue* pt = item.Find(QStringLiteral("ParamType")))
            kind = TParamType(EnumValue(*pt, kParamTypes, ctx));
        // The parameter joins the list before its value is read, so an error in a later property
        // leaves the list partly filled.
        TParam* p = params.CreateParam(type, name->AsString(), kind);
        if (const TPropValue* s = item.Find(QStringLiteral("Size"))) p->Size = int(s->AsInteger());
        if (const TPropValue* s = item.Find(QStringLiteral("Precision"))) p->Precision = int(s->AsInteger());
        if (const TPropValue* s = item.Find(QStringLiteral("NumericScale"))) p->NumericScale = int(s->AsInteger());
        // Conversion depends on the type found above: 45292 is stored as a date for a date
        // parameter and as an int for one without DataType.
        if (const TPropValue* value = item.Find(QStringLiteral("Value"))) p->SetValue(paramValue(*value, type, ctx));
    }
}

// Works like readParams, with a required name and everything else optional. Without DataType the
// field is ftUnknown, and without Size it gets 0.
void readFieldDefs(TFieldDefs& defs, const TPropValue& v, TFormReadContext& ctx) {
    checkCollection(v, ctx);
    static const QStringList known = {"Name", "DataType", "Size", "Precision", "Attributes", "ProviderFlags"};
    defs.Clear();
    for (const TCollectionItemValue& item : v.CollectionItems) {
        checkItem(item, known, ctx);
        const TPropValue* name = item.Find(QStringLiteral("Name"));
        if (!name) ctx.Error(item.Line, QStringLiteral("la definición de campo no tiene nombre"));
        const TPropValue* dt = item.Find(QStringLiteral("DataType"));
        const TFieldType type = dt ? fieldType(*dt, ctx) : ftUnknown;
        const TPropValue* size = item.Find(QStringLiteral("Size"));
        // The last argument starts the definition as not required; the Attributes below may change
        // that.
        TFieldDef* d = defs.Add(name->AsString(), type, size ? int(size->AsInteger()) : 0, false);
        if (const TPropValue* p = item.Find(QStringLiteral("Precision"))) d->Precision = int(p->AsInteger());
        if (const TPropValue* a = item.Find(QStringLiteral("Attributes"))) {
            d->Attributes = TFieldAttributes(SetValue(*a, kFieldAttributes, ctx));
            // Required repeats what the mask says, so the two must be set together: [faReadonly,
            // faRequired] gives true, [faReadonly] gives false.
            d->Required = (d->Attributes & faRequired) != 0;
        }
        if (const TPropValue* f = item.Find(QStringLiteral("ProviderFlags")))
            d->ProviderFlags = TProviderFlags(SetValue(*f, kProviderFlags, ctx));
    }
}

// Unlike parameters and field definitions, an index needs no name: missing parts become empty
// texts and no options.
void readIndexDefs(TIndexDefs& defs, const TPropValue& v, TFormReadContext& ctx) {
    checkCollection(v, ctx);
    static const QStringList known = {"Name", "Fields", "Options", "DescFields", "CaseInsFields"};
    defs.Clear();
    for (const TCollectionItemValue& item : v.CollectionItems) {
        checkItem(item, known, ctx);
        const TPropValue* name = item.Find(QStringLiteral("Name"));
        const TPropValue* fields = item.Find(QStringLiteral("Fields"));
        const TPropValue* options = item.Find(QStringLiteral("Options"));
        // Options are converted while the arguments are built, so an invalid one is reported
        // before the index is added.
        TIndexDef* d = defs.Add(name ? name->AsString() : QString(), fields ? fields->AsString() : QString(),
                                options ? TIndexOptions(SetValue(*options, kIndexOptions, ctx)) : 0);
        if (const TPropValue* f = item.Find(QStringLiteral("DescFields"))) d->DescFields = f->AsString();
        if (const TPropValue* f = item.Find(QStringLiteral("CaseInsFields"))) d->CaseInsFields = f->AsString();
    }
}

// ---------------------------------------------------------------- datasets

void registerDataSetProperties() {
    const QString ds = TDataSet::StaticClassName();
    // Active takes effect once the whole tree is read: a later property (the SQL
    // lines of a client dataset, for one) would close it again. The last value
    // written wins.
    RegisterProperty(ds, QStringLiteral("Active"), [](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
        // Taken out now because the deferred call below keeps just this bool and the dataset
        // pointer, not the parsed value.
        const bool active = v.AsBoolean();
        auto* dataSet = static_cast<TDataSet*>(c);
        // Fixups are filed under the component's name, so a dataset without one cannot wait and is
        // switched at once. The same goes for one that is no longer loading.
        if (dataSet->Name().isEmpty() || !dataSet->Loading()) {
            dataSet->SetActive(active);
            return;
        }
        ctx.AddFixup(dataSet->Name(), [dataSet, active](TComponent*) { dataSet->SetActive(active); });
    });
    RegisterStringProperty<TDataSet>(QStringLiteral("Filter"), &TDataSet::SetFilter);
    RegisterBoolProperty<TDataSet>(QStringLiteral("Filtered"), &TDataSet::SetFiltered);
    // A set needs the read context to report unknown names, hence a lambda and not one of the
    // setter helpers.
    RegisterProperty(ds, QStringLiteral("FilterOptions"),
                     [](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
                         static_cast<TDataSet*>(c)->SetFilterOptions(TFilterOptions(SetValue(v, kFilterOptions, ctx)));
                     });
    RegisterBoolProperty<TDataSet>(QStringLiteral("ReadOnly"), &TDataSet::SetReadOnly);
    // AutoCalcFields is a plain member with no setter to bind, so the lambda assigns it.
    // PacketRecords and FetchOnDemand below are handled the same way.
    RegisterProperty(ds, QStringLiteral("AutoCalcFields"), [](TComponent* c, const TPropValue& v, TFormReadContext&) {
        static_cast<TDataSet*>(c)->AutoCalcFields = v.AsBoolean();
    });
    // Kept with the definitions by the designer; nothing to do here.
    RegisterProperty(ds, QStringLiteral("StoreDefs"),
                     [](TComponent*, const TPropValue& v, TFormReadContext&) { (void)v.AsBoolean(); });
    // The reader gets the dataset's own list and changes it in place; nothing is assigned back.
    RegisterProperty(ds, QStringLiteral("FieldDefs"), [](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
        readFieldDefs(static_cast<TDataSet*>(c)->FieldDefs(), v, ctx);
    });
    RegisterProperty(ds, QStringLiteral("IndexDefs"), [](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
        readIndexDefs(static_cast<TDataSet*>(c)->IndexDefs(), v, ctx);
    });

    // Events are bound by a pointer to the event member itself, not to a setter. An event added to
    // TDataSet needs its own line here before a definition can use it.
    RegisterEventProperty<TDataSet>(QStringLiteral("BeforeOpen"), &TDataSet::BeforeOpen);
    RegisterEventProperty<TDataSet>(QStringLiteral("AfterOpen"), &TDataSet::AfterOpen);
    RegisterEventProperty<TDataSet>(QStringLiteral("BeforeClose"), &TDataSet::BeforeClose);
    RegisterEventProperty<TDataSet>(QStringLiteral("AfterClose"), &TDataSet::AfterClose);
    RegisterEventProperty<TDataSet>(QStringLiteral("BeforeInsert"), &TDataSet::BeforeInsert);
    RegisterEventProperty<TDataSet>(QStringLiteral("AfterInsert"), &TDataSet::AfterInsert);
    RegisterEventProperty<TDataSet>(QStringLiteral("BeforeEdit"), &TDataSet::BeforeEdit);
    RegisterEventProperty<TDataSet>(QStringLiteral("AfterEdit"), &TDataSet::AfterEdit);
    RegisterEventProperty<TDataSet>(QStringLiteral("BeforePost"), &TDataSet::BeforePost);
    RegisterEventProperty<TDataSet>(QStringLiteral("AfterPost"), &TDataSet::AfterPost);
    RegisterEventProperty<TDataSet>(QStringLiteral("BeforeCancel"), &TDataSet::BeforeCancel);
    RegisterEventProperty<TDataSet>(QStringLiteral("AfterCancel"), &TDataSet::AfterCancel);
    RegisterEventProperty<TDataSet>(QStringLiteral("BeforeDelete"), &TDataSet::BeforeDelete);
    RegisterEventProperty<TDataSet>(QStringLiteral("AfterDelete"), &TDataSet::AfterDelete);
    RegisterEventProperty<TDataSet>(QStringLiteral("BeforeScroll"), &TDataSet::BeforeScroll);
    RegisterEventProperty<TDataSet>(QStringLiteral("AfterScroll"), &TDataSet::AfterScroll);
    RegisterEventProperty<TDataSet>(QStringLiteral("BeforeRefresh"), &TDataSet::BeforeRefresh);
    RegisterEventProperty<TDataSet>(QStringLiteral("AfterRefresh"), &TDataSet::AfterRefresh);
    RegisterEventProperty<TDataSet>(QStringLiteral("OnNewRecord"), &TDataSet::OnNewRecord);
    RegisterEventProperty<TDataSet>(QStringLiteral("OnCalcFields"), &TDataSet::OnCalcFields);
    RegisterEventProperty<TDataSet>(QStringLiteral("OnPostError"), &TDataSet::OnPostError);
    RegisterEventProperty<TDataSet>(QStringLiteral("OnDeleteError"), &TDataSet::OnDeleteError);
    RegisterEventProperty<TDataSet>(QStringLiteral("OnEditError"), &TDataSet::OnEditError);
    RegisterEventProperty<TDataSet>(QStringLiteral("OnFilterRecord"), &TDataSet::OnFilterRecord);

    // From here on the properties belong to client datasets, and plain TDataSet descendants do not
    // get them.
    const QString cds = TCustomClientDataSet::StaticClassName();
    RegisterStringProperty<TCustomClientDataSet>(QStringLiteral("CommandText"), &TCustomClientDataSet::SetCommandText);
    RegisterStringProperty<TCustomClientDataSet>(QStringLiteral("ProviderName"),
                                                 &TCustomClientDataSet::SetProviderName);
    // The second type argument is the kind of component that the setter accepts, so any remote
    // server class will do.
    RegisterRefProperty<TCustomClientDataSet, TCustomRemoteServer>(QStringLiteral("RemoteServer"),
                                                                   &TCustomClientDataSet::SetRemoteServer);
    RegisterStringProperty<TCustomClientDataSet>(QStringLiteral("IndexFieldNames"),
                                                 &TCustomClientDataSet::SetIndexFieldNames);
    RegisterProperty(cds, QStringLiteral("Params"), [](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
        readParams(static_cast<TCustomClientDataSet*>(c)->Params(), v, ctx);
    });
    // The value is narrowed to int without a range check, as with the sizes in the collections
    // above.
    RegisterProperty(cds, QStringLiteral("PacketRecords"), [](TComponent* c, const TPropValue& v, TFormReadContext&) {
        static_cast<TCustomClientDataSet*>(c)->PacketRecords = int(v.AsInteger());
    });
    RegisterProperty(cds, QStringLiteral("FetchOnDemand"), [](TComponent* c, const TPropValue& v, TFormReadContext&) {
        static_cast<TCustomClientDataSet*>(c)->FetchOnDemand = v.AsBoolean();
    });
    RegisterBoolProperty<TCustomClientDataSet>(QStringLiteral("LogChanges"), &TCustomClientDataSet::SetLogChanges);
    // No aggregates are kept: only the empty list the designer writes is accepted.
    RegisterProperty(cds, QStringLiteral("Aggregates"), [](TComponent*, const TPropValue& v, TFormReadContext& ctx) {
        checkCollection(v, ctx);
        if (!v.CollectionItems.empty()) ctx.Error(v.Line, QStringLiteral("los agregados no están soportados"));
    });
    RegisterEventProperty<TCustomClientDataSet>(QStringLiteral("OnReconcileError"),
                                                &TCustomClientDataSet::OnReconcileError);

    // The framework's client dataset (registered again here so that its setters
    // rank above the base classes').
    RegisterBoolProperty<SClientDataSet>(QStringLiteral("AutoApply"), &SClientDataSet::SetAutoApply);
    RegisterIntProperty<SClientDataSet>(QStringLiteral("Company"), &SClientDataSet::SetCompany);
    RegisterStringProperty<SClientDataSet>(QStringLiteral("Criteria"), &SClientDataSet::SetCriteria);
    RegisterStringProperty<SClientDataSet>(QStringLiteral("SortCriteria"), &SClientDataSet::SetSortCriteria);
    RegisterStringProperty<SClientDataSet>(QStringLiteral("SMainTable"), &SClientDataSet::SetSMainTable);
    RegisterBoolProperty<SClientDataSet>(QStringLiteral("SAuditFields"), &SClientDataSet::SetSAuditFields);
    RegisterBoolProperty<SClientDataSet>(QStringLiteral("DebugMode"), &SClientDataSet::SetDebugMode);
    RegisterBoolProperty<SClientDataSet>(QStringLiteral("UseWCF"), &SClientDataSet::SetUseWCF);
    RegisterStringProperty<SClientDataSet>(QStringLiteral("URLService"), &SClientDataSet::SetURLService);
    RegisterStringProperty<SClientDataSet>(QStringLiteral("SUser"), &SClientDataSet::SetSUser);
    // This name and the next two are already registered for TCustomClientDataSet. Removing these
    // lines would send the values to the base setters and bypass those of SClientDataSet.
    RegisterStringProperty<SClientDataSet>(QStringLiteral("CommandText"), &SClientDataSet::SetCommandText);
    RegisterStringProperty<SClientDataSet>(QStringLiteral("ProviderName"), &SClientDataSet::SetProviderName);
    RegisterRefProperty<SClientDataSet, TCustomRemoteServer>(QStringLiteral("RemoteServer"),
                                                             &SClientDataSet::SetRemoteServer);
    RegisterProperty(SClientDataSet::StaticClassName(), QStringLiteral("SQL"),
                     [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                         // All lines are handed over in one call, so the dataset does not see a
                         // half-built statement.
                         static_cast<SClientDataSet*>(c)->SetSQL(v.AsStrings());
                     });
}

// ---------------------------------------------------------------- fields

void registerFieldProperties() {
    // Field properties are registered once on TField for every field class, including ones that
    // make sense only for some, such as Currency or EditMask.
    const QString f = TField::StaticClassName();
    RegisterStringProperty<TField>(QStringLiteral("FieldName"), &TField::SetFieldName);
    RegisterStringProperty<TField>(QStringLiteral("DisplayLabel"), &TField::SetDisplayLabel);
    RegisterIntProperty<TField>(QStringLiteral("DisplayWidth"), &TField::SetDisplayWidth);
    RegisterStringProperty<TField>(QStringLiteral("DisplayFormat"), &TField::SetDisplayFormat);
    RegisterStringProperty<TField>(QStringLiteral("EditFormat"), &TField::SetEditFormat);
    RegisterStringProperty<TField>(QStringLiteral("EditMask"), &TField::SetEditMask);
    RegisterStringProperty<TField>(QStringLiteral("DisplayValues"), &TField::SetDisplayValues);
    RegisterIntProperty<TField>(QStringLiteral("Size"), &TField::SetSize);
    RegisterIntProperty<TField>(QStringLiteral("Precision"), &TField::SetPrecision);
    RegisterBoolProperty<TField>(QStringLiteral("Required"), &TField::SetRequired);
    RegisterBoolProperty<TField>(QStringLiteral("ReadOnly"), &TField::SetReadOnly);
    RegisterBoolProperty<TField>(QStringLiteral("Visible"), &TField::SetVisible);
    RegisterBoolProperty<TField>(QStringLiteral("Currency"), &TField::SetCurrency);
    RegisterStringProperty<TField>(QStringLiteral("Origin"), &TField::SetOrigin);
    // The names are matched to TFieldKind by position, so they must follow the order of the enum.
    // Alignment below works the same way.
    RegisterEnumProperty<TField, TFieldKind>(QStringLiteral("FieldKind"), &TField::SetFieldKind,
                                             {"fkData", "fkCalculated", "fkLookup", "fkInternalCalc", "fkAggregate"});
    // Older definitions mark the kind with flags.
    RegisterProperty(f, QStringLiteral("Calculated"), [](TComponent* c, const TPropValue& v, TFormReadContext&) {
        // False is ignored on purpose of the kind already set: after FieldKind = fkLookup, a
        // Calculated = False leaves the field a lookup. If both flags are True, the one read last
        // decides.
        if (v.AsBoolean()) static_cast<TField*>(c)->SetFieldKind(fkCalculated);
    });
    RegisterProperty(f, QStringLiteral("Lookup"), [](TComponent* c, const TPropValue& v, TFormReadContext&) {
        if (v.AsBoolean()) static_cast<TField*>(c)->SetFieldKind(fkLookup);
    });
    RegisterEnumProperty<TField, TAlignment>(QStringLiteral("Alignment"), &TField::SetAlignment,
                                             {"taLeftJustify", "taRightJustify", "taCenter"});
    RegisterProperty(f, QStringLiteral("ProviderFlags"), [](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
        static_cast<TField*>(c)->SetProviderFlags(TProviderFlags(SetValue(v, kProviderFlags, ctx)));
    });
    RegisterStringProperty<TField>(QStringLiteral("KeyFields"), &TField::SetKeyFields);
    // The lookup source can be any dataset class, as the reference is typed on TDataSet.
    RegisterRefProperty<TField, TDataSet>(QStringLiteral("LookupDataSet"), &TField::SetLookupDataSet);
    RegisterStringProperty<TField>(QStringLiteral("LookupKeyFields"), &TField::SetLookupKeyFields);
    RegisterStringProperty<TField>(QStringLiteral("LookupResultField"), &TField::SetLookupResultField);
    RegisterBoolProperty<TField>(QStringLiteral("LookupCache"), &TField::SetLookupCache);
    RegisterEventProperty<TField>(QStringLiteral("OnChange"), &TField::OnChange);
    RegisterEventProperty<TField>(QStringLiteral("OnValidate"), &TField::OnValidate);
    RegisterEventProperty<TField>(QStringLiteral("OnGetText"), &TField::OnGetText);
    RegisterEventProperty<TField>(QStringLiteral("OnSetText"), &TField::OnSetText);

    // Registered on TStringField, so it also reaches the wide text and GUID fields below it in the
    // class list.
    RegisterProperty(TStringField::StaticClassName(), QStringLiteral("FixedChar"),
                     [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                         auto* field = static_cast<TField*>(c);
                         // True always switches to ftFixedChar, but False only undoes that one
                         // type. A wide text field with FixedChar = False therefore keeps its own
                         // type and is not turned into ftString.
                         if (v.AsBoolean())
                             TFieldTypeAccess::Set(field, ftFixedChar);
                         else if (field->DataType() == ftFixedChar)
                             TFieldTypeAccess::Set(field, ftString);
                     });
    RegisterProperty(TBlobField::StaticClassName(), QStringLiteral("BlobType"),
                     [](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
                         const TFieldType t = fieldType(v, ctx);
                         // fieldType accepts every known type, so a real but unsuitable one such
                         // as ftInteger has to be refused here, before it replaces the field's
                         // type.
                         if (!IsBlobType(t))
                             ctx.Error(v.Line, QStringLiteral("'%1' no es un tipo de campo binario").arg(v.AsString()));
                         TFieldTypeAccess::Set(static_cast<TField*>(c), t);
                     });

    // A field written inside a dataset's block is one of its persistent fields.
    RegisterChildHandler([](TComponent* parent, TComponent* child) {
        // The handler is given parent and child as plain components, so both are tested. A button
        // inside a panel, or a field outside a dataset, gives false, which leaves the pair
        // unclaimed.
        auto* field = dynamic_cast<TField*>(child);
        auto* dataSet = dynamic_cast<TDataSet*>(parent);
        if (!field || !dataSet) return false;
        // This is what attaches the field to its dataset.
        field->SetDataSet(dataSet);
        return true;
    });
}

// ---------------------------------------------------------------- data sources

void registerDataSourceProperties() {
    // The reference is typed on TDataSet, so a data source can point to a client dataset or to any
    // other descendant.
    RegisterRefProperty<TDataSource, TDataSet>(QStringLiteral("DataSet"), &TDataSource::SetDataSet);
    RegisterBoolProperty<TDataSource>(QStringLiteral("AutoEdit"), &TDataSource::SetAutoEdit);
    RegisterBoolProperty<TDataSource>(QStringLiteral("Enabled"), &TDataSource::SetEnabled);
    RegisterEventProperty<TDataSource>(QStringLiteral("OnDataChange"), &TDataSource::OnDataChange);
    RegisterEventProperty<TDataSource>(QStringLiteral("OnStateChange"), &TDataSource::OnStateChange);
    RegisterEventProperty<TDataSource>(QStringLiteral("OnUpdateData"), &TDataSource::OnUpdateData);
    // Typed on TComponent, the widest choice, so the reader itself does not restrict the class of
    // the navigator.
    RegisterRefProperty<SDataSource, TComponent>(QStringLiteral("SNavigator"), &SDataSource::SetSNavigator);
}

} // namespace

// Call this before reading a definition that uses these classes. The static local makes repeated
// calls harmless, also from several threads, since the language runs its initializer once. If a
// registration throws, the static stays unset and the next call starts again from the first step.
void RegisterDataClasses() {
    static const bool done = [] {
        // Classes go first so that the property steps refer to classes the reader already knows.
        registerClasses();
        registerDataSetProperties();
        registerFieldProperties();
        registerDataSourceProperties();
        return true;
    }();
    (void)done;
}
