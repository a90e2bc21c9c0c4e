#pragma once
// Amounts in Spanish words for cheques and vouchers, e.g. 1200.25 gives
// "UN MIL DOSCIENTOS PESOS CON VEINTICINCO CENTAVOS  MCTE *****".
// Currency words come from "c:\Vextor\Version\textos.ini", section "MONTO0".
#include <QString>

namespace report {
class ReportDefinition;
}

// Raises EConvertError for amounts of 10^15 or more (and for NaN/infinity).
QString ValorEscrito(double pExValor);

// Words of a whole number as the routine writes them ("CIENTO  UN ", "UN MILLON DE ").
QString LetrasNumero(long long pInNumero);

// Registers ValorEscrito as a report function in the category "Funciones Vextor".
void RegistrarValorEscrito(report::ReportDefinition& pReporte);

// Currency words kept between calls; forgetting them is for tests.
void OlvidarTextosMonto();
