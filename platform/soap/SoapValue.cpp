/*
 * Turns variants into XML elements and back, with the type carried in xsi:type. Writing starts in
 * MakeValueElement or MakeArrayElement, which name the element and let VariantToNode fill in type
 * and text; arrays go through writeArrayItems, which calls VariantToNode again for each item, so
 * nested arrays recurse. Reading starts in NodeToVariant, which picks the conversion from the type
 * name and shares the recursion with ArrayNodeToVariant. XsdTypeNameFor is the table of names for
 * writing, and the names it gives have to be among those NodeToVariant knows, or the value comes
 * back as plain text.
 */
#include "platform/soap/SoapValue.h"

#include <QLocale>

namespace {

const QString kAnyType = QStringLiteral("anyType");
const QString kArrayOfAnyType = QStringLiteral("ArrayOfanyType");

// WriteType governs scalars and byte arrays only; VariantToNode types an array directly, whatever
// the option says.
void setType(SoapNode& e, const QString& name, const SoapValueOptions& o) {
    if (o.WriteType) e.SetXsiType(SoapNs::Xsd, name);
}

// Bounds are inclusive and need not start at 0; an array whose high bound is below its low one
// writes no items.
void writeArrayItems(const Variant& array, SoapNode& e, const SoapValueOptions& options) {
    if (array.ArrayDimCount() != 1)
        throw EVariantError(QStringLiteral("Solo se pueden enviar matrices de una dimensión"));
    for (int i = array.ArrayLowBound(1); i <= array.ArrayHighBound(1); ++i) {
        SoapNode item(SoapNs::Arrays, kAnyType);
        const Variant& v = array[i];
        // VariantToNode would leave an unassigned item without any mark, and it would read back as
        // an empty string, so it is made nil here.
        if (v.IsEmpty())
            item.SetNil();
        else
            VariantToNode(v, item, options);
        e.Children.push_back(std::move(item));
    }
}

} // namespace

QString XsdTypeNameFor(const Variant& value) {
    // Bytes are tested before arrays here and in VariantToNode, so a byte array travels as one
    // base64 value and not item by item.
    if (value.IsBytes()) return QStringLiteral("base64Binary");
    if (value.IsArray()) return kArrayOfAnyType;
    // The mask drops the flag bits of VarType, leaving the base type to compare.
    switch (value.VarType() & varTypeMask) {
    case varSmallint: return QStringLiteral("short");
    case varShortInt: return QStringLiteral("byte");
    case varByte: return QStringLiteral("unsignedByte");
    case varWord: return QStringLiteral("unsignedShort");
    case varInteger: return QStringLiteral("int");
    case varLongWord: return QStringLiteral("unsignedInt");
    case varInt64: return QStringLiteral("long");
    case varUInt64: return QStringLiteral("unsignedLong");
    case varSingle: return QStringLiteral("float");
    case varDouble: return QStringLiteral("double");
    case varCurrency: return QStringLiteral("decimal");
    case varDate: return QStringLiteral("dateTime");
    case varBoolean: return QStringLiteral("boolean");
    default: return QStringLiteral("string");
    }
}

void VariantToNode(const Variant& value, SoapNode& e, const SoapValueOptions& options) {
    // An unassigned value leaves the element as it was, which differs from Null: that one is
    // written as nil.
    if (value.IsEmpty()) return;
    if (value.IsNull()) {
        e.SetNil();
        return;
    }
    if (value.IsBytes()) {
        setType(e, QStringLiteral("base64Binary"), options);
        e.SetBinary(value.toBytes());
        return;
    }
    if (value.IsArray()) {
        // The array type lives in the arrays namespace, not in xsd, so setType cannot be used for
        // it.
        e.SetXsiType(SoapNs::Arrays, kArrayOfAnyType);
        writeArrayItems(value, e, options);
        return;
    }
    const QString type = XsdTypeNameFor(value);
    setType(e, type, options);
    switch (value.VarType() & varTypeMask) {
    case varSmallint:
    case varShortInt:
    case varByte:
    case varWord:
    case varInteger: e.Text = QString::number(value.toInt()); break;
    case varLongWord:
    case varInt64: e.Text = QString::number(value.toInt64()); break;
    // The 64 bits are read as signed and reinterpreted, so a stored -1 is written as
    // 18446744073709551615.
    case varUInt64: e.Text = QString::number(quint64(value.toInt64())); break;
    case varSingle:
    case varDouble: e.Text = XsdDoubleToText(value.toDouble(), options.LocaleDecimalSeparator); break;
    // Four decimals are written and the trailing zeros cut: 12.5 gives "12.5000" and then "12.5";
    // 100 gives "100.0000", then "100." and at last "100". The loop stops at the point, so zeros
    // of the whole part stay.
    case varCurrency: {
        QString t = QString::number(value.toDouble(), 'f', 4);
        while (t.endsWith(QLatin1Char('0'))) t.chop(1);
        if (t.endsWith(QLatin1Char('.'))) t.chop(1);
        if (options.LocaleDecimalSeparator) t = XsdDoubleToText(t.toDouble(), true);
        e.Text = t;
        break;
    }
    case varDate: e.Text = XsdDateTimeToText(value.toDateTime()); break;
    case varBoolean: e.Text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false"); break;
    default: e.Text = value.toString(); break;
    }
}

std::optional<SoapNode> MakeValueElement(const QString& namespaceUri, const QString& localName, const Variant& value,
                                         const SoapValueOptions& options) {
    if (value.IsEmpty()) return std::nullopt;
    SoapNode e(namespaceUri, localName);
    VariantToNode(value, e, options);
    return e;
}

// Unlike VariantToNode, this sets no xsi:type on the outer element, only on its items. Null gives
// a nil element and Unassigned an element without children.
SoapNode MakeArrayElement(const QString& namespaceUri, const QString& localName, const Variant& array,
                          const SoapValueOptions& options) {
    SoapNode e(namespaceUri, localName);
    if (array.IsNull()) {
        e.SetNil();
    } else if (array.IsArray() && !array.IsBytes()) {
        writeArrayItems(array, e, options);
    } else if (!array.IsEmpty()) {
        // A single value where an array is expected travels as a one-item array.
        SoapNode item(SoapNs::Arrays, kAnyType);
        VariantToNode(array, item, options);
        e.Children.push_back(std::move(item));
    }
    return e;
}

// Reads every child as an item, whatever its name; no children gives an array without items.
Variant ArrayNodeToVariant(const SoapNode& e) {
    if (e.IsNil()) return Null;
    std::vector<Variant> items;
    items.reserve(e.Children.size());
    for (const auto& c : e.Children) items.push_back(NodeToVariant(c));
    return VarArrayOf(items);
}

// Nil wins over any type. The array type is accepted in any namespace, while the scalar names
// count only in the xsd namespace or with none given.
Variant NodeToVariant(const SoapNode& e) {
    if (e.IsNil()) return Null;
    const QString& t = e.TypeName;
    const bool xsd = e.TypeNamespace == SoapNs::Xsd || e.TypeNamespace.isEmpty();
    if (t == kArrayOfAnyType) return ArrayNodeToVariant(e);
    // Without a usable type the content decides: a first child named anyType means an array, then
    // binary content means bytes, and what remains is text.
    if (t.isEmpty() || !xsd) {
        if (!e.Children.empty() && e.Children.front().LocalName == kAnyType) return ArrayNodeToVariant(e);
        if (e.HasBinary) return Variant::FromBytes(e.Binary);
        return Variant(e.Text);
    }
    if (t == QLatin1String("string") || t == QLatin1String("anyURI") || t == QLatin1String("QName") ||
        t == QLatin1String("guid") || t == QLatin1String("char"))
        return Variant(e.Text);
    if (t == QLatin1String("int")) return Variant(e.AsInt());
    if (t == QLatin1String("short")) {
        // The range is checked before narrowing; otherwise 40000 would turn silently into -25536.
        const int v = e.AsInt();
        if (v < -32768 || v > 32767)
            throw EConvertError(
                QStringLiteral("Valor fuera de rango en el elemento %1: '%2'").arg(e.LocalName, e.Text));
        return Variant(std::int16_t(v));
    }
    if (t == QLatin1String("byte")) return Variant::FromShortInt(std::int8_t(e.AsInt()));
    if (t == QLatin1String("unsignedByte")) return Variant::FromByte(std::uint8_t(e.AsUInt()));
    if (t == QLatin1String("unsignedShort")) return Variant::FromWord(std::uint16_t(e.AsUInt()));
    if (t == QLatin1String("long")) return Variant(std::int64_t(e.AsInt64()));
    if (t == QLatin1String("unsignedInt")) return Variant::FromLongWord(e.AsUInt());
    if (t == QLatin1String("unsignedLong")) return Variant(std::int64_t(e.AsInt64()));
    if (t == QLatin1String("double")) return Variant(e.AsDouble());
    if (t == QLatin1String("float")) return Variant::FromSingle(float(e.AsDouble()));
    // Up to four decimals fit a currency, more would be lost, so those become a double: "12.3456"
    // has 7 - 2 - 1 = 4 and is a currency, "1.23456" has 5 and is a double. Point and comma both
    // count as the separator.
    if (t == QLatin1String("decimal")) {
        const QString s = e.Text.trimmed();
        const int dot = std::max(s.indexOf(QLatin1Char('.')), s.indexOf(QLatin1Char(',')));
        const double v = e.AsDouble();
        if (dot < 0 || s.size() - dot - 1 <= 4) return Variant::FromCurrency(v);
        return Variant(v);
    }
    if (t == QLatin1String("boolean")) return Variant(e.AsBool());
    if (t == QLatin1String("dateTime") || t == QLatin1String("date")) return Variant::FromDateTime(e.AsDateTime());
    if (t == QLatin1String("base64Binary")) return Variant::FromBytes(e.AsBytes());
    // An xsd type not listed above is kept as text instead of raising an error.
    return Variant(e.Text);
}
