/*
 * Implements assignment between persistent objects, the ownership tree of components, and string
 * lists. A component sits in its owner's list and may also be linked with unrelated components
 * through m_freeNotifies; insertion, removal and destruction send Notification through the tree so
 * that others can drop their pointers. TStrings builds its text, delimited and name=value
 * operations on a few virtual primitives, which TStringList implements over a vector. Changes in
 * TStringList are bracketed by Changing and Changed, and BeginUpdate/EndUpdate merge them into one
 * pair of events. A sorted TStringList must stay in CompareStrings order, because Find is a binary
 * search.
 */
#include "platform/rtl/Classes.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>

// ---------------------------------------------------------------- TPersistent

void TPersistent::Assign(const TPersistent* source) {
    // A class that knows the source type overrides Assign and calls this version for the rest. The
    // source then gets its turn through AssignTo, whose default raises, so an unsupported pair
    // ends in EConvertError and not in a silent no-op.
    if (source) {
        source->AssignTo(this);
        return;
    }
    throw EConvertError(QStringLiteral("No se puede asignar nil a un %1").arg(ClassName()));
}

void TPersistent::AssignTo(TPersistent* dest) const {
    throw EConvertError(QStringLiteral("No se puede asignar un %1 a un %2").arg(ClassName(), dest->ClassName()));
}

// ---------------------------------------------------------------- TComponent

TComponent::TComponent(TComponent* owner) {
    // Runs while only the TComponent part exists: the owner's Notification gets a component whose
    // derived class is not built yet and whose name is still empty.
    if (owner) owner->InsertComponent(this);
}

// By now the derived part is gone, so those notified may use the pointer to recognise the
// component but not to reach derived members. The order is: flag the subtree, tell linked
// components, free owned ones, then leave the owner.
TComponent::~TComponent() {
    SetDestroying();
    // tell those that asked about this component
    while (!m_freeNotifies.empty()) {
        // Takes one link at a time from the end and unhooks both sides before the call. The
        // notified component may free others, whose destructors edit this same list, so no
        // iterator is held across the call.
        TComponent* other = m_freeNotifies.back();
        m_freeNotifies.pop_back();
        auto& theirs = other->m_freeNotifies;
        theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
        // The owner is left out because RemoveComponent at the end notifies it; otherwise it would
        // hear the news twice.
        if (other != m_owner) other->Notification(this, opRemove);
    }
    DestroyComponents();
    if (m_owner) m_owner->RemoveComponent(this);
}

// The early return ends the recursion at subtrees already marked, so a second call costs nothing.
// The flag is set before the walk and is never cleared here.
void TComponent::SetDestroying() {
    if (m_state & csDestroying) return;
    m_state |= csDestroying;
    for (TComponent* c : m_components) c->SetDestroying();
}

void TComponent::DestroyComponents() {
    while (!m_components.empty()) {
        TComponent* c = m_components.back();
        // Detaching before the delete leaves the child without an owner, so its destructor does
        // not call back into RemoveComponent. The list is read anew each round, as a child's
        // destructor may free siblings too.
        removeNoNotify(c);
        delete c;
    }
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= int(m_components.size()))
        throw EListError(QStringLiteral("Índice de lista fuera de los límites (%1)").arg(index));
    return m_components[size_t(index)];
}

int TComponent::ComponentIndex() const {
    if (!m_owner) return -1;
    auto& v = m_owner->m_components;
    auto it = std::find(v.begin(), v.end(), this);
    return it == v.end() ? -1 : int(it - v.begin());
}

TComponent* TComponent::FindComponent(const QString& name) const {
    if (name.isEmpty()) return nullptr;
    for (TComponent* c : m_components)
        if (c->m_name.compare(name, Qt::CaseInsensitive) == 0) return c;
    return nullptr;
}

namespace {
// Accepts a letter or underscore first, then also digits: "Edit1" and "_x" pass, "1Edit" and "a b"
// do not. isLetter() works on Unicode, so accented letters are accepted.
bool isIdent(const QString& s) {
    if (s.isEmpty()) return false;
    auto ok = [](QChar c, bool first) {
        if (c == QLatin1Char('_') || c.isLetter()) return true;
        return !first && c.isDigit();
    };
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!ok(s[i], i == 0)) return false;
    return true;
}
} // namespace

void TComponent::ValidateRename(TComponent* component, const QString& curName, const QString& newName) {
    // Changing only the case of a name skips the lookup, and so does clearing it. An inserted
    // component arrives with an empty curName, so its name is checked whenever it has one.
    if (component && curName.compare(newName, Qt::CaseInsensitive) != 0 && !newName.isEmpty()) {
        TComponent* other = FindComponent(newName);
        if (other && other != component)
            throw EComponentError(QStringLiteral("Ya existe un componente con el nombre %1").arg(newName));
    }
}

// The format and the owner's check both come before the assignment, so a rejected name leaves the
// old one in place.
void TComponent::SetName(const QString& name) {
    if (m_name == name) return;
    if (!name.isEmpty() && !isIdent(name))
        throw EComponentError(QStringLiteral("\"%1\" no es un nombre de componente válido").arg(name));
    if (m_owner)
        m_owner->ValidateRename(this, m_name, name);
    else
        ValidateRename(nullptr, m_name, name);
    m_name = name;
}

void TComponent::insertNoNotify(TComponent* component) {
    m_components.push_back(component);
    component->m_owner = this;
}

// Clears the owner pointer even if the component was not in the list. Sends no notification;
// RemoveComponent does that first.
void TComponent::removeNoNotify(TComponent* component) {
    auto it = std::find(m_components.begin(), m_components.end(), component);
    if (it != m_components.end()) m_components.erase(it);
    component->m_owner = nullptr;
}

// Takes a component over from its previous owner if it has one. Inserting null or a component
// already owned here does nothing.
void TComponent::InsertComponent(TComponent* component) {
    if (!component || component->m_owner == this) return;
    // Checked before leaving the old owner, so a name clash raises while the component is still
    // where it was.
    ValidateRename(component, QString(), component->m_name);
    if (component->m_owner) component->m_owner->RemoveComponent(component);
    insertNoNotify(component);
    if (m_state & csDesigning) component->m_state |= csDesigning;
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
    if (!component || component->m_owner != this) return;
    // Sent while the component is still in the list and still has its owner, so handlers can look
    // at both.
    Notification(component, opRemove);
    removeNoNotify(component);
}

void TComponent::Loaded() { m_state &= ~unsigned(csLoading); }

// Records the link on both sides, each at most once, so whichever component dies first can find
// the other and unhook itself. Repeated calls are harmless.
void TComponent::FreeNotification(TComponent* component) {
    if (!component || component == this) return;
    if (m_owner == component) return; // the owner frees this one anyway
    if (std::find(m_freeNotifies.begin(), m_freeNotifies.end(), component) == m_freeNotifies.end())
        m_freeNotifies.push_back(component);
    auto& theirs = component->m_freeNotifies;
    if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
    m_state |= csFreeNotification;
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (!component) return;
    m_freeNotifies.erase(std::remove(m_freeNotifies.begin(), m_freeNotifies.end(), component), m_freeNotifies.end());
    auto& theirs = component->m_freeNotifies;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    // Ends the free-notification link as well. This also happens on a plain RemoveComponent, where
    // the component lives on, so whoever still wants to hear of its end must ask again.
    if (operation == opRemove && component) RemoveFreeNotification(component);
    // a notified component may free others: walk by index from the end
    for (int i = int(m_components.size()) - 1; i >= 0; --i) {
        // Several components may have vanished during the last call. Setting i to the new size
        // lets the loop's decrement land on the last remaining one.
        if (i >= int(m_components.size())) {
            i = int(m_components.size());
            continue;
        }
        TComponent* c = m_components[size_t(i)];
        if (c != component) c->Notification(component, operation);
    }
}

// ---------------------------------------------------------------- TStrings

void TStrings::Error(const QString& message) const { throw EStringListError(message); }
void TStrings::IndexError(int index) const {
    Error(QStringLiteral("Índice de lista fuera de los límites (%1)").arg(index));
}

// Fallback for lists without a direct replace: deletes and reinserts the line, carrying its object
// over. The update bracket makes the two steps count as one change.
void TStrings::Put(int index, const QString& s) {
    void* obj = GetObject(index);
    BeginUpdate();
    auto endUpdate = ScopeExit([&] { EndUpdate(); });
    Delete(index);
    InsertObject(index, s, obj);
}
// By default a list holds no objects: reading gives null and PutObject drops the value. A
// descendant that stores them must override both.
void* TStrings::GetObject(int) const { return nullptr; }
void TStrings::PutObject(int, void*) {}
void TStrings::InsertObject(int index, const QString& s, void* object) {
    Insert(index, s);
    PutObject(index, object);
}
int TStrings::Add(const QString& s) {
    int n = Count();
    Insert(n, s);
    return n;
}
int TStrings::AddObject(const QString& s, void* object) {
    int i = Add(s);
    PutObject(i, object);
    return i;
}
void TStrings::AddStrings(const TStrings* strings) {
    if (!strings) return;
    BeginUpdate();
    auto endUpdate = ScopeExit([&] { EndUpdate(); });
    for (int i = 0; i < strings->Count(); ++i) AddObject(strings->Get(i), strings->GetObject(i));
}
void TStrings::AddStrings(const QStringList& strings) {
    BeginUpdate();
    auto endUpdate = ScopeExit([&] { EndUpdate(); });
    for (const QString& s : strings) Add(s);
}
void TStrings::Assign(const TPersistent* source) {
    // A null source or one that is not a TStrings gives a null cast and goes to the inherited
    // Assign, which tries AssignTo or raises.
    if (const TStrings* src = dynamic_cast<const TStrings*>(source)) {
        // Without this, assigning a list to itself would clear it before copying.
        if (src == this) return;
        BeginUpdate();
        auto endUpdate = ScopeExit([&] { EndUpdate(); });
        Clear();
        // Separators and line break travel with the lines. The encoding does not; TStringList's
        // operator= copies that itself.
        m_nameValueSeparator = src->m_nameValueSeparator;
        m_delimiter = src->m_delimiter;
        m_quoteChar = src->m_quoteChar;
        m_strictDelimiter = src->m_strictDelimiter;
        m_lineBreak = src->m_lineBreak;
        AddStrings(src);
        return;
    }
    TPersistent::Assign(source);
}
void TStrings::Assign(const QStringList& strings) {
    BeginUpdate();
    auto endUpdate = ScopeExit([&] { EndUpdate(); });
    Clear();
    AddStrings(strings);
}
bool TStrings::Equals(const TStrings* strings) const {
    if (!strings || strings->Count() != Count()) return false;
    for (int i = 0; i < Count(); ++i)
        if (Get(i) != strings->Get(i)) return false;
    return true;
}
void TStrings::Exchange(int index1, int index2) {
    BeginUpdate();
    auto endUpdate = ScopeExit([&] { EndUpdate(); });
    // Both the text and the object of the first line are saved up front, as the Put below
    // overwrites them.
    void* o1 = GetObject(index1);
    QString s1 = Get(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s1);
    PutObject(index2, o1);
}
void TStrings::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    BeginUpdate();
    auto endUpdate = ScopeExit([&] { EndUpdate(); });
    QString s = Get(curIndex);
    void* o = GetObject(curIndex);
    // The line is removed before it is inserted, so newIndex is its position in the final list:
    // moving 0 to 2 in a,b,c gives b,c,a.
    Delete(curIndex);
    InsertObject(newIndex, s, o);
}

int TStrings::CompareStrings(const QString& a, const QString& b) const { return AnsiCompareText(a, b); }
bool TStrings::SameStrings(const QString& a, const QString& b) const { return AnsiSameText(a, b); }

int TStrings::IndexOf(const QString& s) const {
    for (int i = 0; i < Count(); ++i)
        if (SameStrings(Get(i), s)) return i;
    return -1;
}
int TStrings::IndexOfName(const QString& name) const {
    for (int i = 0; i < Count(); ++i) {
        QString s = Get(i);
        // Splits at the first separator, so "a=b=c" has the name "a" and the value "b=c". A line
        // without a separator has no name and is never matched.
        qsizetype p = s.indexOf(m_nameValueSeparator);
        if (p >= 0 && SameStrings(s.left(p), name)) return i;
    }
    return -1;
}
int TStrings::IndexOfObject(const void* object) const {
    for (int i = 0; i < Count(); ++i)
        if (GetObject(i) == object) return i;
    return -1;
}

QString TStrings::Names(int index) const {
    QString s = Get(index);
    qsizetype p = s.indexOf(m_nameValueSeparator);
    return p >= 0 ? s.left(p) : QString();
}
QString TStrings::ValueFromIndex(int index) const {
    if (index < 0) return QString();
    QString s = Get(index);
    qsizetype p = s.indexOf(m_nameValueSeparator);
    return p >= 0 ? s.mid(p + 1) : QString();
}
QString TStrings::Values(const QString& name) const {
    int i = IndexOfName(name);
    return i >= 0 ? ValueFromIndex(i) : QString();
}
// An empty value deletes the line instead of storing "name="; if the name is absent as well,
// nothing happens.
void TStrings::SetValue(const QString& name, const QString& value) {
    int i = IndexOfName(name);
    if (!value.isEmpty()) {
        QString line = name + m_nameValueSeparator + value;
        if (i < 0)
            Add(line);
        else
            Put(i, line);
    } else if (i >= 0) {
        Delete(i);
    }
}
void TStrings::SetValueFromIndex(int index, const QString& value) {
    if (!value.isEmpty()) {
        // A negative index appends a line. That new line has no name, so the result is the
        // separator followed by the value, as in "=x".
        if (index < 0) index = Add(QString());
        Put(index, Names(index) + m_nameValueSeparator + value);
    } else if (index >= 0) {
        Delete(index);
    }
}

QString TStrings::Text() const {
    QString r;
    for (int i = 0; i < Count(); ++i) {
        r += Get(i);
        // The last line gets a break too. SetText relies on this: it does not add an empty line
        // after a final break.
        r += m_lineBreak;
    }
    return r;
}

void TStrings::SetText(const QString& text) {
    BeginUpdate();
    auto endUpdate = ScopeExit([&] { EndUpdate(); });
    Clear();
    const qsizetype n = text.size();
    qsizetype start = 0, i = 0;
    while (i < n) {
        QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            Add(text.mid(start, i - start));
            // CR LF counts as one break, so the LF is stepped over here. "a\r\n\nb" gives "a", an
            // empty line and "b".
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
            ++i;
            start = i;
        } else {
            ++i;
        }
    }
    // Adds the tail only when there is text after the last break, so both "a" and "a\r\n" give one
    // line.
    if (start < n) Add(text.mid(start));
}

QString TStrings::DelimitedText() const {
    int n = Count();
    // A list with one empty line is written as a pair of quotes, because an empty result would be
    // read back as no lines at all.
    if (n == 1 && Get(0).isEmpty()) return QString(m_quoteChar) + m_quoteChar;
    QString r;
    for (int i = 0; i < n; ++i) {
        QString s = Get(i);
        bool quote = false;
        for (QChar c : s) {
            // Without strict mode blanks also separate items when read, so a text containing one
            // must be quoted: the items "a b" and "c" give "a b",c with quotes around the first.
            // In strict mode the same list gives a b,c.
            if (c == QChar(0) || c == m_quoteChar || c == m_delimiter || (!m_strictDelimiter && c.unicode() <= ' ')) {
                quote = true;
                break;
            }
        }
        if (quote) s = AnsiQuotedStr(s, m_quoteChar);
        if (i > 0) r += m_delimiter;
        r += s;
    }
    return r;
}

// Reads one item per round, then the separator after it. Without strict mode, a b,"c,d", gives
// four items: a, b, c,d and an empty one. In strict mode the blank belongs to the text, so the
// first item is "a b" and there are three.
void TStrings::SetDelimitedText(const QString& value) {
    BeginUpdate();
    auto endUpdate = ScopeExit([&] { EndUpdate(); });
    Clear();
    const qsizetype n = value.size();
    qsizetype p = 0;
    // blanks and control characters (NUL included) separate unquoted items
    auto isBlank = [&](qsizetype k) { return k < n && value[k].unicode() <= ' '; };
    // Skips leading blanks so the loop below starts on an item; a value of blanks alone gives an
    // empty list.
    if (!m_strictDelimiter)
        while (isBlank(p)) ++p;
    while (p < n) {
        QString s;
        if (value[p] == m_quoteChar) {
            // quoted item: doubled quotes stand for one; ends at the closing quote
            ++p;
            while (p < n) {
                if (value[p] == m_quoteChar) {
                    if (p + 1 < n && value[p + 1] == m_quoteChar) {
                        s += m_quoteChar;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                s += value[p++];
            }
        } else {
            qsizetype p1 = p;
            while (p < n && (m_strictDelimiter || value[p].unicode() > ' ') && value[p] != m_delimiter) ++p;
            s = value.mid(p1, p - p1);
        }
        Add(s);
        if (!m_strictDelimiter)
            while (isBlank(p)) ++p;
        if (p < n && value[p] == m_delimiter) {
            // A delimiter as the very last character means one more, empty item. It has to be
            // added here, as the loop ends once p reaches n.
            if (p + 1 == n) Add(QString());
            do {
                ++p;
            } while (!m_strictDelimiter && isBlank(p));
        }
    }
}

QString TStrings::CommaText() const {
    if (m_delimiter == QLatin1Char(',') && m_quoteChar == QLatin1Char('"') && !m_strictDelimiter)
        return DelimitedText();
    // DelimitedText reads its separators from the members, so they are swapped for the standard
    // comma format and put back afterwards. The object is changed for that moment although the
    // method is const.
    auto* self = const_cast<TStrings*>(this);
    QChar d = m_delimiter, q = m_quoteChar;
    bool strict = m_strictDelimiter;
    self->m_delimiter = QLatin1Char(',');
    self->m_quoteChar = QLatin1Char('"');
    self->m_strictDelimiter = false;
    QString r = DelimitedText();
    self->m_delimiter = d;
    self->m_quoteChar = q;
    self->m_strictDelimiter = strict;
    return r;
}

void TStrings::SetCommaText(const QString& text) {
    QChar d = m_delimiter, q = m_quoteChar;
    bool strict = m_strictDelimiter;
    m_delimiter = QLatin1Char(',');
    m_quoteChar = QLatin1Char('"');
    m_strictDelimiter = false;
    // Add may raise, for instance on a refused duplicate, so the list's own separators are put
    // back through the scope guard and not by plain statements.
    auto restore = ScopeExit([&] {
        m_delimiter = d;
        m_quoteChar = q;
        m_strictDelimiter = strict;
    });
    SetDelimitedText(text);
}

QStringList TStrings::ToStringList() const {
    QStringList r;
    r.reserve(Count());
    for (int i = 0; i < Count(); ++i) r << Get(i);
    return r;
}

void TStrings::BeginUpdate() {
    // Calls nest; only the outermost pair reaches SetUpdateState. An EndUpdate without a matching
    // BeginUpdate is ignored, so the count never drops below zero.
    if (m_updateCount++ == 0) SetUpdateState(true);
}
void TStrings::EndUpdate() {
    if (m_updateCount <= 0) return;
    if (--m_updateCount == 0) SetUpdateState(false);
}
void TStrings::SetUpdateState(bool) {}

void TStrings::LoadFromFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("No se puede abrir el archivo \"%1\": %2").arg(fileName, f.errorString()));
    QByteArray bytes = f.readAll();
    TTextEncoding enc;
    QString text = DecodeText(bytes, &enc);
    // Remembers the detected encoding so that SaveToFile without an encoding writes the file back
    // in the same one.
    m_encoding = enc;
    SetText(text);
}

void TStrings::SaveToFile(const QString& fileName) const { SaveToFile(fileName, m_encoding); }

void TStrings::SaveToFile(const QString& fileName, TTextEncoding encoding) const {
    QString text = Text();
    // The switch to UTF-8 applies to this one save; m_encoding keeps its value.
    if (!CanEncode(text, encoding)) encoding = TTextEncoding::Utf8; // nothing is lost
    // QSaveFile writes to a temporary file and replaces the target at commit(), so a failed write
    // leaves the previous file intact.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(EncodeText(text, encoding)) < 0 || !f.commit())
        throw EInOutError(QStringLiteral("No se puede escribir el archivo \"%1\": %2").arg(fileName, f.errorString()));
}

// ---------------------------------------------------------------- TStringList

TStringList::TStringList(const QStringList& lines) {
    // Fills the vector directly: no events, no sorting, and null objects.
    for (const QString& s : lines) m_items.push_back({s, nullptr});
}

// A fresh list (no update count, default separators) that takes the other's lines.
TStringList::TStringList(const TStringList& other) : TStrings() { // NOLINT(bugprone-copy-constructor-init)
    *this = other;
}

TStringList& TStringList::operator=(const TStringList& other) {
    if (this != &other) {
        // Sorting is off during the copy so that lines are appended in the other list's order and
        // no duplicate is dropped. The flag can be copied afterwards without sorting again, as the
        // lines come in the order the source kept. Event handlers are not copied.
        m_sorted = false;
        Assign(&other);
        m_caseSensitive = other.m_caseSensitive;
        m_duplicates = other.m_duplicates;
        m_sorted = other.m_sorted;
        SetEncoding(other.Encoding());
    }
    return *this;
}

TStringList::~TStringList() = default;

void TStringList::checkIndex(int index) const {
    if (index < 0 || index >= int(m_items.size())) IndexError(index);
}

// Inside an update the change is only noted; SetUpdateState fires OnChange once at the end.
void TStringList::Changed() {
    if (m_updateCount == 0) {
        if (OnChange) OnChange(this);
    } else {
        m_changedInUpdate = true;
    }
}

void TStringList::Changing() {
    if (m_updateCount == 0) {
        if (OnChanging) OnChanging(this);
    } else if (!m_changingInUpdate) {
        // announced once, before the first change of the update
        m_changingInUpdate = true;
        if (OnChanging) OnChanging(this);
    }
}

void TStringList::SetUpdateState(bool updating) {
    if (updating) {
        m_changedInUpdate = false;
        m_changingInUpdate = false;
    } else {
        // The flags are reset before the event, so a handler that starts its own update finds them
        // clear. An update that changed nothing fires no OnChange.
        bool fire = m_changedInUpdate;
        m_changedInUpdate = false;
        m_changingInUpdate = false;
        if (fire && OnChange) OnChange(this);
    }
}

QString TStringList::Get(int index) const {
    checkIndex(index);
    return m_items[size_t(index)].text;
}

void TStringList::Put(int index, const QString& s) {
    // A text placed at a chosen index could break the order Find depends on. InsertObject refuses
    // for the same reason, while PutObject is allowed because objects play no part in the order.
    if (m_sorted) Error(QStringLiteral("Operación no permitida en una lista ordenada"));
    checkIndex(index);
    Changing();
    m_items[size_t(index)].text = s;
    Changed();
}

void* TStringList::GetObject(int index) const {
    checkIndex(index);
    return m_items[size_t(index)].object;
}

void TStringList::PutObject(int index, void* object) {
    checkIndex(index);
    Changing();
    m_items[size_t(index)].object = object;
    Changed();
}

// Performs the insertion without checking range or order; InsertObject and AddObject settle the
// index beforehand.
void TStringList::insertItem(int index, const QString& s, void* object) {
    Changing();
    m_items.insert(m_items.begin() + index, Item{s, object});
    Changed();
}

void TStringList::Insert(int index, const QString& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int index, const QString& s, void* object) {
    if (m_sorted) Error(QStringLiteral("Operación no permitida en una lista ordenada"));
    if (index < 0 || index > int(m_items.size())) IndexError(index);
    insertItem(index, s, object);
}

int TStringList::Add(const QString& s) { return AddObject(s, nullptr); }

// Appends to an unsorted list, where m_duplicates has no effect. In a sorted list Find supplies
// the position even when it returns false.
int TStringList::AddObject(const QString& s, void* object) {
    int index;
    if (!m_sorted) {
        index = int(m_items.size());
    } else if (Find(s, index)) {
        switch (m_duplicates) {
        // Returns the index of the existing line, which keeps its own object; the one passed in is
        // discarded.
        case dupIgnore: return index;
        case dupError: Error(QStringLiteral("La lista de cadenas no admite duplicados ('%1')").arg(s));
        // In a case-insensitive list a, B, b, c, adding "b" starts at index 1, passes both equal
        // lines and inserts at 3.
        case dupAccept:
            // after the equal ones, so that equal texts keep their order of arrival
            while (index < int(m_items.size()) && SameStrings(m_items[size_t(index)].text, s)) ++index;
            break;
        }
    }
    insertItem(index, s, object);
    return index;
}

void TStringList::Delete(int index) {
    checkIndex(index);
    Changing();
    m_items.erase(m_items.begin() + index);
    Changed();
}

void TStringList::Clear() {
    // Clearing an empty list is no change, so it fires no events.
    if (m_items.empty()) return;
    Changing();
    m_items.clear();
    Changed();
}

void TStringList::Exchange(int index1, int index2) {
    checkIndex(index1);
    checkIndex(index2);
    Changing();
    std::swap(m_items[size_t(index1)], m_items[size_t(index2)]);
    Changed();
}

int TStringList::CompareStrings(const QString& a, const QString& b) const {
    return m_caseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

bool TStringList::SameStrings(const QString& a, const QString& b) const {
    return m_caseSensitive ? a == b : AnsiSameText(a, b);
}

// Needs the lines in CompareStrings order. It narrows to the first line not less than s: looking
// for c in a,c,c,e tries positions 2, 1 and 0 and ends at 1. If s is greater than all lines, index
// equals the count, so the bound is checked before comparing.
bool TStringList::Find(const QString& s, int& index) const {
    int lo = 0, hi = int(m_items.size());
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (CompareStrings(m_items[size_t(mid)].text, s) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    index = lo;
    return lo < int(m_items.size()) && SameStrings(m_items[size_t(lo)].text, s);
}

int TStringList::IndexOf(const QString& s) const {
    if (!m_sorted) return TStrings::IndexOf(s);
    int i;
    return Find(s, i) ? i : -1;
}

void TStringList::SetText(const QString& text) { TStrings::SetText(text); }

void TStringList::Sort() {
    if (m_items.size() < 2) return;
    Changing();
    // A stable sort keeps lines that compare equal in their earlier order, in line with how
    // AddObject places accepted duplicates.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
    Changed();
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
    // A sorted list is left alone without an error, since another order would break the binary
    // search.
    if (m_sorted || m_items.size() < 2 || !compare) return;
    Changing();
    // the comparer looks at the list by index: sort a permutation, then apply it
    std::vector<int> order(m_items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(m_items.size());
    // m_items stays untouched until the comparer has finished, so the indexes it receives keep
    // meaning the same lines throughout.
    for (int i : order) sorted.push_back(m_items[size_t(i)]);
    m_items = std::move(sorted);
    Changed();
}

void TStringList::SetSorted(bool sorted) {
    if (m_sorted == sorted) return;
    // The lines are put in order before the flag is set, so Find is not used on an unordered list.
    // Switching sorting off leaves the lines where they are.
    if (sorted) Sort();
    m_sorted = sorted;
}

void TStringList::SetCaseSensitive(bool v) {
    if (m_caseSensitive == v) return;
    m_caseSensitive = v;
    // CompareStrings depends on the flag just set, so a sorted list must be reordered under the
    // new rule before the next search.
    if (m_sorted) Sort();
}
