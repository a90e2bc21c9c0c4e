/*
 * Turns textual form definitions into live component trees. Lexer cuts the text into tokens,
 * Parser builds ObjectNode trees from them, and TreeReader creates or finds the components and
 * calls the registered property setters. Classes, setters, handlers and search paths sit in one
 * process-wide registry, looked up without regard to case, which must be filled before a
 * definition that needs them is read. An inheriting form is read as a chain of files, base first,
 * applied to the same root. References to other components wait as fixups until the last file is
 * applied, and Loaded() runs after them.
 */
#include "platform/ui/FormReader.h"

#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <map>

// ---------------------------------------------------------------- values

const TPropValue* TCollectionItemValue::Find(const QString& name) const {
    // With duplicate names the first one written wins. The returned pointer leads into Properties,
    // so it holds only while that vector stays unchanged.
    for (const auto& [n, v] : Properties)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return &v;
    return nullptr;
}

static QString kindName(TPropValue::Kind k) {
    switch (k) {
    case TPropValue::Integer: return QStringLiteral("entero");
    case TPropValue::Float: return QStringLiteral("real");
    case TPropValue::String: return QStringLiteral("texto");
    case TPropValue::Ident: return QStringLiteral("identificador");
    case TPropValue::Set: return QStringLiteral("conjunto");
    case TPropValue::List: return QStringLiteral("lista");
    case TPropValue::Collection: return QStringLiteral("colección");
    case TPropValue::Binary: return QStringLiteral("datos binarios");
    }
    return QString();
}

// Knows the line but not the file. For a value read inside a property setter, applyProps catches
// the error and puts the file name and property in front.
[[noreturn]] static void badValue(const TPropValue& v, const QString& want) {
    throw EReadError(
        QStringLiteral("línea %1: se esperaba un valor %2 y se encontró %3").arg(v.Line).arg(want, kindName(v.kind)));
}

qint64 TPropValue::AsInteger() const {
    if (kind == Integer) return Int;
    if (kind == Float) {
        // A real past the 64-bit range (or not a number) is no integer.
        if (!(Real >= -9223372036854775808.0 && Real < 9223372036854775808.0))
            badValue(*this, QStringLiteral("entero"));
        // The cast drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3. The range check
        // above must come first, because converting an out-of-range double is undefined.
        return qint64(Real);
    }
    // True and False count as 1 and 0; other identifiers fall through to the error.
    if (kind == Ident) {
        if (Text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return 1;
        if (Text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return 0;
    }
    badValue(*this, QStringLiteral("entero"));
}
double TPropValue::AsFloat() const {
    if (kind == Float) return Real;
    // Integers beyond 2^53 may lose their lowest digits here, since a double has 53 bits of
    // precision.
    if (kind == Integer) return double(Int);
    badValue(*this, QStringLiteral("real"));
}
bool TPropValue::AsBoolean() const {
    if (kind == Ident) {
        if (Text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
        if (Text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    }
    // A nonzero number is true, so -1 and 1 mean the same. A real is rejected, even 0.0 or 1.0.
    if (kind == Integer) return Int != 0;
    badValue(*this, QStringLiteral("lógico (True/False)"));
}
QString TPropValue::AsString() const {
    // An identifier comes back as it was written, so the value True gives the text "True". Reals
    // are refused rather than formatted.
    if (kind == String || kind == Ident) return Text;
    if (kind == Integer) return QString::number(Int);
    badValue(*this, QStringLiteral("texto"));
}
QStringList TPropValue::AsStrings() const {
    // A lone text counts as a list of one, so a setter for string lists accepts both forms. In a
    // real list a nested list or set makes AsString throw.
    if (kind == String) return QStringList{Text};
    if (kind != List) badValue(*this, QStringLiteral("lista de textos"));
    QStringList r;
    for (const auto& i : Items) r << i.AsString();
    return r;
}

int IdentToColorValue(const QString& s, bool& ok);

// ---------------------------------------------------------------- parser

namespace {

// The type defaults to End, so a token returned untouched at the end of the text already means
// that there is nothing more.
struct Token {
    enum Type { End, Ident, Integer, Float, String, Symbol, Binary } type = End;
    QString text;
    qint64 i = 0;
    double f = 0;
    QByteArray bytes;
    int line = 0;
};

// Hands out tokens with one token of lookahead. The position m_p may therefore stand past a token
// that the parser has only peeked at, which matters to binary().
class Lexer {
public:
    Lexer(const QString& text, const QString& file) : m_s(text), m_file(file) {}

    [[noreturn]] void error(int line, const QString& msg) const {
        throw EReadError(QStringLiteral("%1(%2): %3").arg(m_file).arg(line).arg(msg));
    }

    // Lexes once and keeps the result until next() takes it, so repeated calls return the same
    // token and do not move on.
    Token peek() {
        if (!m_hasPeek) {
            m_peek = lex();
            m_hasPeek = true;
        }
        return m_peek;
    }
    Token next() {
        if (m_hasPeek) {
            m_hasPeek = false;
            return m_peek;
        }
        return lex();
    }
    int line() const { return m_line; }
    // Binary data between braces: raw hex digits.
    Token binary() {
        // Reads characters straight from m_p, bypassing the tokens. It must be called right after
        // '{' was taken with next() and with no token peeked, or the start of the data would
        // already be consumed.
        Token t;
        t.type = Token::Binary;
        t.line = m_line;
        QByteArray hex;
        while (m_p < m_s.size() && m_s[m_p] != QLatin1Char('}')) {
            QChar c = m_s[m_p++];
            if (c == QLatin1Char('\n'))
                ++m_line;
            else if (c.isLetterOrNumber())
                hex += char(c.toLatin1());
            else if (!c.isSpace())
                error(m_line, QStringLiteral("carácter no válido en datos binarios: '%1'").arg(c));
        }
        // Errors about the block as a whole name the line where it began, since m_line has by now
        // moved to the end of the data.
        if (m_p >= m_s.size()) error(t.line, QStringLiteral("datos binarios sin cerrar"));
        ++m_p;
        // Two digits make one byte: "0A FF" holds four digits and gives two bytes, while "0A F"
        // holds three and is refused.
        if (hex.size() % 2) error(t.line, QStringLiteral("datos binarios con un número impar de dígitos"));
        t.bytes = QByteArray::fromHex(hex);
        return t;
    }

private:
    void skip() {
        for (;;) {
            while (m_p < m_s.size() && m_s[m_p].isSpace()) {
                if (m_s[m_p] == QLatin1Char('\n')) ++m_line;
                ++m_p;
            }
            if (m_p + 1 < m_s.size() && m_s[m_p] == QLatin1Char('/') && m_s[m_p + 1] == QLatin1Char('/')) {
                while (m_p < m_s.size() && m_s[m_p] != QLatin1Char('\n')) ++m_p;
                // The comment loop stops in front of the newline, so the whitespace loop consumes
                // it on the next round and counts the line.
                continue;
            }
            break;
        }
    }
    Token lex() {
        skip();
        Token t;
        // Taken after skip(), so the token carries the line it starts on and not the line where
        // the previous token ended.
        t.line = m_line;
        if (m_p >= m_s.size()) return t;
        QChar c = m_s[m_p];
        if (c.isLetter() || c == QLatin1Char('_')) {
            // Dots belong to the identifier, so "Lines.Strings" and "Module.Component" arrive as
            // one token; applyProps and resolve() rely on this to split them.
            int b = m_p;
            while (m_p < m_s.size() &&
                   (m_s[m_p].isLetterOrNumber() || m_s[m_p] == QLatin1Char('_') || m_s[m_p] == QLatin1Char('.')))
                ++m_p;
            t.type = Token::Ident;
            t.text = m_s.mid(b, m_p - b);
            return t;
        }
        // A minus sign is part of the number, and a lone '-' fails in the conversion below. A plus
        // sign does not start a number; it comes out as a symbol, which parseValue uses to join
        // texts.
        if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('$')) {
            int b = m_p;
            bool hex = c == QLatin1Char('$');
            ++m_p;
            if (hex) {
                while (m_p < m_s.size() && isxdigit(m_s[m_p].toLatin1())) ++m_p;
                bool ok = false;
                // Read as unsigned and then reinterpreted, so all 64 bits can be written: $FF
                // gives 255 and $FFFFFFFFFFFFFFFF gives -1. A '$' without digits fails the
                // conversion.
                t.i = qint64(m_s.mid(b + 1, m_p - b - 1).toULongLong(&ok, 16));
                if (!ok) error(t.line, QStringLiteral("número hexadecimal no válido"));
                t.type = Token::Integer;
                return t;
            }
            bool isFloat = false;
            while (m_p < m_s.size()) {
                QChar d = m_s[m_p];
                if (d.isDigit()) {
                    ++m_p;
                    continue;
                }
                // A sign continues the number only right after the exponent letter: 1e-5 is one
                // token, while 1-2 splits into 1 and -2. Looking at m_p - 1 is valid because at
                // least one character was already taken.
                if (d == QLatin1Char('.') || d == QLatin1Char('e') || d == QLatin1Char('E') ||
                    ((d == QLatin1Char('-') || d == QLatin1Char('+')) &&
                     (m_s[m_p - 1] == QLatin1Char('e') || m_s[m_p - 1] == QLatin1Char('E')))) {
                    isFloat = true;
                    ++m_p;
                    continue;
                }
                break;
            }
            QString num = m_s.mid(b, m_p - b);
            bool ok = false;
            if (isFloat) {
                t.f = num.toDouble(&ok);
                t.type = Token::Float;
            } else {
                // An integer outside the 64-bit range makes the conversion fail and is reported,
                // not wrapped around.
                t.i = num.toLongLong(&ok);
                t.type = Token::Integer;
            }
            if (!ok) error(t.line, QStringLiteral("número no válido: %1").arg(num));
            return t;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('#')) {
            // Quoted parts and #nnn characters written side by side form one text.
            QString s;
            while (m_p < m_s.size()) {
                QChar d = m_s[m_p];
                if (d == QLatin1Char('\'')) {
                    ++m_p;
                    for (;;) {
                        // A quoted part must close on its own line. Longer texts are continued
                        // with '+', which parseValue joins.
                        if (m_p >= m_s.size() || m_s[m_p] == QLatin1Char('\n'))
                            error(t.line, QStringLiteral("texto sin cerrar"));
                        if (m_s[m_p] == QLatin1Char('\'')) {
                            // Two quotes in a row stand for one quote inside the text, so 'It''s'
                            // gives It's. This test has to precede the closing case, or the text
                            // would end at the first of the two.
                            if (m_p + 1 < m_s.size() && m_s[m_p + 1] == QLatin1Char('\'')) {
                                s += QLatin1Char('\'');
                                m_p += 2;
                                continue;
                            }
                            ++m_p;
                            break;
                        }
                        s += m_s[m_p++];
                    }
                } else if (d == QLatin1Char('#')) {
                    ++m_p;
                    int b = m_p;
                    bool hex = m_p < m_s.size() && m_s[m_p] == QLatin1Char('$');
                    if (hex) ++m_p;
                    while (m_p < m_s.size() && (hex ? isxdigit(m_s[m_p].toLatin1()) : m_s[m_p].isDigit())) ++m_p;
                    bool ok = false;
                    // For hex, b points at the '$', hence the b + 1: #$41 and #65 both give the
                    // letter A. A '#' without digits fails the conversion and is reported.
                    uint code = hex ? m_s.mid(b + 1, m_p - b - 1).toUInt(&ok, 16) : m_s.mid(b, m_p - b).toUInt(&ok);
                    if (!ok || code > 0x10FFFF)
                        error(t.line, QStringLiteral("carácter #%1 no válido").arg(m_s.mid(b, m_p - b)));
                    // A code above 0xFFFF does not fit one QChar, so fromUcs4 adds a surrogate
                    // pair: the text grows by two units for such a character.
                    s += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
                } else
                    break;
            }
            t.type = Token::String;
            t.text = s;
            return t;
        }
        // Any other character becomes a one-character symbol without complaint. Whether it is
        // allowed at that place is for the parser to decide.
        ++m_p;
        t.type = Token::Symbol;
        t.text = QString(c);
        return t;
    }

    QString m_s;
    QString m_file;
    int m_p = 0;
    int m_line = 1;
    bool m_hasPeek = false;
    Token m_peek;
};

// One object as written, before any component exists. Properties and children are kept in separate
// lists, so their relative order in the text is lost: TreeReader applies an object's properties
// first and then reads its children.
struct ObjectNode {
    QString kind; // object, inherited, inline
    // Empty when the text gives only a class, as in "object TPanel".
    QString name;
    QString className;
    int line = 0;
    std::vector<std::pair<QString, TPropValue>> props;
    std::vector<ObjectNode> children;
};

class Parser {
public:
    Parser(const QString& text, const QString& file) : m_lex(text, file), m_file(file) {}

    // The End check makes the whole text count: a surplus 'end' or a second root object is an
    // error instead of being dropped.
    ObjectNode parseRoot() {
        ObjectNode n = parseObject();
        Token t = m_lex.next();
        if (t.type != Token::End) m_lex.error(t.line, QStringLiteral("texto sobrante después del 'end' final"));
        return n;
    }

private:
    bool isKeyword(const Token& t, const char* kw) {
        return t.type == Token::Ident && t.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }
    bool isObjectStart(const Token& t) {
        return isKeyword(t, "object") || isKeyword(t, "inherited") || isKeyword(t, "inline");
    }
    // Nesting of objects and values is bounded: a hostile file must not exhaust the stack.
    struct Nesting {
        Nesting(Parser& p, int line) : p(p) {
            // Depth 200 still passes and 201 throws. Objects and values share the counter, so
            // lists inside collections inside objects add up. When the constructor throws, the
            // destructor does not run and the count stays raised, which has no effect because the
            // exception ends the parse.
            if (++p.m_depth > 200) p.m_lex.error(line, QStringLiteral("anidamiento excesivo"));
        }
        ~Nesting() { --p.m_depth; }
        Parser& p;
    };

    void expectSymbol(const char* sym, const QString& what) {
        Token t = m_lex.next();
        if (t.type != Token::Symbol || t.text != QLatin1String(sym))
            m_lex.error(t.line, QStringLiteral("se esperaba '%1' %2").arg(QLatin1String(sym), what));
    }

    // Reads from the opening keyword through the matching 'end', calling itself for nested
    // objects. The kind is stored in lower case because TreeReader compares it exactly.
    ObjectNode parseObject() {
        Token t = m_lex.next();
        const Nesting nesting(*this, t.line);
        if (!isObjectStart(t)) m_lex.error(t.line, QStringLiteral("se esperaba 'object' o 'inherited'"));
        ObjectNode n;
        n.kind = t.text.toLower();
        n.line = t.line;
        Token a = m_lex.next();
        if (a.type != Token::Ident) m_lex.error(a.line, QStringLiteral("se esperaba el nombre del componente"));
        // Only the token after the first identifier tells what that identifier was: followed by
        // ':' it is the name, otherwise it is the class of an unnamed object.
        Token colon = m_lex.peek();
        if (colon.type == Token::Symbol && colon.text == QLatin1String(":")) {
            m_lex.next();
            Token cls = m_lex.next();
            if (cls.type != Token::Ident) m_lex.error(cls.line, QStringLiteral("se esperaba el nombre de la clase"));
            n.name = a.text;
            n.className = cls.text;
        } else {
            n.className = a.text;
        }
        // An index after the class, as in "[2]", is checked for its brackets and then dropped.
        // Children keep the order of the text.
        Token idx = m_lex.peek();
        if (idx.type == Token::Symbol && idx.text == QLatin1String("[")) {
            m_lex.next();
            m_lex.next();
            expectSymbol("]", QStringLiteral("tras el índice"));
        }
        for (;;) {
            Token p = m_lex.peek();
            if (p.type == Token::End)
                m_lex.error(
                    n.line,
                    QStringLiteral("falta el 'end' del objeto %1").arg(n.name.isEmpty() ? n.className : n.name));
            // Keywords are tested before properties, so a property called End, Object, Inherited
            // or Inline cannot be written in an object.
            if (isKeyword(p, "end")) {
                m_lex.next();
                break;
            }
            if (isObjectStart(p)) {
                n.children.push_back(parseObject());
                continue;
            }
            if (p.type != Token::Ident)
                m_lex.error(p.line, QStringLiteral("se esperaba una propiedad, un objeto o 'end'"));
            m_lex.next();
            expectSymbol("=", QStringLiteral("tras la propiedad %1").arg(p.text));
            TPropValue v = parseValue();
            // A property written twice is kept twice, and both are applied in order, so the later
            // setter call comes last.
            n.props.emplace_back(p.text, std::move(v));
        }
        return n;
    }

    // Decides by the first token what kind of value follows and consumes exactly that value, so
    // the caller goes on at the next property, item or closing symbol. Line is that of the first
    // token, also for values spanning several lines.
    TPropValue parseValue() {
        Token t = m_lex.next();
        const Nesting nesting(*this, t.line);
        TPropValue v;
        v.Line = t.line;
        switch (t.type) {
        case Token::Integer:
            v.kind = TPropValue::Integer;
            v.Int = t.i;
            return v;
        case Token::Float:
            v.kind = TPropValue::Float;
            v.Real = t.f;
            return v;
        case Token::Ident:
            v.kind = TPropValue::Ident;
            v.Text = t.text;
            return v;
        case Token::String: {
            v.kind = TPropValue::String;
            v.Text = t.text;
            // 'abc' + 'def' continues the text.
            for (;;) {
                // Peeked, not taken: without a '+' this token belongs to whatever follows the
                // value, usually the next property name.
                Token p = m_lex.peek();
                if (p.type == Token::Symbol && p.text == QLatin1String("+")) {
                    m_lex.next();
                    Token s = m_lex.next();
                    if (s.type != Token::String)
                        m_lex.error(s.line, QStringLiteral("se esperaba un texto después de '+'"));
                    v.Text += s.text;
                } else
                    break;
            }
            return v;
        }
        case Token::Symbol:
            if (t.text == QLatin1String("[")) {
                v.kind = TPropValue::Set;
                for (;;) {
                    Token m = m_lex.next();
                    if (m.type == Token::Symbol && m.text == QLatin1String("]")) break;
                    // Commas are simply skipped, so [a, b] and [a b] read the same. The end of the
                    // text is neither an identifier nor an integer, so an unclosed set ends in the
                    // error below.
                    if (m.type == Token::Symbol && m.text == QLatin1String(",")) continue;
                    if (m.type != Token::Ident && m.type != Token::Integer)
                        m_lex.error(m.line, QStringLiteral("conjunto mal formado"));
                    v.Names << (m.type == Token::Ident ? m.text : QString::number(m.i));
                }
                return v;
            }
            if (t.text == QLatin1String("(")) {
                v.kind = TPropValue::List;
                for (;;) {
                    // The token must stay in place, because parseValue takes it as the start of
                    // the next item. Items need no separator: ('a' 'b') gives two texts, while
                    // 'a''b' is a single one with a quote in it.
                    Token p = m_lex.peek();
                    if (p.type == Token::Symbol && p.text == QLatin1String(")")) {
                        m_lex.next();
                        break;
                    }
                    if (p.type == Token::End) m_lex.error(v.Line, QStringLiteral("lista sin cerrar"));
                    v.Items.push_back(parseValue());
                }
                return v;
            }
            if (t.text == QLatin1String("<")) {
                v.kind = TPropValue::Collection;
                for (;;) {
                    Token p = m_lex.next();
                    if (p.type == Token::Symbol && p.text == QLatin1String(">")) break;
                    if (!isKeyword(p, "item"))
                        m_lex.error(p.line, QStringLiteral("se esperaba 'item' o '>' en la colección"));
                    TCollectionItemValue item;
                    item.Line = p.line;
                    for (;;) {
                        // An 'end' seen here closes this item, since a nested collection has its
                        // own consumed inside parseValue.
                        Token q = m_lex.next();
                        if (isKeyword(q, "end")) break;
                        if (q.type != Token::Ident)
                            m_lex.error(q.line, QStringLiteral("se esperaba una propiedad o 'end' en el elemento"));
                        expectSymbol("=", QStringLiteral("tras la propiedad %1").arg(q.text));
                        item.Properties.push_back({q.text, parseValue()});
                    }
                    v.CollectionItems.push_back(std::move(item));
                }
                return v;
            }
            if (t.text == QLatin1String("{")) {
                Token b = m_lex.binary();
                v.kind = TPropValue::Binary;
                v.Bytes = b.bytes;
                return v;
            }
            break;
        default: break;
        }
        // Reached by the end of the text and by symbols that open no value. error() does not
        // return, so no half-filled value leaves this method.
        m_lex.error(t.line, t.type == Token::End ? QStringLiteral("falta el valor de la propiedad")
                                                 : QStringLiteral("valor no válido '%1'").arg(t.text));
    }

    Lexer m_lex;
    QString m_file;
    int m_depth = 0;
};

// ---------------------------------------------------------------- registry

struct ClassEntry {
    QString name;
    // Empty for a class with no known parent; depthOf and the climb in ReadComponentDefinition
    // stop there.
    QString parent;
    // Empty for a class registered by name only. CreateComponentByClass then returns null.
    TComponentFactory factory;
};

// The depth is worked out once, when the property is registered, and is not updated if parents are
// registered later. Register a class and its ancestors before its properties, or findSetter may
// rank the setter too low.
struct SetterEntry {
    QString className;
    int depth;
    TPropertySetter setter;
};

struct Registry {
    QHash<QString, ClassEntry> classes;               // key: lower-case name
    QHash<QString, std::vector<SetterEntry>> setters; // key: lower-case property
    QStringList ignored;                              // lower-case, may end in '*'
    std::vector<TChildHandler> childHandlers;
    QHash<QString, QHash<QString, THandlerBinder>> handlers; // class -> name -> binder
    QStringList searchPaths;
};

// The registry is allocated on first use and never deleted, so it outlives static objects that may
// still call in during shutdown. Filling it with the standard classes is part of the first call.
Registry& reg() {
    static Registry* r = [] {
        auto* x = new Registry;
        return x;
    }();
    static bool standard = false;
    if (!standard) {
        // Set before the call below, so that calls to reg() made while the standard classes
        // register themselves get the registry instead of starting over.
        standard = true;
        RegisterStandardClasses();
    }
    return *r;
}

// Counts the steps up to the topmost known class: if C derives from B and B from A, C gives 2 and
// A gives 0. An unregistered class also gives 0. The guard ends the walk at 64 steps should the
// parents form a circle.
int depthOf(const QString& cls) {
    Registry& r = reg();
    int d = 0;
    QString c = cls.toLower();
    for (int guard = 0; guard < 64; ++guard) {
        auto it = r.classes.find(c);
        if (it == r.classes.end() || it->parent.isEmpty()) break;
        ++d;
        c = it->parent.toLower();
    }
    return d;
}

// An entry ending in '*' matches by its beginning: "old*" covers OldWidth and Old itself. Other
// entries must match the whole name.
bool isIgnored(const QString& prop) {
    QString p = prop.toLower();
    for (const QString& i : reg().ignored) {
        if (i.endsWith(QLatin1Char('*')) ? p.startsWith(i.left(i.size() - 1)) : p == i) return true;
    }
    return false;
}

// Among the setters registered for the property, takes the one of the most derived class that the
// component inherits from: with depths 1 and 3 both fitting, 3 wins, and at equal depth the first
// registered stays. The pointer leads into the registry, so use it before registering more.
const TPropertySetter* findSetter(TComponent* c, const QString& prop) {
    Registry& r = reg();
    auto it = r.setters.find(prop.toLower());
    if (it == r.setters.end()) return nullptr;
    const SetterEntry* best = nullptr;
    for (const SetterEntry& e : *it)
        if (c->InheritsFrom(e.className) && (!best || e.depth > best->depth)) best = &e;
    return best ? &best->setter : nullptr;
}

} // namespace

void RegisterComponentClass(const QString& className, const QString& parentClass, TComponentFactory factory) {
    Registry& r = reg();
    ClassEntry& e = r.classes[className.toLower()];
    e.name = className;
    // An empty parent or factory leaves the earlier one in place, so a class can be registered in
    // several steps and RegisterFormClass does not erase a factory given before.
    if (!parentClass.isEmpty()) e.parent = parentClass;
    if (factory) e.factory = std::move(factory);
}

void RegisterFormClass(const QString& className, const QString& parentClass) {
    RegisterComponentClass(className, parentClass, nullptr);
}

bool IsComponentClassRegistered(const QString& className) { return reg().classes.contains(className.toLower()); }

// Gives an empty string both for an unknown class and for one without a parent.
QString ParentClassOf(const QString& className) {
    auto it = reg().classes.find(className.toLower());
    return it == reg().classes.end() ? QString() : it->parent;
}

TComponent* CreateComponentByClass(const QString& className, TComponent* owner) {
    auto it = reg().classes.find(className.toLower());
    // An unknown class and a class without a factory both give null; readChild reports either as
    // not registered.
    if (it == reg().classes.end() || !it->factory) return nullptr;
    return it->factory(owner);
}

void RegisterProperty(const QString& className, const QString& property, TPropertySetter setter) {
    Registry& r = reg();
    // A class not seen before is entered without a parent, which gives its setter depth 0.
    if (!r.classes.contains(className.toLower())) r.classes[className.toLower()].name = className;
    auto& v = r.setters[property.toLower()];
    int depth = depthOf(className);
    for (SetterEntry& e : v)
        if (e.className.compare(className, Qt::CaseInsensitive) == 0) {
            // Registering the same property again for the same class replaces the setter, so
            // findSetter never has two candidates from one class.
            e.setter = std::move(setter);
            e.depth = depth;
            return;
        }
    v.push_back({className, depth, std::move(setter)});
}

void IgnoreProperty(const QString& property) {
    QString p = property.toLower();
    if (!reg().ignored.contains(p)) reg().ignored << p;
}

// readChild tries the handlers from last to first, so a later one takes precedence over those
// registered before it.
void RegisterChildHandler(TChildHandler handler) { reg().childHandlers.push_back(std::move(handler)); }

void RegisterHandlerBinder(const QString& rootClass, const QString& name, THandlerBinder binder) {
    reg().handlers[rootClass.toLower()][name.toLower()] = std::move(binder);
}

void AddFormSearchPath(const QString& folder) {
    if (!reg().searchPaths.contains(folder)) reg().searchPaths << folder;
}

// Folders are searched in the order they were added and the built-in resource folder comes last,
// so a file on disk replaces the built-in definition of the same class. Comparing names here makes
// the match ignore case even on a file system that does not.
QString FindDefinitionFile(const QString& className) {
    QStringList folders = reg().searchPaths;
    folders << QStringLiteral(":/forms");
    for (const QString& f : folders) {
        QDir d(f);
        for (const QString& e : d.entryList(QDir::Files)) {
            if (QFileInfo(e).completeBaseName().compare(className, Qt::CaseInsensitive) == 0 ||
                e.compare(className, Qt::CaseInsensitive) == 0)
                return d.filePath(e);
        }
    }
    return QString();
}

int EnumValue(const TPropValue& v, const QStringList& names, TFormReadContext& ctx) {
    // A number names the value by its position; past the last one it is no value of the type.
    if (v.kind == TPropValue::Integer && v.Int >= 0 && v.Int < names.size()) return int(v.Int);
    if (v.kind == TPropValue::Integer)
        ctx.Error(v.Line, QStringLiteral("valor %1 no válido; se esperaba uno de: %2")
                              .arg(v.Int)
                              .arg(names.join(QStringLiteral(", "))));
    // ctx.Error throws, so from here on the value is certain to be an identifier.
    if (v.kind != TPropValue::Ident)
        ctx.Error(v.Line, QStringLiteral("se esperaba uno de: %1").arg(names.join(QStringLiteral(", "))));
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(v.Text, Qt::CaseInsensitive) == 0) return i;
    ctx.Error(
        v.Line,
        QStringLiteral("valor '%1' no válido; se esperaba uno de: %2").arg(v.Text, names.join(QStringLiteral(", "))));
}

// Gives one bit per name by its position: the first and third names together give 1 | 4 = 5, and
// an empty set gives 0. A plain integer is taken as a ready-made mask. The result is an int, so
// the list of names must fit its bits.
int SetValue(const TPropValue& v, const QStringList& names, TFormReadContext& ctx) {
    if (v.kind == TPropValue::Integer) return int(v.Int);
    if (v.kind != TPropValue::Set) ctx.Error(v.Line, QStringLiteral("se esperaba un conjunto [..]"));
    int mask = 0;
    for (const QString& n : v.Names) {
        // The exact spelling is tried first; the loop below ignores case and runs only if that
        // found nothing.
        int i = names.indexOf(n);
        for (int k = 0; i < 0 && k < names.size(); ++k)
            if (names[k].compare(n, Qt::CaseInsensitive) == 0) i = k;
        if (i < 0) ctx.Error(v.Line, QStringLiteral("elemento '%1' no válido en el conjunto").arg(n));
        mask |= 1 << i;
    }
    return mask;
}

// ---------------------------------------------------------------- context

void TFormReadContext::AddFixup(const QString& name, std::function<void(TComponent*)> apply) {
    // Line and file are stored now because the fixup runs in finish(), when the context already
    // points at the last place read.
    Fixups.push_back({name, std::move(apply), Line, FileName});
}

// Looks through every class the root inherits from that has a binder of this name and uses the
// deepest, so a derived form's handler replaces that of its base. InheritsFrom is given lower-case
// names here and has to ignore case.
std::any TFormReadContext::Handler(const QString& name) const {
    Registry& r = reg();
    const THandlerBinder* best = nullptr;
    // Starts below zero so that a binder of a class at depth 0 can still be chosen.
    int bestDepth = -1;
    for (auto it = r.handlers.begin(); it != r.handlers.end(); ++it) {
        if (!Root->InheritsFrom(it.key())) continue;
        auto h = it->find(name.toLower());
        if (h == it->end()) continue;
        int d = depthOf(it.key());
        if (d > bestDepth) {
            best = &*h;
            bestDepth = d;
        }
    }
    if (!best) Error(QStringLiteral("el manejador '%1' no existe en %2").arg(name, Root->ClassName()));
    return (*best)(Root);
}

void TFormReadContext::Error(const QString& message) const { Error(Line, message); }
void TFormReadContext::Error(int line, const QString& message) const {
    // applyProps recognises errors that already have their position by the "file(" at the start; a
    // change of this format has to be made there too.
    throw EReadError(QStringLiteral("%1(%2): %3").arg(FileName).arg(line).arg(message));
}

// ---------------------------------------------------------------- reading

namespace {

// Applies one or more parsed files to a single root. m_ctx and m_loading last across the files, so
// fixups and loading states gathered in a base file are settled together with those of the derived
// ones in finish(). Call apply() for each file, base first, then finish(), or abort() after a
// failure.
class TreeReader {
public:
    explicit TreeReader(TComponent* root) { m_ctx.Root = root; }

    void apply(const ObjectNode& rootNode, const QString& file, bool first) {
        m_ctx.FileName = file;
        if (first) markLoading(m_ctx.Root);
        if (rootNode.kind == QLatin1String("object") && !first) {
            // Not inheriting: nothing to merge with.
        }
        // An inherited form takes the name its own file gives (the most derived wins).
        if (!rootNode.name.isEmpty() &&
            (m_ctx.Root->Name().isEmpty() || (!first && rootNode.kind == QLatin1String("inherited")))) {
            // A second instance under the same owner gets "Name_1", "Name_2", ...
            QString name = rootNode.name;
            TComponent* owner = m_ctx.Root->Owner();
            // If the owner already has Main and Main_1, the loop stops at Main_2. Finding the root
            // itself under the name is no clash, so it can keep the name it has.
            for (int n = 1; owner && owner->FindComponent(name) && owner->FindComponent(name) != m_ctx.Root; ++n)
                name = rootNode.name + QLatin1Char('_') + QString::number(n);
            try {
                m_ctx.Root->SetName(name);
            } catch (const Exception& e) {
                m_ctx.Error(rootNode.line, e.Message);
            }
        }
        // The root's own properties come before its children, so a setter that needs a child must
        // use AddFixup.
        applyProps(m_ctx.Root, rootNode);
        for (const ObjectNode& c : rootNode.children) readChild(m_ctx.Root, c);
    }

    void finish() {
        // All components exist by now, so references may point forward or into a later file. An
        // apply callback must not add fixups, since that would change the vector being walked.
        for (const auto& f : m_ctx.Fixups) {
            TComponent* found = resolve(f.name);
            if (!found)
                throw EReadError(
                    QStringLiteral("%1(%2): el componente '%3' no existe").arg(f.file).arg(f.line).arg(f.name));
            f.apply(found);
        }
        // Loaded() once every property of the whole tree is in place.
        for (TComponent* c : m_loading)
            if (c->Loading()) c->Loaded();
    }

    void abort() {
        // Takes back only the loading state, so that components do not stay in it after a failed
        // read. Components already created and properties already set remain as they are.
        for (TComponent* c : m_loading) c->ExcludeState(csLoading);
    }

private:
    void markLoading(TComponent* c) {
        c->IncludeState(csLoading);
        m_loading.push_back(c);
    }

    // Tries the root itself, then the components under it, and only then a dotted name.
    TComponent* resolve(const QString& name) {
        if (name.compare(m_ctx.Root->Name(), Qt::CaseInsensitive) == 0) return m_ctx.Root;
        if (TComponent* c = m_ctx.Root->FindComponent(name)) return c;
        // "Module.Component" names a component of another module of the application.
        int dot = name.indexOf(QLatin1Char('.'));
        if (dot > 0) {
            QString owner = name.left(dot), comp = name.mid(dot + 1);
            TComponent* app = m_ctx.Root->Owner();
            // Climbs through the root's owners. For "Data.Table1" the first owner that knows Data
            // decides: if that module has no Table1 the result is null and the climb does not go
            // on.
            for (TComponent* a = app; a; a = a->Owner())
                if (TComponent* m = a->FindComponent(owner)) return m->FindComponent(comp);
        }
        return nullptr;
    }

    void applyProps(TComponent* c, const ObjectNode& n) {
        for (const auto& [name, value] : n.props) {
            // Set before the setter runs, so that fixups and errors it raises through the context
            // carry this property's line.
            m_ctx.Line = value.Line;
            QString prop = name;
            // A name like "Lines.Strings" is looked up as "Lines"; 8 is the length of ".Strings".
            // Error messages still show the full name.
            if (prop.endsWith(QLatin1String(".Strings"), Qt::CaseInsensitive)) prop.chop(8);
            const TPropertySetter* s = findSetter(c, prop);
            if (!s) {
                // The ignore list is consulted only when no setter fits, so a registered property
                // is applied even if an ignore pattern covers it.
                if (isIgnored(prop)) continue;
                m_ctx.Error(value.Line, QStringLiteral("la propiedad '%1' no existe en %2").arg(name, c->ClassName()));
            }
            try {
                (*s)(c, value, m_ctx);
            } catch (const EReadError& e) {
                // Errors raised through the context already have their position and pass
                // unchanged. One from a conversion gets it here: "línea 12: ..." for Width becomes
                // "main(12): Width: línea 12: ..." when the file is called main.
                if (e.Message.startsWith(m_ctx.FileName + QLatin1Char('('))) throw;
                m_ctx.Error(value.Line, QStringLiteral("%1: %2").arg(name, e.Message));
            } catch (const Exception& e) {
                m_ctx.Error(value.Line, QStringLiteral("%1: %2").arg(name, e.Message));
            }
        }
    }

    void readChild(TComponent* parent, const ObjectNode& n) {
        m_ctx.Line = n.line;
        // The search goes through the root and not the parent, so a name must be unique in the
        // whole form, however deep the object lies.
        TComponent* c = n.name.isEmpty() ? nullptr : m_ctx.Root->FindComponent(n.name);
        // An inherited object only changes a component that a base file has created: it is neither
        // created nor placed again, and the class written for it is not checked. Without a name it
        // cannot be found and is an error.
        if (n.kind == QLatin1String("inherited")) {
            if (!c)
                m_ctx.Error(n.line,
                            QStringLiteral("el componente heredado '%1' no existe en el formulario base").arg(n.name));
        } else {
            if (c) m_ctx.Error(n.line, QStringLiteral("ya existe un componente llamado '%1'").arg(n.name));
            // The root becomes the owner at every depth; the actual parent is passed only to the
            // child handlers below.
            c = CreateComponentByClass(n.className, m_ctx.Root);
            if (!c) m_ctx.Error(n.line, QStringLiteral("la clase %1 no está registrada").arg(n.className));
            // Marked before it gets its name and properties, so that code run by these steps can
            // already see the loading state.
            markLoading(c);
            try {
                c->SetName(n.name);
            } catch (const Exception& e) {
                m_ctx.Error(n.line, e.Message);
            }
            bool placed = false;
            // Stops at the first handler that returns true. If none does, reading goes on with the
            // component owned by the root but not placed.
            for (auto it = reg().childHandlers.rbegin(); it != reg().childHandlers.rend() && !placed; ++it)
                placed = (*it)(parent, c);
        }
        if (!c->InheritsFrom(n.className) && n.kind != QLatin1String("inherited"))
            m_ctx.Error(n.line, QStringLiteral("%1 no es de la clase %2").arg(n.name, n.className));
        applyProps(c, n);
        // Goes depth first: this component is placed and has its properties before its children
        // are read.
        for (const ObjectNode& k : n.children) readChild(c, k);
    }

    TFormReadContext m_ctx;
    std::vector<TComponent*> m_loading;
};

QString readText(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw EReadError(QStringLiteral("No se puede abrir la definición '%1'").arg(file));
    QByteArray b = f.readAll();
    auto dec = QStringDecoder(QStringDecoder::Utf8);
    QString s = dec.decode(b);
    // Text that is not valid UTF-8 is read again as Latin-1, where each byte is one character, so
    // this step cannot fail.
    if (dec.hasError()) s = QString::fromLatin1(b);
    // A byte order mark left in place would become the first token and keep the opening keyword
    // from being recognised.
    if (s.startsWith(QChar(0xFEFF))) s.remove(0, 1);
    return s;
}

// Looks at the raw text without parsing it, because ReadComponentDefinition must know whether to
// fetch a base file before anything is parsed.
bool isInheritedText(const QString& text) {
    QString t = text.trimmed();
    return t.startsWith(QLatin1String("inherited"), Qt::CaseInsensitive);
}

} // namespace

void ReadComponentTexts(TComponent* root, const std::vector<std::pair<QString, QString>>& files) {
    std::vector<ObjectNode> nodes;
    // Every file is parsed before the root is touched, so a syntax error in any of them leaves the
    // root unchanged.
    for (const auto& [name, text] : files) nodes.push_back(Parser(text, name).parseRoot());
    TreeReader reader(root);
    try {
        for (size_t i = 0; i < nodes.size(); ++i) reader.apply(nodes[i], files[i].first, i == 0);
        reader.finish();
    } catch (...) {
        // Covers failures in finish() as well, including one thrown by a Loaded(). The exception
        // then goes on to the caller.
        reader.abort();
        throw;
    }
}

// Climbs from the class through its registered parents and collects their definitions until one
// does not begin with "inherited". Classes without a file are passed over. The guard ends the
// climb after 32 classes if the parents form a circle.
void ReadComponentDefinition(TComponent* root, const QString& className) {
    std::vector<std::pair<QString, QString>> chain;
    QString cls = className;
    for (int guard = 0; guard < 32 && !cls.isEmpty(); ++guard) {
        QString file = FindDefinitionFile(cls);
        if (!file.isEmpty()) {
            QString text = readText(file);
            // Inserted at the front so the base ends up first: for an inherited TChild on a TBase
            // the chain is TBase, TChild, the order in which ReadComponentTexts must apply them.
            chain.insert(chain.begin(), {file, text});
            if (!isInheritedText(text)) break;
        }
        cls = ParentClassOf(cls);
    }
    if (chain.empty()) {
        // A class without a definition is built by code only.
        return;
    }
    // If the topmost file found still says "inherited", the climb ran out of parents before
    // reaching a complete definition, and there would be nothing to merge into.
    if (isInheritedText(chain.front().second))
        throw EReadError(QStringLiteral("%1(1): no se encontró la definición del formulario base de %2")
                             .arg(chain.front().first, className));
    ReadComponentTexts(root, chain);
}
