/*
 * Parses and evaluates the bracketed expressions inside report texts. CompiledText::compile splits
 * a text into literal and expression segments and has Parser turn each expression into a tree of
 * ExprNode; evaluate later walks those trees against an EvalContext, so one compiled text can
 * serve many rows and pages. The grammar has no operators, just literals, dataset fields, names
 * and calls. Errors travel as Exception: evaluate turns them into visible text, whereas value and
 * evaluateExpression let them reach the caller.
 */
#include "platform/report/ReportExpression.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace report {

// One node of a parsed expression; kind decides which members count. Literal uses literal, Field
// uses a and b, Name uses a, and Call uses a for the function and args for its arguments.
struct ExprNode {
    enum Kind { Literal, Field, Name, Call } kind = Literal;
    Variant literal;
    QString a, b; // dataset+field, or name
    std::vector<std::shared_ptr<ExprNode>> args;
};

namespace {

// Recursive descent over one string, with m_i as the read position. It keeps a reference to the
// source, which must outlive the parser, and serves for a single parseAll.
class Parser {
public:
    explicit Parser(const QString& s) : m_s(s) {}

    // The whole string has to be one expression. "1+2" stops after the 1 and fails with "+2" as
    // unexpected text.
    std::shared_ptr<ExprNode> parseAll() {
        auto n = parsePrimary();
        skipBlanks();
        if (m_i < m_s.size()) fail(QStringLiteral("texto inesperado \"%1\"").arg(m_s.mid(m_i)));
        return n;
    }

private:
    [[noreturn]] void fail(const QString& why) { throw Exception(why); }
    void skipBlanks() {
        while (m_i < m_s.size() && m_s[m_i].isSpace()) ++m_i;
    }
    bool isIdentChar(QChar c) const { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('#'); }

    // Starts on the opening quote and ends after the closing one. A doubled quote stands for one
    // quote character, so 'It''s' yields It's.
    QString parseQuoted() {
        const QChar q = m_s[m_i++];
        QString out;
        while (true) {
            if (m_i >= m_s.size()) fail(QStringLiteral("falta la comilla de cierre"));
            const QChar c = m_s[m_i++];
            if (c == q) {
                if (m_i < m_s.size() && m_s[m_i] == q) {
                    out += q;
                    ++m_i;
                    continue;
                }
                return out;
            }
            out += c;
        }
    }

    // Nesting is bounded: a stored report must not exhaust the stack.
    struct Nesting {
        explicit Nesting(Parser& p) : p(p) {
            // Counts the open parsePrimary calls, the outermost included: a literal inside 199 '<'
            // signs still parses, while one more level raises.
            if (++p.m_depth > 200) p.fail(QStringLiteral("anidamiento excesivo"));
        }
        ~Nesting() { --p.m_depth; }
        Parser& p;
    };

    std::shared_ptr<ExprNode> parsePrimary() {
        const Nesting nesting(*this);
        skipBlanks();
        if (m_i >= m_s.size()) fail(QStringLiteral("expresión vacía"));
        auto node = std::make_shared<ExprNode>();
        const QChar c = m_s[m_i];
        if (c == QLatin1Char('<')) {
            ++m_i;
            // The brackets leave no node of their own, so <DS."F"> evaluates and prints exactly
            // like DS."F".
            node = parsePrimary();
            skipBlanks();
            if (m_i >= m_s.size() || m_s[m_i] != QLatin1Char('>')) fail(QStringLiteral("falta \">\""));
            ++m_i;
            return node;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            node->kind = ExprNode::Literal;
            node->literal = Variant(parseQuoted());
            return node;
        }
        if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.')) {
            const int start = m_i++;
            while (m_i < m_s.size() && (m_s[m_i].isDigit() || m_s[m_i] == QLatin1Char('.'))) ++m_i;
            bool ok = false;
            const QString num = m_s.mid(start, m_i - start);
            const double d = num.toDouble(&ok);
            if (!ok) fail(QStringLiteral("número no válido \"%1\"").arg(num));
            node->kind = ExprNode::Literal;
            // Whole numbers that fit become int and the rest double: 2147483646 is an int, but
            // 2147483647 and 5.0 are doubles.
            if (!num.contains(QLatin1Char('.')) && std::abs(d) < 2147483647.0)
                node->literal = Variant(int(d));
            else
                node->literal = Variant(d);
            return node;
        }
        if (!isIdentChar(c)) fail(QStringLiteral("carácter inesperado '%1'").arg(c));
        const int start = m_i;
        while (m_i < m_s.size() && isIdentChar(m_s[m_i])) ++m_i;
        const QString ident = m_s.mid(start, m_i - start);
        skipBlanks();
        // A dot after the identifier makes it a dataset name. The field may be quoted, which
        // allows blanks and other signs in it, or bare.
        if (m_i < m_s.size() && m_s[m_i] == QLatin1Char('.')) {
            ++m_i;
            skipBlanks();
            if (m_i >= m_s.size()) fail(QStringLiteral("falta el nombre del campo"));
            QString field;
            if (m_s[m_i] == QLatin1Char('"') || m_s[m_i] == QLatin1Char('\'')) {
                field = parseQuoted();
            } else {
                const int fs = m_i;
                while (m_i < m_s.size() && isIdentChar(m_s[m_i])) ++m_i;
                field = m_s.mid(fs, m_i - fs);
            }
            if (field.isEmpty()) fail(QStringLiteral("falta el nombre del campo"));
            node->kind = ExprNode::Field;
            node->a = ident;
            node->b = field;
            return node;
        }
        if (m_i < m_s.size() && m_s[m_i] == QLatin1Char('(')) {
            ++m_i;
            node->kind = ExprNode::Call;
            node->a = ident;
            skipBlanks();
            if (m_i < m_s.size() && m_s[m_i] == QLatin1Char(')')) {
                ++m_i;
                return node;
            }
            while (true) {
                // Arguments are full primaries, so calls can nest. "F()" was dealt with above; in
                // "F(1,)" the parser expects a value after the comma and fails on the ')'.
                node->args.push_back(parsePrimary());
                skipBlanks();
                if (m_i >= m_s.size()) fail(QStringLiteral("falta \")\""));
                if (m_s[m_i] == QLatin1Char(',')) {
                    ++m_i;
                    continue;
                }
                if (m_s[m_i] == QLatin1Char(')')) {
                    ++m_i;
                    return node;
                }
                fail(QStringLiteral("se esperaba \",\" o \")\""));
            }
        }
        node->kind = ExprNode::Name;
        node->a = ident;
        return node;
    }

    const QString& m_s;
    int m_i = 0;
    int m_depth = 0;
};

Variant evalNode(const ExprNode& n, const EvalContext& ctx);

// Looks a name up in a fixed order: built-in names, the report's onGetValue hook, variables, then
// functions. The hook therefore can override a variable but not PAGE# or DATE, and a variable
// hides a function of the same name.
Variant nameValue(const QString& name, const EvalContext& ctx) {
    const QString up = name.toUpper();
    if (up == QLatin1String("PAGE#")) return Variant(ctx.page);
    if (up == QLatin1String("TOTALPAGES#"))
        return ctx.totalPages > 0 ? Variant(ctx.totalPages) : Variant(kTotalPagesToken);
    if (up == QLatin1String("DATE")) return Variant::FromDateTime(DateOf(ctx.now));
    if (up == QLatin1String("TIME")) return Variant::FromDateTime(TimeOf(ctx.now));
    ReportDefinition* r = ctx.report;
    Variant v;
    if (r && r->onGetValue) r->onGetValue(name, v);
    if (!v.IsEmpty()) return v;
    if (r) {
        if (ReportVariable* var = r->variable(name)) return Variant(var->value);
        // A function may be written without parentheses and is then called with no arguments.
        if (const ReportFunction* f = r->function(name)) {
            if (f->call) return f->call({});
        }
    }
    throw Exception(QStringLiteral("variable desconocida \"%1\"").arg(name));
}

// An unknown dataset or field raises; otherwise the value comes from the cursor's current record,
// so the caller has to position the cursor first.
Variant fieldValue(const QString& ds, const QString& field, const EvalContext& ctx) {
    ReportDataset* d = ctx.report ? ctx.report->dataset(ds) : nullptr;
    if (!d) throw Exception(QStringLiteral("conjunto de datos desconocido \"%1\"").arg(ds));
    if (!d->cursor) return Variant::Null(); // declared but not bound: prints empty
    if (!d->cursor->HasField(field))
        throw Exception(QStringLiteral("campo desconocido \"%1\" en \"%2\"").arg(field, ds));
    return d->cursor->Value(field);
}

Variant evalNode(const ExprNode& n, const EvalContext& ctx) {
    switch (n.kind) {
    case ExprNode::Literal: return n.literal;
    case ExprNode::Field: return fieldValue(n.a, n.b, ctx);
    case ExprNode::Name: return nameValue(n.a, ctx);
    case ExprNode::Call: {
        const ReportFunction* f = ctx.report ? ctx.report->function(n.a) : nullptr;
        if (!f || !f->call) throw Exception(QStringLiteral("función desconocida \"%1\"").arg(n.a));
        std::vector<Variant> args;
        args.reserve(n.args.size());
        // Arguments are evaluated left to right before the call, and one that raises prevents the
        // call.
        for (auto& a : n.args) args.push_back(evalNode(*a, ctx));
        return f->call(args);
    }
    }
    return Variant();
}

// Gives the text of a value when no display format applies. The node matters as well as the value:
// a field uses its cursor's own display text, and DATE or TIME print just their half of the
// date-time.
QString valueText(const Variant& v, const ExprNode& n, const EvalContext& ctx) {
    if (v.IsClear()) return QString();
    if (n.kind == ExprNode::Field) {
        // ctx.report needs no check, because fieldValue has already raised if there was no report.
        ReportDataset* d = ctx.report->dataset(n.a);
        if (d && d->cursor) return d->cursor->DisplayText(n.b);
    }
    if (n.kind == ExprNode::Name) {
        const QString up = n.a.toUpper();
        if (up == QLatin1String("DATE")) return DateToStr(v.toDateTime());
        if (up == QLatin1String("TIME")) return TimeToStr(v.toDateTime());
    }
    if (v.IsBytes()) return QStringLiteral("(BLOB)");
    // The mask strips the modifier bits, so only the base type is compared.
    if ((v.VarType() & varTypeMask) == varDate) return DateTimeToStr(v.toDateTime());
    return VarToStr(v);
}

} // namespace

// Null and unassigned values print as nothing, whatever the format. For Text, "Ref. %s" with 12
// gives "Ref. 12"; a format without %s is ignored.
QString formatValue(const Variant& v, DisplayKind kind, const QString& format) {
    if (v.IsClear()) return QString();
    switch (kind) {
    case DisplayKind::Numeric: return FormatFloat(format, v.toDouble());
    case DisplayKind::DateTime: return FormatDateTime(format, v.toDateTime());
    case DisplayKind::Text:
        return format.contains(QLatin1String("%s")) ? QString(format).replace(QLatin1String("%s"), VarToStr(v))
                                                    : VarToStr(v);
    case DisplayKind::None: break;
    }
    return VarToStr(v);
}

// Replaces any earlier content. "Hoja [PAGE#] de [TOTALPAGES#]" gives four segments: "Hoja ", an
// expression, " de " and another expression. Parse errors are stored in their segment, so
// compiling goes on with the rest of the text.
void CompiledText::compile(const QString& s) {
    m_segments.clear();
    m_plain = true;
    m_usesTotal = false;
    QString literal;
    int i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        if (c != QLatin1Char('[')) {
            literal += c;
            ++i;
            continue;
        }
        // Find the closing bracket outside quotes; nested [ ] count.
        int j = i + 1, depth = 1;
        QChar quote;
        for (; j < s.size(); ++j) {
            const QChar d = s[j];
            if (!quote.isNull()) {
                // A doubled quote closes the string and reopens it at the next character, so it
                // needs no special case.
                if (d == quote) quote = QChar();
                continue;
            }
            if (d == QLatin1Char('"') || d == QLatin1Char('\'')) {
                quote = d;
                continue;
            }
            if (d == QLatin1Char('['))
                ++depth;
            else if (d == QLatin1Char(']') && --depth == 0)
                break;
        }
        if (!literal.isEmpty()) {
            m_segments.push_back({literal, nullptr, {}});
            literal.clear();
        }
        m_plain = false;
        Segment seg;
        // With no closing bracket, the rest of the text becomes one failed segment and the scan
        // ends.
        if (j >= s.size()) {
            seg.text = s.mid(i + 1);
            seg.error = QStringLiteral("falta \"]\"");
            m_segments.push_back(seg);
            break;
        }
        seg.text = s.mid(i + 1, j - i - 1);
        try {
            seg.expr = Parser(seg.text).parseAll();
            if (seg.text.contains(QLatin1String("TOTALPAGES#"), Qt::CaseInsensitive)) m_usesTotal = true;
        } catch (const Exception& e) {
            seg.error = e.Message;
        }
        m_segments.push_back(seg);
        i = j + 1;
    }
    if (!literal.isEmpty()) m_segments.push_back({literal, nullptr, {}});
}

static QString errorText(const QString& source, const QString& why) {
    return QStringLiteral("Error en la expresión [%1]: %2").arg(source, why);
}

// A plain text has at most one segment and is returned as it is. Otherwise the pieces are joined
// in order, and a failed expression leaves its message in its own place without affecting its
// neighbours.
QString CompiledText::evaluate(const EvalContext& ctx, DisplayKind kind, const QString& format) const {
    if (m_plain) return m_segments.empty() ? QString() : m_segments.front().text;
    QString out;
    // The format is applied to each expression of the text, never to the literal parts.
    const bool formatted = kind != DisplayKind::None && !format.isEmpty();
    for (const Segment& seg : m_segments) {
        if (!seg.expr && seg.error.isEmpty()) {
            out += seg.text;
            continue;
        }
        if (!seg.error.isEmpty()) {
            out += errorText(seg.text, seg.error);
            continue;
        }
        try {
            const Variant v = evalNode(*seg.expr, ctx);
            out += formatted ? formatValue(v, kind, format) : valueText(v, *seg.expr, ctx);
        } catch (const Exception& e) {
            out += errorText(seg.text, e.Message);
        } catch (const std::exception& e) {
            out += errorText(seg.text, QString::fromUtf8(e.what()));
        }
    }
    return out;
}

// Keeps the value's type instead of making text. "[12]" gives the number 12, but "[12] " has a
// second, literal segment and gives Unassigned, as does an expression that failed to parse.
Variant CompiledText::value(const EvalContext& ctx) const {
    if (m_segments.size() != 1 || !m_segments[0].expr) return Variant();
    return evalNode(*m_segments[0].expr, ctx);
}

Variant evaluateExpression(const QString& expression, const EvalContext& ctx) {
    auto node = Parser(expression).parseAll();
    return evalNode(*node, ctx);
}

} // namespace report
