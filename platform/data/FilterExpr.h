#pragma once
// Filter texts of datasets: comparisons of fields with literals joined by AND, OR,
// NOT and parentheses; IS [NOT] NULL; a string ending in '*' compares as a prefix
// unless partial compare is off.
#include "platform/data/DB.h"

class TFilterExpression {
public:
    // Raises EDatabaseError ("Expresión de filtro no válida: ...").
    static std::shared_ptr<TFilterExpression> Parse(const QString& text);
    // Evaluates on the record the dataset's fields show now.
    bool Evaluate(const TDataSet& dataSet, TFilterOptions options) const;

    struct Node;
    std::shared_ptr<Node> root;
};
