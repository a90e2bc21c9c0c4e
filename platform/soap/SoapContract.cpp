#include "platform/soap/SoapContract.h"

#include "platform/soap/SoapFault.h"

#include <QMap>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <limits>

const SoapOperationDesc* SoapContract::Operation(const QString& name) const {
    for (const SoapOperationDesc& op : Operations)
        if (op.Name == name) return &op;
    return nullptr;
}

const SoapTypeDesc* SoapContract::Type(const SoapTypeName& name) const {
    for (const SoapTypeDesc& t : Types)
        if (t.Name == name) return &t;
    return nullptr;
}

const SoapElementDesc* SoapContract::HeaderElement(const QString& name) const {
    for (const SoapElementDesc& e : HeaderElements)
        if (e.Name == name) return &e;
    return nullptr;
}

QString SoapContract::NamespaceOf(const SoapOperationDesc& operation) const {
    return operation.Namespace.isEmpty() ? Namespace : operation.Namespace;
}

namespace {

const std::vector<SoapElementDesc>& ElementsOf(const SoapContract& c, const std::vector<SoapElementDesc>& own,
                                               const SoapTypeName& type) {
    if (type.IsNull()) return own;
    if (const SoapTypeDesc* t = c.Type(type)) return t->Sequence;
    return own;
}

} // namespace

const std::vector<SoapElementDesc>& SoapContract::InputElements(const SoapOperationDesc& operation) const {
    return ElementsOf(*this, operation.Input, operation.InputType);
}

const std::vector<SoapElementDesc>& SoapContract::OutputElements(const SoapOperationDesc& operation) const {
    return ElementsOf(*this, operation.Output, operation.OutputType);
}

namespace {

const QSet<QString>& KnownXsdTypes() {
    static const QSet<QString> names = {
        QStringLiteral("string"),   QStringLiteral("int"),          QStringLiteral("unsignedInt"),
        QStringLiteral("long"),     QStringLiteral("short"),        QStringLiteral("double"),
        QStringLiteral("float"),    QStringLiteral("decimal"),      QStringLiteral("boolean"),
        QStringLiteral("dateTime"), QStringLiteral("base64Binary"), QStringLiteral("anyType"),
    };
    return names;
}

} // namespace

QStringList SoapContract::Problems() const {
    QStringList problems;
    auto checkType = [&](const SoapTypeName& t, const QString& where) {
        if (t.IsNull()) {
            problems << QStringLiteral("%1: sin tipo").arg(where);
        } else if (t.IsXsd()) {
            if (!KnownXsdTypes().contains(t.Name))
                problems << QStringLiteral("%1: tipo xs:%2 desconocido").arg(where, t.Name);
        } else if (!Type(t)) {
            problems << QStringLiteral("%1: tipo {%2}%3 no definido").arg(where, t.Namespace, t.Name);
        }
    };
    auto checkElements = [&](const std::vector<SoapElementDesc>& elements, const QString& where) {
        QSet<QString> seen;
        for (const SoapElementDesc& e : elements) {
            if (seen.contains(e.Name)) problems << QStringLiteral("%1: elemento %2 repetido").arg(where, e.Name);
            seen.insert(e.Name);
            checkType(e.Type, where + QLatin1Char('/') + e.Name);
        }
    };
    QSet<QString> typeNames;
    for (const SoapTypeDesc& t : Types) {
        const QString key = QStringLiteral("{%1}%2").arg(t.Name.Namespace, t.Name.Name);
        if (typeNames.contains(key)) problems << QStringLiteral("tipo %1 repetido").arg(key);
        typeNames.insert(key);
        if (t.Simple) {
            if (!t.Base.IsXsd())
                problems << QStringLiteral("%1: la base de un tipo simple debe ser de XML Schema").arg(key);
            checkType(t.Base, key);
            if (!t.Pattern.isEmpty() && !QRegularExpression(t.Pattern).isValid())
                problems << QStringLiteral("%1: patrón no válido").arg(key);
        } else {
            checkElements(t.Sequence, key);
        }
    }
    checkElements(HeaderElements, QStringLiteral("encabezados"));
    QSet<QString> opNames;
    for (const SoapOperationDesc& op : Operations) {
        if (opNames.contains(op.Name)) problems << QStringLiteral("operación %1 repetida").arg(op.Name);
        opNames.insert(op.Name);
        if (op.SoapAction.isEmpty()) problems << QStringLiteral("%1: sin acción SOAP").arg(op.Name);
        if (!op.InputType.IsNull()) checkType(op.InputType, op.Name);
        if (!op.OutputType.IsNull()) checkType(op.OutputType, op.Name + QStringLiteral("Response"));
        checkElements(op.Input, op.Name);
        checkElements(op.Output, op.Name + QStringLiteral("Response"));
        for (const QString& h : op.InputHeaders + op.OutputHeaders)
            if (!HeaderElement(h)) problems << QStringLiteral("%1: encabezado %2 no declarado").arg(op.Name, h);
        for (const QString& h : op.RequiredHeaders)
            if (!op.InputHeaders.contains(h))
                problems << QStringLiteral("%1: encabezado obligatorio %2 fuera de los de entrada").arg(op.Name, h);
    }
    return problems;
}

// ---------------------------------------------------------------- checks

namespace {

[[noreturn]] void Fault(const QString& message, const QString& code = QStringLiteral("soap:Client")) {
    throw ERemotableException(code, message);
}

// No number, date or boolean needs more: a longer text is not one.
constexpr qsizetype kMaxScalarText = 64;

// Compiled once per thread and pattern: compiling one costs more than the rest
// of checking a request.
bool MatchesWhole(const QString& pattern, const QString& text) {
    thread_local QHash<QString, QRegularExpression> compiled;
    auto it = compiled.find(pattern);
    if (it == compiled.end()) {
        if (compiled.size() >= 256) compiled.clear(); // the contract's patterns are few
        it = compiled.insert(pattern, QRegularExpression(QRegularExpression::anchoredPattern(pattern)));
    }
    return it->match(text).hasMatch();
}

bool IsValidBase64(const SoapNode& e) {
    if (e.HasBinary || e.Text.HasBase64Bytes()) return true;
    QByteArray bytes = e.Text.HasAsciiBytes() ? e.Text.AsciiBytes() : e.Text.ToString().toUtf8();
    bytes.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    if (bytes.size() % 4 != 0) return false;
    return bool(QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors));
}

QString ScalarText(const SoapNode& e, bool* tooLong) {
    *tooLong = e.Text.size() > kMaxScalarText;
    return *tooLong ? QString() : e.Text.ToString().trimmed();
}

} // namespace

bool IsValidXsdText(const QString& type, const SoapNode& e) {
    if (type == QLatin1String("string") || type == QLatin1String("anyType")) return true;
    if (type == QLatin1String("base64Binary")) return IsValidBase64(e);
    bool tooLong = false;
    const QString t = ScalarText(e, &tooLong);
    if (tooLong) return false;
    bool ok = false;
    if (type == QLatin1String("int")) {
        if (!MatchesWhole(QStringLiteral("[+-]?[0-9]+"), t)) return false;
        const qlonglong v = t.toLongLong(&ok);
        return ok && v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
    }
    if (type == QLatin1String("short")) {
        if (!MatchesWhole(QStringLiteral("[+-]?[0-9]+"), t)) return false;
        const qlonglong v = t.toLongLong(&ok);
        return ok && v >= std::numeric_limits<qint16>::min() && v <= std::numeric_limits<qint16>::max();
    }
    if (type == QLatin1String("unsignedInt")) {
        if (!MatchesWhole(QStringLiteral("\\+?[0-9]+"), t)) return false;
        const qulonglong v = t.toULongLong(&ok);
        return ok && v <= std::numeric_limits<quint32>::max();
    }
    if (type == QLatin1String("long")) {
        if (!MatchesWhole(QStringLiteral("[+-]?[0-9]+"), t)) return false;
        t.toLongLong(&ok);
        return ok;
    }
    if (type == QLatin1String("double") || type == QLatin1String("float")) {
        if (t == QLatin1String("INF") || t == QLatin1String("-INF") || t == QLatin1String("NaN")) return true;
        return MatchesWhole(QStringLiteral("[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?"), t);
    }
    if (type == QLatin1String("decimal")) return MatchesWhole(QStringLiteral("[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)"), t);
    if (type == QLatin1String("boolean"))
        return t == QLatin1String("true") || t == QLatin1String("false") || t == QLatin1String("1") ||
               t == QLatin1String("0");
    if (type == QLatin1String("dateTime")) {
        if (!MatchesWhole(QStringLiteral("-?[0-9]{4,}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]+)?"
                                         "(Z|[+-][0-9]{2}:[0-9]{2})?"),
                          t))
            return false;
        XsdTextToDateTime(t, &ok);
        return ok;
    }
    return true;
}

namespace {

QString Shown(const QString& ns) { return ns.isEmpty() ? QStringLiteral("(ninguno)") : ns; }

void CheckChildren(const SoapContract& c, const std::vector<SoapElementDesc>& declared, const QString& ns,
                   const SoapNode& parent, const QString& path);

void CheckValue(const SoapContract& c, const SoapElementDesc& d, const SoapNode& e, const QString& path) {
    if (e.IsNil()) {
        if (!d.Nillable) Fault(QStringLiteral("El elemento %1 no admite xsi:nil").arg(path));
        return;
    }
    if (d.Type.IsXsd()) {
        if (!IsValidXsdText(d.Type.Name, e))
            Fault(QStringLiteral("Valor no válido en %1: se espera xs:%2").arg(path, d.Type.Name));
        return;
    }
    const SoapTypeDesc* t = c.Type(d.Type);
    if (!t) return; // an unsound contract; Problems() names it
    if (!t->Simple) {
        CheckChildren(c, t->Sequence, t->Name.Namespace, e, path);
        return;
    }
    if (!IsValidXsdText(t->Base.Name, e))
        Fault(QStringLiteral("Valor no válido en %1: se espera %2").arg(path, t->Name.Name));
    if (!t->Enumeration.isEmpty() && !t->Enumeration.contains(e.Text.trimmed()))
        Fault(QStringLiteral("Valor no válido en %1: se espera uno de %2")
                  .arg(path, t->Enumeration.join(QStringLiteral(", "))));
    if (!t->Pattern.isEmpty()) {
        bool tooLong = false;
        const QString text = ScalarText(e, &tooLong);
        if (tooLong || !MatchesWhole(t->Pattern, text))
            Fault(QStringLiteral("Valor no válido en %1: se espera %2").arg(path, t->Name.Name));
    }
}

void CheckChildren(const SoapContract& c, const std::vector<SoapElementDesc>& declared, const QString& ns,
                   const SoapNode& parent, const QString& path) {
    QMap<QString, int> seen;
    for (const SoapNode& child : parent.Children) {
        const QString where = path + QLatin1Char('/') + child.LocalName;
        const SoapElementDesc* d = nullptr;
        for (const SoapElementDesc& x : declared)
            if (x.Name == child.LocalName) d = &x;
        if (!d) Fault(QStringLiteral("Elemento inesperado %1").arg(where));
        if (child.NamespaceUri != ns)
            Fault(QStringLiteral("El elemento %1 está en el espacio de nombres %2; se espera %3")
                      .arg(where, Shown(child.NamespaceUri), ns));
        const int count = ++seen[d->Name];
        if (d->MaxOccurs >= 0 && count > d->MaxOccurs)
            Fault(
                QStringLiteral("El elemento %1 aparece más veces de las permitidas (%2)").arg(where).arg(d->MaxOccurs));
        CheckValue(c, *d, child, where);
    }
    for (const SoapElementDesc& d : declared)
        if (seen.value(d.Name) < d.MinOccurs) Fault(QStringLiteral("Falta el elemento %1/%2").arg(path, d.Name));
}

bool MustUnderstand(const SoapNode& header) {
    const QString v = header.Attribute(SoapNs::Envelope, QStringLiteral("mustUnderstand")).trimmed();
    return v == QLatin1String("1") || v == QLatin1String("true");
}

} // namespace

const SoapOperationDesc& CheckSoapRequest(const SoapContract& c, const QString& soapAction,
                                          const std::vector<SoapNode>& headers, const SoapNode& body) {
    if (body.IsNull()) Fault(QStringLiteral("El cuerpo del mensaje no trae ninguna operación"));
    const SoapOperationDesc* op = c.Operation(body.LocalName);
    if (!op) Fault(QStringLiteral("Operación desconocida: %1").arg(body.LocalName));
    const QString ns = c.NamespaceOf(*op);
    if (body.NamespaceUri != ns)
        Fault(QStringLiteral("Operación desconocida: {%1}%2").arg(body.NamespaceUri, op->Name));
    if (soapAction != op->SoapAction)
        Fault(QStringLiteral("La acción SOAP \"%1\" no corresponde a la operación %2 (se espera \"%3\")")
                  .arg(soapAction, op->Name, op->SoapAction));

    QSet<QString> present;
    for (const SoapNode& h : headers) {
        if (!op->InputHeaders.contains(h.LocalName)) {
            if (MustUnderstand(h))
                Fault(QStringLiteral("Encabezado obligatorio no reconocido: {%1}%2").arg(h.NamespaceUri, h.LocalName),
                      QStringLiteral("soap:MustUnderstand"));
            continue;
        }
        if (h.NamespaceUri != c.HeaderNamespace)
            Fault(QStringLiteral("El encabezado %1 está en el espacio de nombres %2; se espera %3")
                      .arg(h.LocalName, Shown(h.NamespaceUri), c.HeaderNamespace));
        if (present.contains(h.LocalName))
            Fault(QStringLiteral("El encabezado %1 aparece más de una vez").arg(h.LocalName));
        present.insert(h.LocalName);
        if (const SoapElementDesc* d = c.HeaderElement(h.LocalName))
            CheckValue(c, *d, h, QStringLiteral("encabezado ") + h.LocalName);
    }
    for (const QString& name : op->RequiredHeaders)
        if (!present.contains(name)) Fault(QStringLiteral("Falta el encabezado %1").arg(name));

    CheckChildren(c, c.InputElements(*op), op->InputType.IsNull() ? ns : op->InputType.Namespace, body, op->Name);
    return *op;
}
