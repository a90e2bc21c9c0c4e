#pragma once
// Object model of the runtime: TObject with run-time class names, TPersistent,
// TComponent (ownership, names, notifications) and string lists.
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/TextEncoding.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

// Inside a class body: gives ClassName()/InheritsFrom() for `Name` deriving from
// `Base`, and `inherited`. Leaves the access at public.
#define KG_DECLARE_CLASS(Name, Base)                                                                                   \
public:                                                                                                                \
    using inherited = Base;                                                                                            \
    static QString StaticClassName() { return QStringLiteral(#Name); }                                                 \
    QString ClassName() const override { return QStringLiteral(#Name); }                                               \
    bool InheritsFrom(const QString& className) const override {                                                       \
        return className.compare(QLatin1String(#Name), Qt::CaseInsensitive) == 0 || Base::InheritsFrom(className);     \
    }

class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    static QString StaticClassName() { return QStringLiteral("TObject"); }
    virtual QString ClassName() const { return QStringLiteral("TObject"); }
    // True when this object's class is `className` or derives from it (case-insensitive).
    virtual bool InheritsFrom(const QString& className) const {
        return className.compare(QLatin1String("TObject"), Qt::CaseInsensitive) == 0;
    }
    bool ClassNameIs(const QString& name) const { return ClassName().compare(name, Qt::CaseInsensitive) == 0; }
};

class TPersistent : public TObject {
    KG_DECLARE_CLASS(TPersistent, TObject)
    // Copies `source` into this object; raises EConvertError when the classes do
    // not fit ("No se puede asignar un TX a un TY").
    virtual void Assign(const TPersistent* source);

protected:
    // Called by Assign when this class does not know `source`: gives `source` the
    // chance to copy itself into `dest`.
    virtual void AssignTo(TPersistent* dest) const;
};

enum TOperation { opInsert, opRemove };

enum TComponentStateFlag : unsigned {
    csLoading = 1u << 0,
    csReading = 1u << 1,
    csWriting = 1u << 2,
    csDestroying = 1u << 3,
    csDesigning = 1u << 4,
    csAncestor = 1u << 5,
    csUpdating = 1u << 6,
    csFixups = 1u << 7,
    csFreeNotification = 1u << 8,
    csInline = 1u << 9,
    csDesignInstance = 1u << 10,
};
using TComponentState = unsigned;

// A component owns the components created with it as owner and frees them when it
// is freed; a freed component leaves its owner. Owned names are unique
// (case-insensitive); an empty name is allowed any number of times.
class TComponent : public TPersistent {
    KG_DECLARE_CLASS(TComponent, TPersistent)
    explicit TComponent(TComponent* owner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    QString Name() const { return m_name; }
    // Raises EComponentError for a name that is no identifier or already taken by
    // another component of the same owner.
    virtual void SetName(const QString& name);
    std::intptr_t Tag() const { return m_tag; }
    void SetTag(std::intptr_t tag) { m_tag = tag; }

    TComponent* Owner() const { return m_owner; }
    int ComponentCount() const { return int(m_components.size()); }
    TComponent* Components(int index) const;              // raises EListError out of range
    int ComponentIndex() const;                           // position in the owner, -1 without one
    TComponent* FindComponent(const QString& name) const; // case-insensitive, nullptr
    void InsertComponent(TComponent* component);          // takes ownership
    void RemoveComponent(TComponent* component);          // gives ownership back to the caller
    // Frees every owned component (last first). Derived destructors may call it
    // first when their components depend on members of the derived class.
    void DestroyComponents();

    TComponentState ComponentState() const { return m_state; }
    bool HasState(TComponentStateFlag flag) const { return (m_state & flag) != 0; }
    void IncludeState(TComponentStateFlag flag) { m_state |= flag; }
    void ExcludeState(TComponentStateFlag flag) { m_state &= ~unsigned(flag); }
    bool Loading() const { return HasState(csLoading); }
    bool Designing() const { return HasState(csDesigning); }
    bool Destroying() const { return HasState(csDestroying); }
    // Called once every property has been read; clears csLoading.
    virtual void Loaded();
    // Marks the component (and what it owns) as being destroyed.
    void SetDestroying();

    // Asks to be told (Notification with opRemove) when `component` is freed, even
    // when it has another owner. The link goes both ways and ends with either side.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    // Owned components, in order, for range-for.
    const std::vector<TComponent*>& ComponentList() const { return m_components; }

protected:
    // `component` was inserted in / is being removed from this component's owner
    // tree, or a component this one asked about is being freed. The default passes
    // the news on to the owned components.
    virtual void Notification(TComponent* component, TOperation operation);
    // Name checks; override to allow other names.
    virtual void ValidateRename(TComponent* component, const QString& curName, const QString& newName);

private:
    void insertNoNotify(TComponent* component);
    void removeNoNotify(TComponent* component);

    QString m_name;
    std::intptr_t m_tag = 0;
    TComponent* m_owner = nullptr;
    std::vector<TComponent*> m_components;
    std::vector<TComponent*> m_freeNotifies;
    TComponentState m_state = 0;
};

// ---------------------------------------------------------------- string lists

enum TDuplicates { dupIgnore, dupAccept, dupError };

using TNotifyEvent = std::function<void(TObject* sender)>;

// Abstract list of texts, each with an object pointer. Lines keep their blanks.
class TStrings : public TPersistent {
    KG_DECLARE_CLASS(TStrings, TPersistent)
    TStrings() = default;
    ~TStrings() override = default;

    // Storage primitives.
    virtual int Count() const = 0;
    virtual QString Get(int index) const = 0;
    virtual void Put(int index, const QString& s);
    virtual void* GetObject(int index) const;
    virtual void PutObject(int index, void* object);
    virtual void Insert(int index, const QString& s) = 0;
    virtual void InsertObject(int index, const QString& s, void* object);
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    virtual int Add(const QString& s);
    virtual int AddObject(const QString& s, void* object);
    void Append(const QString& s) { Add(s); }
    virtual void AddStrings(const TStrings* strings);
    void AddStrings(const QStringList& strings);
    void Assign(const TPersistent* source) override;
    void Assign(const QStringList& strings);
    bool Equals(const TStrings* strings) const; // same texts, same order
    virtual void Exchange(int index1, int index2);
    virtual void Move(int curIndex, int newIndex);

    QString Strings(int index) const { return Get(index); }
    QString operator[](int index) const { return Get(index); }
    void* Objects(int index) const { return GetObject(index); }
    template <class T>
    T* ObjectAs(int index) const {
        return static_cast<T*>(GetObject(index));
    }
    QString First() const { return Get(0); }
    QString Last() const { return Get(Count() - 1); }

    virtual int IndexOf(const QString& s) const;
    virtual int IndexOfName(const QString& name) const;
    virtual int IndexOfObject(const void* object) const;

    // "name=value" lines.
    QString Names(int index) const;
    QString Values(const QString& name) const;
    void SetValue(const QString& name, const QString& value); // empty value removes
    QString ValueFromIndex(int index) const;
    void SetValueFromIndex(int index, const QString& value);
    QChar NameValueSeparator() const { return m_nameValueSeparator; }
    void SetNameValueSeparator(QChar c) { m_nameValueSeparator = c; }

    // Every line followed by LineBreak() (CR LF by default). Setting splits at
    // CR LF, CR or LF.
    virtual QString Text() const;
    virtual void SetText(const QString& text);
    QString LineBreak() const { return m_lineBreak; }
    void SetLineBreak(const QString& lb) { m_lineBreak = lb; }

    QString CommaText() const;
    void SetCommaText(const QString& text);
    QString DelimitedText() const;
    void SetDelimitedText(const QString& text);
    QChar Delimiter() const { return m_delimiter; }
    void SetDelimiter(QChar c) { m_delimiter = c; }
    QChar QuoteChar() const { return m_quoteChar; }
    void SetQuoteChar(QChar c) { m_quoteChar = c; }
    bool StrictDelimiter() const { return m_strictDelimiter; }
    void SetStrictDelimiter(bool v) { m_strictDelimiter = v; }

    QStringList ToStringList() const;
    QStringList ToQStringList() const { return ToStringList(); }

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return m_updateCount; }

    // UTF-8 without BOM unless the file was loaded with another encoding. Loading
    // detects a BOM (UTF-8, UTF-16) and falls back to Windows-1252 for bytes that
    // are no UTF-8. Raise EInOutError ("No se puede abrir el archivo ...").
    virtual void LoadFromFile(const QString& fileName);
    virtual void SaveToFile(const QString& fileName) const;
    virtual void SaveToFile(const QString& fileName, TTextEncoding encoding) const;
    TTextEncoding Encoding() const { return m_encoding; }
    void SetEncoding(TTextEncoding e) { m_encoding = e; }

protected:
    // Compares two texts as IndexOf does (case-insensitive here).
    virtual int CompareStrings(const QString& a, const QString& b) const;
    // Equality as IndexOf sees it; agrees with CompareStrings() == 0.
    virtual bool SameStrings(const QString& a, const QString& b) const;
    virtual void SetUpdateState(bool updating);
    [[noreturn]] void Error(const QString& message) const; // EStringListError
    [[noreturn]] void IndexError(int index) const;

    int m_updateCount = 0;

private:
    QChar m_nameValueSeparator = QLatin1Char('=');
    QChar m_delimiter = QLatin1Char(',');
    QChar m_quoteChar = QLatin1Char('"');
    bool m_strictDelimiter = false;
    QString m_lineBreak = QStringLiteral("\r\n");
    TTextEncoding m_encoding = TTextEncoding::Utf8;
};

class TStringList;
using TStringListSortCompare = std::function<int(TStringList* list, int index1, int index2)>;

class TStringList : public TStrings {
    KG_DECLARE_CLASS(TStringList, TStrings)
    TStringList() = default;
    explicit TStringList(const QStringList& lines);
    TStringList(const TStringList& other);
    TStringList& operator=(const TStringList& other);
    ~TStringList() override;

    int Count() const override { return int(m_items.size()); }
    QString Get(int index) const override;
    void Put(int index, const QString& s) override;
    void* GetObject(int index) const override;
    void PutObject(int index, void* object) override;
    void Insert(int index, const QString& s) override;
    void InsertObject(int index, const QString& s, void* object) override;
    void Delete(int index) override;
    void Clear() override;
    int Add(const QString& s) override;
    int AddObject(const QString& s, void* object) override;
    void Exchange(int index1, int index2) override;
    int IndexOf(const QString& s) const override;
    void SetText(const QString& text) override;

    // Binary search of a sorted list: true when found; `index` is the position of
    // the first match or where `s` would go.
    bool Find(const QString& s, int& index) const;
    virtual void Sort();
    void CustomSort(const TStringListSortCompare& compare);

    bool Sorted() const { return m_sorted; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates() const { return m_duplicates; }
    void SetDuplicates(TDuplicates d) { m_duplicates = d; }
    bool CaseSensitive() const { return m_caseSensitive; }
    void SetCaseSensitive(bool v);

    // Fired once per change, or once at the outer EndUpdate when anything changed.
    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    int CompareStrings(const QString& a, const QString& b) const override;
    bool SameStrings(const QString& a, const QString& b) const override;
    void SetUpdateState(bool updating) override;
    virtual void Changed();
    virtual void Changing();

private:
    struct Item {
        QString text;
        void* object = nullptr;
    };
    void insertItem(int index, const QString& s, void* object);
    void checkIndex(int index) const;

    std::vector<Item> m_items;
    bool m_sorted = false;
    bool m_caseSensitive = false;
    TDuplicates m_duplicates = dupIgnore;
    bool m_changedInUpdate = false;
    bool m_changingInUpdate = false;
};
