/*
 * Turns a filter text into a tree of nodes and evaluates that tree against the current field
 * values of a dataset. Parse hands the text to a recursive-descent parser, whose result becomes
 * the root of a shared expression. Evaluate then walks the tree through eval, which passes
 * comparisons to compare, and that reads fields and literals through valueOf. Field names are
 * looked up during evaluation and not while parsing, so one expression can be applied to record
 * after record. Syntax errors and failed numeric conversions both leave through bad as
 * EDatabaseError.
 */
#include "platform/data/FilterExpr.h"
#include "platform/rtl/SysUtils.h"

#include <QRegularExpression>
#include <cmath>

// The kind decides which members count: Or, And and Compare use a and b, Not and the two null
// tests use only a, Field uses name and Literal uses value.
struct TFilterExpression::Node {
    enum Kind { Or, And, Not, Compare, IsNull, IsNotNull, Field, Literal } kind;
    QString op;    // comparison operator
    QString name;  // field name
    Variant value; // literal
    // Set only for quoted text. It lets compare convert the literal to the type of the field
    // opposite and read a trailing '*' as a prefix mark.
    bool textLiteral = false;
    std::shared_ptr<Node> a, b;
};

namespace {

using Node = TFilterExpression::Node;

// Being noreturn, it can end a function that must return a value, as in primary and operand.
[[noreturn]] void bad(const QString& detail) {
    throw EDatabaseError(QStringLiteral("Expresión de filtro no válida: ") + detail);
}

// One instance parses one text: the position and both counters are never reset. Each precedence
// level has its own method, and the weakest operator, OR, is the outermost.
class Parser {
public:
    explicit Parser(const QString& t) : s(t) {}

    std::shared_ptr<Node> parse() {
        auto n = orExpr();
        skip();
        // Whatever is left after a complete expression is an error. "A = 1 B = 2" stops after the
        // 1 and reports "B = 2".
        if (i < s.size()) bad(QStringLiteral("texto inesperado '%1'").arg(s.mid(i)));
        return n;
    }

private:
    const QString s;
    qsizetype i = 0;
    // Current nesting, shared by parentheses and NOT. It drops again on the way out, while terms
    // only grows.
    int depth = 0;
    int terms = 0; // AND/OR chains are evaluated (and freed) recursively: bounded too

    void skip() {
        while (i < s.size() && s[i].isSpace()) ++i;
    }
    // Moves the position only on a match, so callers can try one word after another. The word must
    // end there: "ORDEN" isn't taken as OR, because a letter follows.
    bool keyword(const char* kw) {
        skip();
        const QLatin1String k(kw);
        if (s.mid(i, k.size()).compare(k, Qt::CaseInsensitive) != 0) return false;
        const qsizetype end = i + k.size();
        if (end < s.size() && (s[end].isLetterOrNumber() || s[end] == QLatin1Char('_'))) return false;
        i = end;
        return true;
    }
    std::shared_ptr<Node> make(Node::Kind k, std::shared_ptr<Node> a = nullptr, std::shared_ptr<Node> b = nullptr) {
        auto n = std::make_shared<Node>();
        n->kind = k;
        n->a = std::move(a);
        n->b = std::move(b);
        return n;
    }
    void countTerm() {
        if (++terms > 1000) bad(QStringLiteral("demasiadas condiciones"));
    }
    // Calling andExpr for both sides makes AND bind tighter: A OR B AND C groups as A OR (B AND
    // C). Chains lean left, so each further term makes the tree one level deeper, which is why
    // countTerm limits them.
    std::shared_ptr<Node> orExpr() {
        auto n = andExpr();
        while (keyword("OR")) {
            countTerm();
            n = make(Node::Or, n, andExpr());
        }
        return n;
    }
    std::shared_ptr<Node> andExpr() {
        auto n = notExpr();
        while (keyword("AND")) {
            countTerm();
            n = make(Node::And, n, notExpr());
        }
        return n;
    }
    std::shared_ptr<Node> notExpr() {
        // NOT takes the whole comparison after it, so NOT A = 1 AND B = 2 means (NOT (A = 1)) AND
        // (B = 2).
        if (keyword("NOT")) {
            if (++depth > 200) bad(QStringLiteral("anidamiento excesivo"));
            auto n = make(Node::Not, notExpr());
            --depth;
            return n;
        }
        return primary();
    }
    std::shared_ptr<Node> primary() {
        skip();
        // Parentheses enclose a whole condition, not an operand, so parsing starts again at the
        // weakest level.
        if (i < s.size() && s[i] == QLatin1Char('(')) {
            if (++depth > 200) bad(QStringLiteral("anidamiento excesivo"));
            ++i;
            auto n = orExpr();
            skip();
            if (i >= s.size() || s[i] != QLatin1Char(')')) bad(QStringLiteral("falta ')'"));
            ++i;
            --depth;
            return n;
        }
        auto left = operand();
        if (keyword("IS")) {
            const bool negate = keyword("NOT");
            if (!keyword("NULL")) bad(QStringLiteral("se esperaba NULL"));
            return make(negate ? Node::IsNotNull : Node::IsNull, left);
        }
        skip();
        // Two-character operators come first. Otherwise "<=" would match "<" and leave "=" to be
        // read as an operand.
        static const char* const ops[] = {"<>", "!=", "<=", ">=", "=", "<", ">"};
        for (const char* op : ops) {
            const QLatin1String o(op);
            if (s.mid(i, o.size()) == o) {
                i += o.size();
                auto n = make(Node::Compare, left, operand());
                // Both spellings of inequality are stored as "<>", the only one compare tests for.
                n->op = QString(o) == QLatin1String("!=") ? QStringLiteral("<>") : QString(o);
                return n;
            }
        }
        if (keyword("LIKE")) {
            auto n = make(Node::Compare, left, operand());
            n->op = QStringLiteral("LIKE");
            return n;
        }
        bad(QStringLiteral("se esperaba un operador de comparación"));
    }
    std::shared_ptr<Node> operand() {
        skip();
        if (i >= s.size()) bad(QStringLiteral("fin inesperado"));
        const QChar c = s[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            QString text;
            ++i;
            for (;;) {
                if (i >= s.size()) bad(QStringLiteral("texto sin cerrar"));
                if (s[i] == c) {
                    // A doubled quote stands for one quote in the text: 'it''s' gives it's. The
                    // other kind of quote needs no doubling.
                    if (i + 1 < s.size() && s[i + 1] == c) {
                        text += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += s[i++];
            }
            auto n = make(Node::Literal);
            n->value = Variant(text);
            n->textLiteral = true;
            return n;
        }
        if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.')) {
            qsizetype j = i + 1;
            while (j < s.size() &&
                   (s[j].isDigit() || s[j] == QLatin1Char('.') || s[j] == QLatin1Char('e') || s[j] == QLatin1Char('E')))
                ++j;
            bool ok = false;
            const double d = s.mid(i, j - i).toDouble(&ok);
            if (!ok) bad(QStringLiteral("número no válido '%1'").arg(s.mid(i, j - i)));
            i = j;
            auto n = make(Node::Literal);
            // Whole numbers become integers, so 1e3 is stored as 1000. The size limit keeps the
            // cast within int64, in a range where a double still holds integers exactly.
            n->value = d == std::floor(d) && std::fabs(d) < 9e15 ? Variant(std::int64_t(d)) : Variant(d);
            return n;
        }
        if (c == QLatin1Char('[')) {
            const qsizetype close = s.indexOf(QLatin1Char(']'), i);
            if (close < 0) bad(QStringLiteral("falta ']'"));
            auto n = make(Node::Field);
            // The name is taken as written between the brackets, so it may hold spaces or match a
            // reserved word such as NULL.
            n->name = s.mid(i + 1, close - i - 1);
            i = close + 1;
            return n;
        }
        if (c.isLetter() || c == QLatin1Char('_')) {
            qsizetype j = i;
            while (j < s.size() && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('_') || s[j] == QLatin1Char('.')))
                ++j;
            const QString word = s.mid(i, j - i);
            i = j;
            auto n = make(Node::Literal);
            if (word.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
                n->value = Variant::Null();
            else if (word.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
                n->value = Variant(true);
            else if (word.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
                n->value = Variant(false);
            else {
                n->kind = Node::Field;
                n->name = word;
            }
            return n;
        }
        bad(QStringLiteral("carácter inesperado '%1'").arg(c));
    }
};

// The field pointer is written only for a Field node; for a literal the caller's initial nullptr
// stays.
Variant valueOf(const Node& n, const TDataSet& ds, const TField** field) {
    if (n.kind == Node::Field) {
        const TField* f = ds.FieldByName(n.name);
        if (field) *field = f;
        return f->Value();
    }
    return n.value;
}

// The pattern must cover the whole text: 'A%' becomes A.* and matches "Ana", while 'n%' does not.
// Other characters are escaped so that a '.' or '(' in the pattern stays literal.
bool likeMatch(const QString& text, const QString& pattern, Qt::CaseSensitivity cs) {
    QString rx;
    for (QChar c : pattern) {
        if (c == QLatin1Char('%') || c == QLatin1Char('*'))
            rx += QLatin1String(".*");
        else if (c == QLatin1Char('_'))
            rx += QLatin1Char('.');
        else
            rx += QRegularExpression::escape(QString(c));
    }
    QRegularExpression re(QRegularExpression::anchoredPattern(rx), cs == Qt::CaseInsensitive
                                                                       ? QRegularExpression::CaseInsensitiveOption
                                                                       : QRegularExpression::NoPatternOption);
    return re.match(text).hasMatch();
}

bool compare(const Node& n, const TDataSet& ds, TFilterOptions options) {
    const TField* lf = nullptr;
    const TField* rf = nullptr;
    Variant l = valueOf(*n.a, ds, &lf);
    Variant r = valueOf(*n.b, ds, &rf);
    // Null equals only null: "=" holds when both sides are null, "<>" when exactly one is. Other
    // operators, LIKE included, give false.
    if (l.IsClear() || r.IsClear())
        return n.op == QLatin1String("=") ? (l.IsClear() && r.IsClear())
                                          : (n.op == QLatin1String("<>") && l.IsClear() != r.IsClear());
    // A text literal against a field of another type takes that field's type.
    if (lf && n.b->textLiteral && StorageKindOf(lf->DataType()) != TStorageKind::Text && n.op != QLatin1String("LIKE"))
        r = lf->ParseText(r.toString());
    if (rf && n.a->textLiteral && StorageKindOf(rf->DataType()) != TStorageKind::Text && n.op != QLatin1String("LIKE"))
        l = rf->ParseText(l.toString());
    const Qt::CaseSensitivity cs = (options & foCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    int c;
    // One string side is enough to compare both as text, where "9" is greater than 10 because '9'
    // sorts after '1'.
    if (l.IsString() || r.IsString() || n.op == QLatin1String("LIKE")) {
        const QString ls = VarToStr(l), rs = VarToStr(r);
        if (n.op == QLatin1String("LIKE")) return likeMatch(ls, rs, cs);
        // With = 'Mad*' the value "Madrid" matches, and <> gives the exact opposite. Only a quoted
        // literal on the right counts, so a field value that ends in '*' is compared as it is.
        if (!(options & foNoPartialCompare) && rs.endsWith(QLatin1Char('*')) && n.b->textLiteral &&
            (n.op == QLatin1String("=") || n.op == QLatin1String("<>"))) {
            const bool prefix = ls.startsWith(rs.left(rs.size() - 1), cs);
            return n.op == QLatin1String("=") ? prefix : !prefix;
        }
        c = ls.compare(rs, cs);
    } else {
        double x, y;
        try {
            x = l.toDouble();
            y = r.toDouble();
        } catch (const Exception& e) {
            bad(e.Message);
        }
        c = x < y ? -1 : (y < x ? 1 : 0);
    }
    if (n.op == QLatin1String("=")) return c == 0;
    if (n.op == QLatin1String("<>")) return c != 0;
    if (n.op == QLatin1String("<")) return c < 0;
    if (n.op == QLatin1String(">")) return c > 0;
    if (n.op == QLatin1String("<=")) return c <= 0;
    return c >= 0;
}

bool eval(const Node& n, const TDataSet& ds, TFilterOptions options) {
    switch (n.kind) {
    // The right side is skipped once the left one decides, so its fields are not read then.
    case Node::Or: return eval(*n.a, ds, options) || eval(*n.b, ds, options);
    case Node::And: return eval(*n.a, ds, options) && eval(*n.b, ds, options);
    // There is no third truth value: if A is null, A < 5 is false and NOT A < 5 is therefore true.
    case Node::Not: return !eval(*n.a, ds, options);
    case Node::IsNull: return valueOf(*n.a, ds, nullptr).IsClear();
    case Node::IsNotNull: return !valueOf(*n.a, ds, nullptr).IsClear();
    case Node::Compare: return compare(n, ds, options);
    case Node::Field: {
        const Variant v = valueOf(n, ds, nullptr);
        return !v.IsClear() && v.toBool();
    }
    case Node::Literal: return !n.value.IsClear() && n.value.toBool();
    }
    return false;
}

} // namespace

std::shared_ptr<TFilterExpression> TFilterExpression::Parse(const QString& text) {
    // Blank text gives a null pointer, not an expression that accepts everything, so callers must
    // test the result before they call Evaluate.
    if (text.trimmed().isEmpty()) return nullptr;
    auto e = std::make_shared<TFilterExpression>();
    e->root = Parser(text).parse();
    return e;
}

bool TFilterExpression::Evaluate(const TDataSet& dataSet, TFilterOptions options) const {
    return root ? eval(*root, dataSet, options) : true;
}
