#pragma once
// Datasets and fields: TField and its typed descendants, field and index
// definitions, parameters, and TDataSet (navigation, editing, events, bookmarks,
// locate, filters, calculated and lookup fields). Row storage lives below TDataSet
// (TClientDataSet keeps encoded rows in memory).
#include "platform/data/FieldTypes.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class TDataSet;
class TDataSource;
class TField;
class TFieldDef;
class TFieldDefs;
class TFilterExpression;

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening
};

enum TDataEvent {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
    deConnectChange,
    deReconcileError,
    deDisabledStateChange,
    // Records were added at the end of the current order (a packet arrived);
    // info: how many.
    deRecordsAdded
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TDataAction { daFail, daAbort, daRetry };

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;
enum TFilterOption : unsigned { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = unsigned;

using TBookmark = QByteArray;

using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* dataSet, EDatabaseError& e, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;
using TFieldNotifyEvent = std::function<void(TField* sender)>;
using TFieldGetTextEvent = std::function<void(TField* sender, QString& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField* sender, const QString& text)>;

// Raises EDatabaseError with `message`; with a component, its name goes first ("Cds: ...").
[[noreturn]] void DatabaseError(const QString& message, const TComponent* component = nullptr);

// ---------------------------------------------------------------- fields

class TField : public TComponent {
    KG_DECLARE_CLASS(TField, TComponent)
    explicit TField(TComponent* owner = nullptr);
    ~TField() override;

    TDataSet* DataSet() const { return m_dataSet; }
    // Adds the field to `dataSet`'s field list (closed datasets only).
    void SetDataSet(TDataSet* dataSet);

    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString& name) { m_fieldName = name; }
    QString FullName() const { return m_fieldName; }
    // The label, or the field name while none was set.
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString& label) { m_displayLabel = label; }
    QString DisplayName() const { return DisplayLabel(); }
    int DisplayWidth() const;
    void SetDisplayWidth(int width) { m_displayWidth = width; }
    QString DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString& f) { m_displayFormat = f; }
    QString EditFormat() const { return m_editFormat; }
    void SetEditFormat(const QString& f) { m_editFormat = f; }
    QString EditMask() const { return m_editMask; }
    void SetEditMask(const QString& m) { m_editMask = m; }
    bool Currency() const { return m_currency; }
    void SetCurrency(bool v) { m_currency = v; }
    // Boolean fields: "True;False" by default.
    QString DisplayValues() const { return m_displayValues; }
    void SetDisplayValues(const QString& v) { m_displayValues = v; }
    int Size() const { return m_size; }
    void SetSize(int size) { m_size = size; }
    int Precision() const { return m_precision; }
    void SetPrecision(int p) { m_precision = p; }
    bool Required() const { return m_required; }
    void SetRequired(bool v) { m_required = v; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) { m_readOnly = v; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool v);
    int Index() const; // position in the dataset's fields, -1 without one
    void SetIndex(int index);
    int FieldNo() const { return m_fieldNo; } // 1-based column of the row, 0 when none
    QString Origin() const { return m_origin; }
    void SetOrigin(const QString& o) { m_origin = o; }
    TProviderFlags ProviderFlags() const { return m_providerFlags; }
    void SetProviderFlags(TProviderFlags f) { m_providerFlags = f; }
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment a) { m_alignment = a; }
    TFieldType DataType() const { return m_dataType; }
    TFieldKind FieldKind() const { return m_fieldKind; }
    void SetFieldKind(TFieldKind kind) { m_fieldKind = kind; }
    bool Calculated() const { return m_fieldKind == fkCalculated || m_fieldKind == fkInternalCalc; }
    bool Lookup() const { return m_fieldKind == fkLookup; }
    bool IsBlob() const { return IsBlobType(m_dataType); }

    // Values of the current record (or of the edit buffer while editing).
    Variant Value() const;
    void SetValue(const Variant& v);
    Variant AsVariant() const { return Value(); }
    void SetAsVariant(const Variant& v) { SetValue(v); }
    QString AsString() const;
    void SetAsString(const QString& v);
    int AsInteger() const;
    void SetAsInteger(int v) { SetValue(Variant(v)); }
    std::int64_t AsLargeInt() const;
    void SetAsLargeInt(std::int64_t v) { SetValue(Variant(v)); }
    double AsFloat() const;
    void SetAsFloat(double v) { SetValue(Variant(v)); }
    double AsCurrency() const { return AsFloat(); }
    void SetAsCurrency(double v) { SetValue(Variant::FromCurrency(v)); }
    bool AsBoolean() const;
    void SetAsBoolean(bool v) { SetValue(Variant(v)); }
    TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime v) { SetValue(Variant::FromDateTime(v)); }
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray& v) { SetValue(Variant::FromBytes(v)); }
    Variant OldValue() const; // value before the pending change of this record
    Variant NewValue() const { return Value(); }
    Variant CurValue() const { return Value(); }
    bool IsNull() const { return Value().IsClear(); }
    void Clear() { SetValue(Variant::Null()); }

    // Text for editing (EditFormat) and for display (DisplayFormat), through
    // OnGetText when assigned.
    QString Text() const { return getText(false); }
    void SetText(const QString& text);
    QString DisplayText() const { return getText(true); }
    // The text a value of this field shows, without events (used by grid views).
    QString FormatValue(const Variant& value, bool displayText) const;
    bool CanModify() const;
    void FocusControl();

    // Value converted to this field's type; raises EConvertError/EDatabaseError.
    virtual Variant CoerceValue(const Variant& v) const;
    // Checks a text for this field's type, returns the value (Null for blank).
    Variant ParseText(const QString& text) const;

    // Lookup fields.
    QString KeyFields() const { return m_keyFields; }
    void SetKeyFields(const QString& v) { m_keyFields = v; }
    TDataSet* LookupDataSet() const { return m_lookupDataSet; }
    void SetLookupDataSet(TDataSet* ds);
    QString LookupKeyFields() const { return m_lookupKeyFields; }
    void SetLookupKeyFields(const QString& v) { m_lookupKeyFields = v; }
    QString LookupResultField() const { return m_lookupResultField; }
    void SetLookupResultField(const QString& v) { m_lookupResultField = v; }
    bool LookupCache() const { return m_lookupCache; }
    void SetLookupCache(bool v) { m_lookupCache = v; }

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

protected:
    explicit TField(TComponent* owner, TFieldType type);
    void Notification(TComponent* component, TOperation operation) override;
    TFieldType m_dataType = ftUnknown;

private:
    friend class TDataSet;
    friend class TFields;
    QString getText(bool displayText) const;

    TDataSet* m_dataSet = nullptr;
    QString m_fieldName;
    QString m_displayLabel;
    int m_displayWidth = -1;
    QString m_displayFormat;
    QString m_editFormat;
    QString m_editMask;
    QString m_displayValues = QStringLiteral("True;False");
    bool m_currency = false;
    int m_size = 0;
    int m_precision = 15;
    bool m_required = false;
    bool m_readOnly = false;
    bool m_visible = true;
    int m_fieldNo = 0;
    QString m_origin;
    TProviderFlags m_providerFlags = pfInUpdate | pfInWhere;
    TAlignment m_alignment = taLeftJustify;
    TFieldKind m_fieldKind = fkData;
    QString m_keyFields;
    TDataSet* m_lookupDataSet = nullptr;
    QString m_lookupKeyFields;
    QString m_lookupResultField;
    bool m_lookupCache = false;
};

#define KG_DECLARE_FIELD(Name, Base, Type)                                                                             \
    class Name : public Base {                                                                                         \
        KG_DECLARE_CLASS(Name, Base)                                                                                   \
        explicit Name(TComponent* owner = nullptr) : Base(owner, Type) {}                                              \
                                                                                                                       \
    protected:                                                                                                         \
        Name(TComponent* owner, TFieldType type) : Base(owner, type) {}                                                \
    };

// Intermediate classes with the names callers test for.
class TStringField : public TField {
    KG_DECLARE_CLASS(TStringField, TField)
    explicit TStringField(TComponent* owner = nullptr) : TField(owner, ftString) { SetSize(20); }

protected:
    TStringField(TComponent* owner, TFieldType type) : TField(owner, type) { SetSize(20); }
};
KG_DECLARE_FIELD(TNumericField, TField, ftFloat)
KG_DECLARE_FIELD(TIntegerField, TNumericField, ftInteger)
KG_DECLARE_FIELD(TFloatField, TNumericField, ftFloat)
class TBlobField : public TField {
    KG_DECLARE_CLASS(TBlobField, TField)
    explicit TBlobField(TComponent* owner = nullptr) : TField(owner, ftBlob) {}
    // The file's bytes become the value; raise EInOutError for a file that cannot be read.
    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName) const;
    int BlobSize() const { return int(AsBytes().size()); }

protected:
    TBlobField(TComponent* owner, TFieldType type) : TField(owner, type) {}
};
KG_DECLARE_FIELD(TDateTimeField, TField, ftDateTime)
KG_DECLARE_FIELD(TBytesField, TField, ftBytes)

KG_DECLARE_FIELD(TWideStringField, TStringField, ftWideString)
KG_DECLARE_FIELD(TGuidField, TStringField, ftGuid)
KG_DECLARE_FIELD(TSmallintField, TIntegerField, ftSmallint)
KG_DECLARE_FIELD(TShortintField, TIntegerField, ftShortint)
KG_DECLARE_FIELD(TByteField, TIntegerField, ftByte)
KG_DECLARE_FIELD(TWordField, TIntegerField, ftWord)
KG_DECLARE_FIELD(TLongWordField, TIntegerField, ftLongWord)
KG_DECLARE_FIELD(TAutoIncField, TIntegerField, ftAutoInc)
KG_DECLARE_FIELD(TLargeintField, TNumericField, ftLargeint)
KG_DECLARE_FIELD(TSingleField, TNumericField, ftSingle)
KG_DECLARE_FIELD(TExtendedField, TNumericField, ftExtended)
KG_DECLARE_FIELD(TCurrencyField, TFloatField, ftCurrency)
KG_DECLARE_FIELD(TBCDField, TNumericField, ftBCD)
KG_DECLARE_FIELD(TFMTBCDField, TNumericField, ftFMTBcd)
KG_DECLARE_FIELD(TBooleanField, TField, ftBoolean)
KG_DECLARE_FIELD(TDateField, TDateTimeField, ftDate)
KG_DECLARE_FIELD(TTimeField, TDateTimeField, ftTime)
KG_DECLARE_FIELD(TSQLTimeStampField, TField, ftTimeStamp)
KG_DECLARE_FIELD(TMemoField, TBlobField, ftMemo)
KG_DECLARE_FIELD(TWideMemoField, TMemoField, ftWideMemo)
KG_DECLARE_FIELD(TGraphicField, TBlobField, ftGraphic)
KG_DECLARE_FIELD(TVarBytesField, TBytesField, ftVarBytes)
KG_DECLARE_FIELD(TVariantField, TField, ftVariant)

// A new field of the class that fits `type` ("TStringField" for ftString, ...).
TField* CreateFieldOfType(TFieldType type, TComponent* owner);
// The run-time class name for a field type.
QString FieldClassName(TFieldType type);

// The fields of a dataset, in order. Fields belong to their owner components; the
// list only refers to them.
class TFields {
public:
    explicit TFields(TDataSet* dataSet) : m_dataSet(dataSet) {}
    int Count() const { return int(m_list.size()); }
    TField* Fields(int index) const; // raises EListError out of range
    TField* operator[](int index) const { return Fields(index); }
    TField* FindField(const QString& name) const;
    TField* FieldByName(const QString& name) const; // raises EDatabaseError
    int IndexOf(const TField* field) const;
    // Frees every field.
    void Clear();
    void Add(TField* field);
    void Remove(TField* field);
    const std::vector<TField*>& List() const { return m_list; }
    std::vector<TField*>::const_iterator begin() const { return m_list.begin(); }
    std::vector<TField*>::const_iterator end() const { return m_list.end(); }

private:
    friend class TField;
    friend class TDataSet;
    TDataSet* m_dataSet;
    std::vector<TField*> m_list;
};

// ---------------------------------------------------------------- field and index definitions

enum TFieldAttribute : unsigned {
    faHiddenCol = 1,
    faReadonly = 2,
    faRequired = 4,
    faLink = 8,
    faUnNamed = 16,
    faFixed = 32
};
using TFieldAttributes = unsigned;

class TFieldDef {
public:
    TFieldDef(TFieldDefs* owner, const QString& name, TFieldType type, int size, bool required);
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int Precision = 0;
    int Scale = 0;
    bool Required = false;
    TFieldAttributes Attributes = 0;
    TProviderFlags ProviderFlags = pfInUpdate | pfInWhere;
    QList<QPair<QString, QString>> Extra; // label, display format, ... from the packet
    int FieldNo() const;                  // 1-based
    QString FieldClassName() const { return ::FieldClassName(DataType); }
    // A persistent field for this definition, owned by `owner`, in the dataset.
    TField* CreateField(TComponent* owner);

private:
    TFieldDefs* m_owner;
};

class TFieldDefs {
public:
    explicit TFieldDefs(TDataSet* dataSet) : m_dataSet(dataSet) {}
    int Count() const { return int(m_items.size()); }
    TFieldDef* Items(int index) const;
    TFieldDef* operator[](int index) const { return Items(index); }
    TFieldDef* AddFieldDef();
    TFieldDef* Add(const QString& name, TFieldType type, int size = 0, bool required = false);
    TFieldDef* Find(const QString& name) const; // raises EDatabaseError
    int IndexOf(const QString& name) const;     // case-insensitive
    void Clear() { m_items.clear(); }
    TDataSet* DataSet() const { return m_dataSet; }
    bool Updated = false;

private:
    TDataSet* m_dataSet;
    std::vector<std::unique_ptr<TFieldDef>> m_items;
};

enum TIndexOption : unsigned {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8,
    ixExpression = 16,
    ixNonMaintained = 32
};
using TIndexOptions = unsigned;

struct TIndexDef {
    QString Name;
    QString Fields; // "A;B"
    TIndexOptions Options = 0;
    QString DescFields;
    QString CaseInsFields;
};

class TIndexDefs {
public:
    int Count() const { return int(m_items.size()); }
    TIndexDef* Items(int index);
    const TIndexDef* Items(int index) const;
    TIndexDef* operator[](int index) { return Items(index); }
    TIndexDef* Add(const QString& name, const QString& fields, TIndexOptions options);
    TIndexDef* Find(const QString& name); // raises EDatabaseError
    int IndexOf(const QString& name) const;
    void Clear() { m_items.clear(); }
    bool Updated = false;

private:
    std::vector<std::unique_ptr<TIndexDef>> m_items;
};

// ---------------------------------------------------------------- parameters

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParams;

class TParam {
public:
    explicit TParam(TParams* owner = nullptr, TParamType type = ptUnknown) : ParamType(type), m_owner(owner) {}
    QString Name;
    TFieldType DataType = ftUnknown;
    TParamType ParamType = ptUnknown;
    int Size = 0;
    int Precision = 0;
    int NumericScale = 0;

    Variant Value() const { return m_value; }
    void SetValue(const Variant& v); // takes the type from the value while ftUnknown
    QString AsString() const { return VarToStr(m_value); }
    void SetAsString(const QString& v) { setTyped(Variant(v), ftString); }
    int AsInteger() const { return m_value.IsClear() ? 0 : m_value.toInt(); }
    void SetAsInteger(int v) { setTyped(Variant(v), ftInteger); }
    std::int16_t AsSmallInt() const { return std::int16_t(AsInteger()); }
    void SetAsSmallInt(int v) { setTyped(Variant(std::int16_t(v)), ftSmallint); }
    std::int64_t AsLargeInt() const { return m_value.IsClear() ? 0 : m_value.toInt64(); }
    void SetAsLargeInt(std::int64_t v) { setTyped(Variant(v), ftLargeint); }
    double AsFloat() const { return m_value.IsClear() ? 0 : m_value.toDouble(); }
    void SetAsFloat(double v) { setTyped(Variant(v), ftFloat); }
    double AsCurrency() const { return AsFloat(); }
    void SetAsCurrency(double v) { setTyped(Variant::FromCurrency(v), ftCurrency); }
    bool AsBoolean() const { return !m_value.IsClear() && m_value.toBool(); }
    void SetAsBoolean(bool v) { setTyped(Variant(v), ftBoolean); }
    TDateTime AsDateTime() const { return m_value.IsClear() ? 0 : m_value.toDateTime(); }
    void SetAsDateTime(TDateTime v) { setTyped(Variant::FromDateTime(v), ftDateTime); }
    void SetAsDate(TDateTime v) { setTyped(Variant::FromDateTime(v), ftDate); }
    void SetAsTime(TDateTime v) { setTyped(Variant::FromDateTime(v), ftTime); }
    QByteArray AsBytes() const { return m_value.IsBytes() ? m_value.toBytes() : QByteArray(); }
    void SetAsBytes(const QByteArray& v) { setTyped(Variant::FromBytes(v), ftBlob); }
    bool IsNull() const { return m_value.IsClear(); }
    void Clear() { m_value = Variant::Null(); }
    bool Bound = false;
    void Assign(const TParam& other);

private:
    void setTyped(const Variant& v, TFieldType type);
    TParams* m_owner;
    Variant m_value;
};

class TParams {
public:
    TParams() = default;
    TParams(const TParams& other);
    TParams& operator=(const TParams& other);

    int Count() const { return int(m_items.size()); }
    TParam* Items(int index) const;
    TParam* operator[](int index) const { return Items(index); }
    TParam* FindParam(const QString& name) const;   // case-insensitive, nullptr
    TParam* ParamByName(const QString& name) const; // raises EDatabaseError
    TParam* CreateParam(TFieldType type, const QString& name, TParamType paramType);
    TParam* AddParam(const TParam& param);
    void RemoveParam(TParam* param);
    void Clear() { m_items.clear(); }
    bool IsEqual(const TParams& other) const;
    // Copies the values of same-named parameters of `source`.
    void AssignValues(const TParams& source);
    void Assign(const TParams& source);
    // Finds ":NAME" placeholders outside quotes ("::" stays a colon) and, with
    // `doCreate`, creates one parameter per distinct name in order of first
    // appearance. Returns the text with each placeholder replaced by "?".
    QString ParseSQL(const QString& sql, bool doCreate);
    Variant ParamValues(const QString& names) const; // "A;B": an array
    void SetParamValues(const QString& names, const Variant& values);

private:
    std::vector<std::unique_ptr<TParam>> m_items;
};

// ---------------------------------------------------------------- dataset

class TDataSet : public TComponent {
    KG_DECLARE_CLASS(TDataSet, TComponent)
    explicit TDataSet(TComponent* owner = nullptr);
    ~TDataSet() override;

    // Opening and closing.
    void Open();
    void Close();
    bool Active() const { return m_state != dsInactive; }
    virtual void SetActive(bool active);
    TDataSetState State() const { return m_state; }

    // Navigation.
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    int RecNo() const; // 1-based; -1 while inserting or empty
    void SetRecNo(int recNo);
    // Every record: a dataset that fetches its rows in packets fetches the rest first.
    int RecordCount() const;
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    bool IsEmpty() const;

    // Editing.
    void Append();
    void Insert();
    void Edit();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    void CheckBrowseMode();
    void UpdateRecord();
    void Refresh();
    void AppendRecord(const std::vector<Variant>& values);
    void InsertRecord(const std::vector<Variant>& values);
    void ClearFields();
    bool Modified() const { return m_modified; }
    virtual bool CanModify() const;
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) { m_readOnly = v; }

    // Fields.
    TFields& Fields() { return m_fields; }
    const TFields& Fields() const { return m_fields; }
    int FieldCount() const { return m_fields.Count(); }
    TField* FieldByName(const QString& name) const; // raises "Campo 'X' no encontrado"
    TField* FindField(const QString& name) const;
    TField* FieldByNumber(int fieldNo) const;
    void GetFieldNames(QStringList& list) const;
    Variant FieldValues(const QString& names) const; // "A;B" gives an array
    void SetFieldValues(const QString& names, const Variant& values);
    TFieldDefs& FieldDefs() { return m_fieldDefs; }
    const TFieldDefs& FieldDefs() const { return m_fieldDefs; }
    TIndexDefs& IndexDefs() { return m_indexDefs; }
    const TIndexDefs& IndexDefs() const { return m_indexDefs; }
    bool DefaultFields() const { return m_defaultFields; }

    // Bookmarks: they stay valid while their record exists.
    TBookmark GetBookmark() const;
    TBookmark Bookmark() const { return GetBookmark(); }
    void SetBookmark(const TBookmark& b) { GotoBookmark(b); }
    void GotoBookmark(const TBookmark& bookmark); // raises when the record is gone
    bool BookmarkValid(const TBookmark& bookmark) const;
    int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;
    void FreeBookmark(TBookmark&) {}

    bool Locate(const QString& keyFields, const Variant& keyValues, TLocateOptions options = 0);
    Variant Lookup(const QString& keyFields, const Variant& keyValues, const QString& resultFields);

    // Controls.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // Filters, while Filtered is on: the Filter text (conditions such as
    // "COD_EMPR = 1 AND (NOM_FILE = 'A*' OR IND_REIN IS NULL)") and OnFilterRecord.
    // An invalid text raises EDatabaseError and leaves the filter as it was.
    QString Filter() const { return m_filterText; }
    void SetFilter(const QString& text);
    TFilterOptions FilterOptions() const { return m_filterOptions; }
    void SetFilterOptions(TFilterOptions options);
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool v);

    bool AutoCalcFields = true;

    // Random access for views: record `recordIndex` (0-based, current order), no
    // scrolling, no events. Calculated fields are worked out once per record.
    Variant ValueAt(int recordIndex, int fieldIndex) const;
    QString DisplayTextAt(int recordIndex, int fieldIndex) const;
    int ActiveRecordIndex() const { return m_rec; } // 0-based, -1 when none

    // Rows fetched in packets. Moving past the last record fetched, Last,
    // RecordCount, Locate, Lookup and a filter fetch what they need; nothing else does.
    int FetchedRecordCount() const { return Active() ? ViewCount() : 0; }
    // Rows wait on the provider and may be fetched on demand.
    virtual bool CanFetchMore() const { return false; }
    // Fetches the next packet; returns the rows it brought (0 at the end).
    virtual int FetchMore() { return 0; }

    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnNewRecord, OnCalcFields;
    TDataSetErrorEvent OnPostError, OnDeleteError, OnEditError;
    TFilterRecordEvent OnFilterRecord;
    // After any data field of the record changed (after the field's own OnChange).
    TFieldNotifyEvent OnFieldChange;

    // Field value plumbing (used by TField).
    Variant GetFieldValue(const TField* field) const;
    Variant GetFieldOldValue(const TField* field) const;
    void SetFieldValue(TField* field, const Variant& value);
    // Tells the data sources (and through them the controls).
    void DataEvent(TDataEvent event, std::intptr_t info = 0);

protected:
    // ---- storage, implemented by the dataset that keeps the rows
    virtual void InternalOpen() = 0; // fills FieldDefs, loads rows
    virtual void InternalClose() = 0;
    virtual int ViewCount() const = 0;               // records in the current order
    virtual int ViewRow(int recordIndex) const = 0;  // stable row id of a record
    virtual int ViewIndexOfRow(int rowId) const = 0; // -1 when not visible
    virtual Variant RowValue(int rowId, int column) const = 0;
    virtual Variant RowOldValue(int rowId, int column) const { return RowValue(rowId, column); }
    virtual bool RowExists(int rowId) const = 0;
    // Stores the edit buffer; returns the row id (new for an insert).
    virtual int InternalPostRow(int rowId, bool inserting, int insertBefore, const std::vector<Variant>& values,
                                const std::vector<bool>& changed) = 0;
    virtual void InternalDeleteRow(int rowId) = 0;
    // Rebuilds the current order (after filter or index changes).
    virtual void RebuildView() = 0;
    virtual void InternalRefresh() {}
    // Deletes the current record (overridable: runs inside Delete).
    virtual void InternalDelete();
    virtual void InternalPost();
    virtual void InternalCancel() {}
    virtual void DoOnNewRecord();

public:
    // Opens a dataset whose Active was set while it was being read.
    void Loaded() override;

protected:
    // True when `rowId` passes the filter (OnFilterRecord in dsFilter state).
    bool AcceptRow(int rowId) const;
    void CheckActive() const;
    void CheckInactive() const;
    void SetState(TDataSetState state);
    // Moves the cursor to `recordIndex` (clamped) and recalculates; no events.
    void SetCurrent(int recordIndex);
    void Resync();
    void CalculateFields();
    void InvalidateCalcCache() const { m_calcCache.clear(); }
    int CurrentRow() const; // row id of the current record, -1
    void CreateFields();
    void BindFields();
    void DestroyDefaultFields();
    std::vector<TField*> FieldList(const QString& names) const; // "A;B"
    // Fetches packets until the current order holds `records` records (-1: all);
    // true when any rows came.
    bool FetchUpTo(int records);
    // Record index of the first record matching, -1; no moves. Fetches packets
    // until one matches.
    int FindRecord(const QString& keyFields, const Variant& keyValues, TLocateOptions options) const;
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source);
    void Notification(TComponent* component, TOperation operation) override;

    TDataSetState m_state = dsInactive;
    int m_rec = -1; // current record index
    bool m_bof = true;
    bool m_eof = true;

private:
    friend class TField;
    friend class TFields;
    friend class TDataSource;
    struct CalcFrame;

    void doEvent(const TDataSetNotifyEvent& e) {
        if (e) e(this);
    }
    void beginInsertAppend(bool append);
    void checkRequiredFields();
    void computeCalcFields(int rowId, std::vector<Variant>& out) const;
    Variant dataValue(const TField* field, int column) const;
    void runWithRetry(const TDataSetErrorEvent& handler, const std::function<void()>& op);

    TFields m_fields;
    TFieldDefs m_fieldDefs;
    TIndexDefs m_indexDefs;
    bool m_defaultFields = false;
    bool m_modified = false;
    bool m_readOnly = false;
    // Edit buffer: one value per column of the row; `m_changed` marks assigned ones.
    std::vector<Variant> m_buffer;
    std::vector<bool> m_changed;
    int m_editRow = -1;
    int m_insertBefore = -1;
    // Calculated and lookup values of the current record, by field index.
    std::vector<Variant> m_calcValues;
    // Used while computing calculated fields of another record, or filtering.
    mutable int m_probeRow = -1;
    mutable std::vector<Variant>* m_probeCalc = nullptr;
    mutable std::unordered_map<int, std::vector<Variant>> m_calcCache;
    int m_disableCount = 0;
    TDataSetState m_disableState = dsInactive;
    bool m_filtered = false;
    bool m_streamedActive = false;
    TFilterOptions m_filterOptions = 0;
    QString m_filterText;
    std::shared_ptr<TFilterExpression> m_filterExpr; // parsed Filter text
    std::vector<TDataSource*> m_dataSources;
};
