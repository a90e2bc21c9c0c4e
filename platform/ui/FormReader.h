#pragma once
// Form definitions: a Delphi-like text of nested `object Name: TClass ... end`
// blocks (or `inherited` blocks applied on top of the ancestor's file), read into
// components through a class registry of factories and property setters.
//
//   object FrmX: TFrmX
//     Caption = 'Vextor - '#39'X'#39
//     Items.Strings = (
//       'uno'
//       'dos  ')
//     Columns = <
//       item
//         FieldName = 'COD_EMPR'
//         Title.Caption = 'Empresa'
//       end>
//     OnClick = BtnClick
//     object Panel1: TPanel
//       Align = alTop
//     end
//   end
//
// Values: integers (12, -3, $FF), reals (1.5), texts ('a''b', #13#10, 'a' + 'b'),
// identifiers (True, alClient, clInfoBk, a component name), sets ([akLeft, akTop]),
// lists ( 'line' 'line  ' ), collections < item ... end > and binary data { 0A1B }.
// "X.Strings = (...)" sets the string list X. Pictures are named from the bitmap
// table: Glyph = 'NOTAS', Picture = 'VEXTOR', Bitmap = 'copiar'. Events name a
// handler registered for the root class (KG_REGISTER_HANDLER). Component names
// are resolved after the whole tree is read; "Module.Component" names a component
// of another module owned by the application. An `inherited` block changes a
// component made by the ancestor's file; `object` makes a new one.
//
// Registration runs in the registering unit's start-up or on first use; registering
// the same class or property twice replaces the first one.
#include "platform/rtl/Classes.h"
#include "platform/rtl/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <any>
#include <functional>
#include <memory>
#include <vector>

struct TCollectionItemValue;

struct TPropValue {
    enum Kind { Integer, Float, String, Ident, Set, List, Collection, Binary };
    Kind kind = Integer;
    qint64 Int = 0;
    double Real = 0;
    QString Text;                  // String and Ident
    QStringList Names;             // Set members
    std::vector<TPropValue> Items; // List members
    std::vector<TCollectionItemValue> CollectionItems;
    QByteArray Bytes;
    int Line = 0;

    // Conversions; each raises EReadError with the line when the value does not fit.
    qint64 AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    QString AsString() const;      // strings and identifiers
    QStringList AsStrings() const; // list of strings (blanks kept)
    int AsColor() const;           // TColor: integer or colour name
};

// One property of a collection item (not a std::pair: its traits would need
// the value type complete while the value type is being defined).
struct TCollectionProperty {
    QString Name;
    TPropValue Value;
};

struct TCollectionItemValue {
    std::vector<TCollectionProperty> Properties;
    int Line = 0;
    // Value of a property by (case-insensitive) name, or nullptr.
    const TPropValue* Find(const QString& name) const;
};

class TFormReadContext;
using TPropertySetter = std::function<void(TComponent* target, const TPropValue& value, TFormReadContext& ctx)>;
using TComponentFactory = std::function<TComponent*(TComponent* owner)>;
// Places `child` under `parent` (controls in containers, menu items in menus,
// fields in datasets...); returns false when it does not apply.
using TChildHandler = std::function<bool(TComponent* parent, TComponent* child)>;
using THandlerBinder = std::function<std::any(TComponent* root)>;

class TFormReadContext {
public:
    TComponent* Root = nullptr;
    QString FileName;
    int Line = 0;
    // Resolves a component name once the whole tree has been read.
    void AddFixup(const QString& name, std::function<void(TComponent*)> apply);
    // Finds the handler `name` of the root; raises EReadError when it does not exist.
    std::any Handler(const QString& name) const;
    [[noreturn]] void Error(const QString& message) const;
    [[noreturn]] void Error(int line, const QString& message) const;

    struct Fixup {
        QString name;
        std::function<void(TComponent*)> apply;
        int line;
        QString file;
    };
    std::vector<Fixup> Fixups;
};

// ---------------------------------------------------------------- registry

// Registers a class that the reader can create; registering again replaces the
// factory and keeps the setters. `parentClass` names the class it derives from
// (used to find the ancestor's definition file).
void RegisterComponentClass(const QString& className, const QString& parentClass, TComponentFactory factory);
template <class T>
void RegisterComponentClass(const QString& parentClass) {
    RegisterComponentClass(T::StaticClassName(), parentClass,
                           [](TComponent* owner) -> TComponent* { return new T(owner); });
}
// A class with a definition file but no factory (forms created by code).
void RegisterFormClass(const QString& className, const QString& parentClass);
bool IsComponentClassRegistered(const QString& className);
QString ParentClassOf(const QString& className);
TComponent* CreateComponentByClass(const QString& className, TComponent* owner);

// Property setter for every component that inherits from `className`; the most
// derived registration wins.
void RegisterProperty(const QString& className, const QString& property, TPropertySetter setter);
// Properties that are accepted and ignored ("Ctl3D", "Explicit*", "Font.Charset", ...).
void IgnoreProperty(const QString& property);
void RegisterChildHandler(TChildHandler handler);
void RegisterHandlerBinder(const QString& rootClass, const QString& name, THandlerBinder binder);

// Typed helpers ---------------------------------------------------------------

template <class T, class V>
void RegisterIntProperty(const QString& prop, void (T::*set)(V)) {
    RegisterProperty(T::StaticClassName(), prop, [set](TComponent* c, const TPropValue& v, TFormReadContext&) {
        (static_cast<T*>(c)->*set)(V(v.AsInteger()));
    });
}
template <class T>
void RegisterBoolProperty(const QString& prop, void (T::*set)(bool)) {
    RegisterProperty(T::StaticClassName(), prop, [set](TComponent* c, const TPropValue& v, TFormReadContext&) {
        (static_cast<T*>(c)->*set)(v.AsBoolean());
    });
}
template <class T>
void RegisterStringProperty(const QString& prop, void (T::*set)(const QString&)) {
    RegisterProperty(T::StaticClassName(), prop, [set](TComponent* c, const TPropValue& v, TFormReadContext&) {
        (static_cast<T*>(c)->*set)(v.AsString());
    });
}
template <class T, class V>
void RegisterFloatProperty(const QString& prop, void (T::*set)(V)) {
    RegisterProperty(T::StaticClassName(), prop, [set](TComponent* c, const TPropValue& v, TFormReadContext&) {
        (static_cast<T*>(c)->*set)(V(v.AsFloat()));
    });
}
// Enumeration by identifier: names[i] is the value i.
int EnumValue(const TPropValue& v, const QStringList& names, TFormReadContext& ctx);
template <class T, class E>
void RegisterEnumProperty(const QString& prop, void (T::*set)(E), const QStringList& names) {
    RegisterProperty(T::StaticClassName(), prop,
                     [set, names](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
                         (static_cast<T*>(c)->*set)(E(EnumValue(v, names, ctx)));
                     });
}
// Set of identifiers as a bit mask: names[i] is bit i.
int SetValue(const TPropValue& v, const QStringList& names, TFormReadContext& ctx);
// String list (the file's `Name.Strings = ( ... )`), copied line by line.
template <class T, class L>
void RegisterStringsProperty(const QString& prop, L& (T::*get)()) {
    RegisterProperty(T::StaticClassName(), prop, [get](TComponent* c, const TPropValue& v, TFormReadContext&) {
        (static_cast<T*>(c)->*get)().Assign(v.AsStrings());
    });
}
// Reference to another component of the tree, resolved after reading.
template <class T, class R>
void RegisterRefProperty(const QString& prop, void (T::*set)(R*)) {
    RegisterProperty(T::StaticClassName(), prop,
                     [set, prop](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
                         T* target = static_cast<T*>(c);
                         QString name = v.AsString();
                         if (name.compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0) {
                             (target->*set)(nullptr);
                             return;
                         }
                         int line = v.Line;
                         QString file = ctx.FileName;
                         ctx.AddFixup(name, [target, set, name, line, file, prop](TComponent* found) {
                             R* r = dynamic_cast<R*>(found);
                             if (!r)
                                 throw EReadError(QStringLiteral("%1(%2): '%3' no es válido para la propiedad %4")
                                                      .arg(file)
                                                      .arg(line)
                                                      .arg(name, prop));
                             (target->*set)(r);
                         });
                     });
}
// Event bound to a handler of the root by name ("OnClick = BtnClick").
template <class T, class F>
void RegisterEventProperty(const QString& prop, F T::*field) {
    RegisterProperty(
        T::StaticClassName(), prop, [field, prop](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
            std::any h = ctx.Handler(v.AsString());
            if (const F* f = std::any_cast<F>(&h)) {
                static_cast<T*>(c)->*field = *f;
                return;
            }
            ctx.Error(v.Line, QStringLiteral("El manejador '%1' no corresponde al evento %2").arg(v.AsString(), prop));
        });
}

// Handlers of a form or data module class, bound by name in its definition.
template <class Root, class R, class... Args>
void RegisterHandler(const QString& name, R (Root::*method)(Args...)) {
    RegisterHandlerBinder(Root::StaticClassName(), name, [method](TComponent* root) -> std::any {
        Root* r = dynamic_cast<Root*>(root);
        return std::function<R(Args...)>(
            [r, method](Args... a) -> R { return (r->*method)(std::forward<Args>(a)...); });
    });
}
#define KG_REGISTER_HANDLER(Class, Method) RegisterHandler<Class>(QStringLiteral(#Method), &Class::Method)

// The component `name` of type T that the definition of `root` created; a
// definition without it raises EComponentError naming the form and the component.
template <class T>
T* HallarComponente(TComponent* root, const char* name) {
    auto* c = dynamic_cast<T*>(root->FindComponent(QLatin1String(name)));
    if (!c)
        throw EComponentError(
            QStringLiteral("La forma %1 no tiene el componente %2").arg(root->ClassName(), QLatin1String(name)));
    return c;
}

// ---------------------------------------------------------------- reading

// Applies the definition of `className` (and of its ancestors, when its file is an
// `inherited` one) to `root`, then runs Loaded() on every component read.
// Raises EReadError("<file>(<line>): <message>").
void ReadComponentDefinition(TComponent* root, const QString& className);
// Same from texts, most distant ancestor first (tests, tools).
void ReadComponentTexts(TComponent* root, const std::vector<std::pair<QString, QString>>& fileNamesAndTexts);
// The definition file of a class: ":/forms/<className>.<any>" (case-insensitive)
// or a folder added with AddFormSearchPath; empty when none.
QString FindDefinitionFile(const QString& className);
void AddFormSearchPath(const QString& folder);

// Registers the classes of the form library itself (done on first use).
void RegisterStandardClasses();
