#pragma once
// Variant <-> XML element with xsi:type, as the services exchange values:
// xsd:string/int/short/long/unsignedInt/double/float/decimal/boolean/dateTime,
// xsd:base64Binary for byte arrays, xsi:nil for Null, variant arrays as
// ArrayOfanyType (items "anyType" in the WCF arrays namespace, nested allowed).
// Unassigned values are not written at all.
#include "platform/rtl/Variant.h"
#include "platform/soap/SoapNode.h"

#include <optional>

struct SoapValueOptions {
    bool LocaleDecimalSeparator = false; // doubles with the locale's separator instead of '.'
    bool WriteType = true;               // write xsi:type on scalar values
};

// Fills `element` (already named) with `value`: xsi:type, text or children.
// Unassigned leaves the element untouched; callers use MakeValueElement to skip it.
void VariantToNode(const Variant& value, SoapNode& element, const SoapValueOptions& options = {});

// The element `localName` in `namespaceUri` holding `value`, or nothing for Unassigned.
std::optional<SoapNode> MakeValueElement(const QString& namespaceUri, const QString& localName, const Variant& value,
                                         const SoapValueOptions& options = {});

// Reads an element back by its xsi:type (no type: string; xsi:nil: Null;
// ArrayOfanyType or element children named anyType: a variant array).
// Raises EConvertError on text that does not fit the type.
Variant NodeToVariant(const SoapNode& element);

// An ArrayOfanyType element from a one-dimensional variant array (Null and
// Unassigned items are written as nil items so positions are kept).
SoapNode MakeArrayElement(const QString& namespaceUri, const QString& localName, const Variant& array,
                          const SoapValueOptions& options = {});
Variant ArrayNodeToVariant(const SoapNode& element);

// The xsd type name written for a variant type ("int", "string", ...).
QString XsdTypeNameFor(const Variant& value);
