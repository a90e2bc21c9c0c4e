/*
 * Lets tests assert that two XML documents mean the same although their prefixes or layout differ.
 * The macros call XmlEquivalent, which passes both byte arrays through NormalizeXml and compares
 * the resulting lines pair by pair. NormalizeXml makes one streaming pass, with a stack of
 * namespace scopes and a depth counter that grow and shrink together at each element. No state is
 * kept between calls.
 */
#pragma once
// Test helper: compares XML documents after normalisation. Prefixes are replaced
// by their namespace URIs ({uri}local), namespace declarations dropped,
// attributes sorted, whitespace-only text dropped and text trimmed, QName values
// of xsi:type resolved. One line per element start, text and end, so a failure
// shows the first differing line.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace soaptest {

inline QString NormalizeXml(const QByteArray& xml) {
    QXmlStreamReader r(xml);
    QStringList out;
    std::vector<QMap<QString, QString>> scopes; // prefix -> uri
    auto resolve = [&](const QString& prefix) -> QString {
        // Searches from the innermost element outwards, so a redeclared prefix hides the outer
        // one. An unknown prefix gives an empty URI.
        for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
            if (it->contains(prefix)) return it->value(prefix);
        return QString();
    };
    int depth = 0;
    // The reader may deliver one text in several pieces, so they are gathered until the next tag.
    // A comment does not split text: a<!-- -->b comes out as ab.
    QString pendingText;
    auto flushText = [&]() {
        const QString t = pendingText.trimmed();
        if (!t.isEmpty()) out << QString(depth * 2, QLatin1Char(' ')) + t;
        pendingText.clear();
    };
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            flushText();
            QMap<QString, QString> scope;
            for (const auto& d : r.namespaceDeclarations())
                scope.insert(d.prefix().toString(), d.namespaceUri().toString());
            // Pushed before the attributes are read, since an xsi:type value may use a prefix
            // declared on its own element.
            scopes.push_back(scope);
            QStringList attrs;
            for (const auto& a : r.attributes()) {
                QString value = a.value().toString();
                if (a.name() == QLatin1String("type") &&
                    a.namespaceUri() == QLatin1String("http://www.w3.org/2001/XMLSchema-instance")) {
                    // With xsd bound to U, "xsd:string" becomes "{U}string". Without a colon the
                    // index is -1, so mid(0) keeps the whole value and the empty prefix looks up
                    // the default namespace.
                    const int colon = value.indexOf(QLatin1Char(':'));
                    const QString prefix = colon >= 0 ? value.left(colon) : QString();
                    value = QStringLiteral("{%1}%2").arg(resolve(prefix), value.mid(colon + 1));
                }
                attrs << QStringLiteral("{%1}%2=\"%3\"").arg(a.namespaceUri().toString(), a.name().toString(), value);
            }
            std::sort(attrs.begin(), attrs.end());
            QString line = QString(depth * 2, QLatin1Char(' ')) +
                           QStringLiteral("<{%1}%2").arg(r.namespaceUri().toString(), r.name().toString());
            for (const auto& a : attrs) line += QLatin1Char(' ') + a;
            out << line + QLatin1Char('>');
            ++depth;
        } else if (r.isEndElement()) {
            // Flushed before depth drops, so the text is indented as a child of the closing
            // element.
            flushText();
            --depth;
            scopes.pop_back();
            out << QString(depth * 2, QLatin1Char(' ')) +
                       QStringLiteral("</{%1}%2>").arg(r.namespaceUri().toString(), r.name().toString());
        } else if (r.isCharacters()) {
            pendingText += r.text().toString();
        }
    }
    // A parse error also ends the loop, so it gets its own line and a broken document does not
    // look merely shorter.
    if (r.hasError()) out << QStringLiteral("!! XML error: %1").arg(r.errorString());
    return out.join(QLatin1Char('\n'));
}

inline ::testing::AssertionResult XmlEquivalent(const QByteArray& expected, const QByteArray& actual) {
    const QStringList a = NormalizeXml(expected).split(QLatin1Char('\n'));
    const QStringList b = NormalizeXml(actual).split(QLatin1Char('\n'));
    // Running to the longer length reports surplus lines on either side against the end marker.
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString la = i < a.size() ? a[i] : QStringLiteral("<end of document>");
        const QString lb = i < b.size() ? b[i] : QStringLiteral("<end of document>");
        if (la != lb)
            return ::testing::AssertionFailure()
                   << "XML differs at normalised line " << (i + 1) << ":\n  expected: " << la.toStdString()
                   << "\n  actual:   " << lb.toStdString() << "\nactual document:\n"
                   << actual.toStdString();
    }
    return ::testing::AssertionSuccess();
}

} // namespace soaptest

// Macros, so that a failure reports the calling test's line. The ASSERT form returns from the
// calling function, which must therefore return void.
#define EXPECT_XML_EQ(expected, actual) EXPECT_TRUE(::soaptest::XmlEquivalent((expected), (actual)))
#define ASSERT_XML_EQ(expected, actual) ASSERT_TRUE(::soaptest::XmlEquivalent((expected), (actual)))
