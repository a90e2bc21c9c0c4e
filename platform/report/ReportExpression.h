#pragma once
// Texts with [expressions]: [Dataset."FIELD"], [variable], [PAGE#], [TOTALPAGES#],
// [DATE], [TIME], [FUNC(arg, ...)] with literal, field, variable or <reference>
// arguments. A bad expression yields an error text instead of raising.
#include "platform/report/ReportDefinition.h"

#include <QString>
#include <memory>
#include <vector>

namespace report {

struct EvalContext {
    ReportDefinition* report = nullptr;
    int page = 1;
    int totalPages = 0; // 0 while laying out: a placeholder stands in for it
    TDateTime now = 0;
};

// Placeholder written for [TOTALPAGES#] while the page count is not known.
inline const QString kTotalPagesToken = QStringLiteral("\x01TOTALPAGES\x01");

struct ExprNode;

class CompiledText {
public:
    CompiledText() = default;
    explicit CompiledText(const QString& source) { compile(source); }
    void compile(const QString& source);
    bool isPlain() const { return m_plain; }
    bool usesTotalPages() const { return m_usesTotal; }
    // Evaluates the text; a failing expression gives "Error en la expresión [...]: ..."
    // in place of its value. With a display format, single-expression values are formatted.
    QString evaluate(const EvalContext& ctx, DisplayKind kind = DisplayKind::None,
                     const QString& format = QString()) const;
    // Value of a single [expression] text (Unassigned for plain text).
    Variant value(const EvalContext& ctx) const;

    struct Segment {
        QString text;                   // literal text or the source of the expression
        std::shared_ptr<ExprNode> expr; // null for literal text
        QString error;                  // parse error of the expression
    };
    const std::vector<Segment>& segments() const { return m_segments; }

private:
    std::vector<Segment> m_segments;
    bool m_plain = true;
    bool m_usesTotal = false;
};

// Evaluates one expression without brackets ("ValorEscrito(12)"); raises Exception.
Variant evaluateExpression(const QString& expression, const EvalContext& ctx);

// Formats a value with a display format (FormatFloat / FormatDateTime).
QString formatValue(const Variant& v, DisplayKind kind, const QString& format);

} // namespace report
