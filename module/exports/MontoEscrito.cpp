/*
 * Turns an amount into Spanish words with its currency. ValorEscrito reloads the currency words,
 * splits the amount into whole units and cents, and has LetrasNumero spell each part; that one
 * cuts the number into blocks of six digits for LetrasMiles, which cuts them into groups of three
 * for LetrasGrupo. Each piece ends with its own space, so the pieces are simply joined. The
 * currency words live in one shared object that lasts between calls.
 */
#include "module/exports/MontoEscrito.h"

#include "platform/report/ReportDefinition.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ProductPaths.h"

#include <QFileInfo>
#include <cfenv>
#include <cmath>

namespace {

// Indexed by the digit itself, as are the tens and hundreds below; entry 0 is a filler.
const char* const kUnidades[10] = {"", "UN", "DOS", "TRES", "CUATRO", "CINCO", "SEIS", "SIETE", "OCHO", "NUEVE"};
const char* const kDecenas[10] = {"",          "DIEZ",    "VEINTE",  "TREINTA", "CUARENTA",
                                  "CINCUENTA", "SESENTA", "SETENTA", "OCHENTA", "NOVENTA"};
const char* const kCentenas[10] = {"",           "CIEN",        "DOSCIENTOS",  "TRESCIENTOS", "CUATROCIENTOS",
                                   "QUINIENTOS", "SEISCIENTOS", "SETECIENTOS", "OCHOCIENTOS", "NOVECIENTOS"};
// Indexed by the unit minus one: 11 is entry 0 and 19 is entry 8.
const char* const kOnceADiecinueve[9] = {"ONCE",      "DOCE",       "TRECE",     "CATORCE",   "QUINCE",
                                         "DIECISEIS", "DIECISIETE", "DIECIOCHO", "DIECINUEVE"};

// Currency words: module-wide, kept when the settings file is missing.
struct TextosMonto {
    QString unidad, unidades, centavos, terminal, formatoCentavo;
};
TextosMonto& textos() {
    static TextosMonto t;
    return t;
}

// Amount-format selector: nothing in this module sets it, so the section is "MONTO0".
int gSmFormatoMonto = 0;

void LeerTextosMonto() {
    const QString archivo = ProductPath(QStringLiteral("c:\\Vextor\\Version\\textos.ini"));
    // Read again at each amount, so an edited file counts from the next call. Without the file the
    // words stay as they were, which is empty if none was ever loaded.
    if (!QFileInfo::exists(archivo)) return;
    const QString seccion =
        gSmFormatoMonto == 1 ? QStringLiteral("MONTO") : QStringLiteral("MONTO") + QString::number(gSmFormatoMonto);
    TIniFile ini(archivo);
    TextosMonto& t = textos();
    t.unidad = ini.ReadString(seccion, QStringLiteral("unidad"), QStringLiteral("PESO"));
    t.unidades = ini.ReadString(seccion, QStringLiteral("unidades"), QStringLiteral("PESOS"));
    t.centavos = ini.ReadString(seccion, QStringLiteral("Centavos"), QStringLiteral("CENTAVOS"));
    t.terminal = ini.ReadString(seccion, QStringLiteral("terminal"), QStringLiteral("MCTE"));
    t.formatoCentavo = ini.ReadString(seccion, QStringLiteral("formato_centavo"), QStringLiteral("$U"));
}

// One group of three digits (0..999), each word followed by a space.
QString LetrasGrupo(int g) {
    // 345 splits into c=3, d=4, u=5 and gives "TRESCIENTOS CUARENTA Y CINCO ".
    const int c = g / 100, d = (g / 10) % 10, u = g % 10;
    QString unidades;
    bool decenaUsada = false;
    if (u != 0) {
        // 11 to 19 are single words, so the ten is marked as used and not spelled again: 15 gives
        // "QUINCE ".
        if (d == 1) {
            unidades = QLatin1String(kOnceADiecinueve[u - 1]) + QLatin1Char(' ');
            decenaUsada = true;
        } else {
            unidades = QLatin1String(kUnidades[u]) + QLatin1Char(' ');
        }
    }
    QString texto = unidades;
    if (!decenaUsada && d != 0) {
        // Three shapes: 40 is "CUARENTA ", 22 is "VEINTIDOS " in one word, 35 is "TREINTA Y CINCO
        // ".
        if (u == 0)
            texto = QLatin1String(kDecenas[d]) + QLatin1Char(' ');
        else if (d == 2)
            texto = QStringLiteral("VEINTI") + unidades;
        else
            texto = QLatin1String(kDecenas[d]) + QStringLiteral(" Y ") + unidades;
    }
    if (c == 1)
        texto = ((d != 0 || u != 0) ? QStringLiteral("CIENTO  ") : QStringLiteral("CIEN ")) + texto;
    else if (c > 1)
        texto = QLatin1String(kCentenas[c]) + QLatin1Char(' ') + texto;
    return texto;
}

// Up to six digits: thousands and units ("UN MIL DOSCIENTOS ").
QString LetrasMiles(int n) {
    // n must lie in 0..999999; more would give a group above 999 and index past the word tables.
    const int miles = n / 1000, resto = n % 1000;
    if (miles == 0) return LetrasGrupo(resto);
    return LetrasGrupo(miles) + QStringLiteral("MIL ") + LetrasGrupo(resto);
}

} // namespace

QString LetrasNumero(long long n) {
    // Zero has no words here, so an amount below one unit starts with the currency word.
    if (n <= 0) return QString();
    // Long scale: a billón is a million millions. 2001500 has millones=2 and resto=1500, giving
    // "DOS MILLONES UN MIL QUINIENTOS ". The billones part also goes through LetrasMiles, so n
    // must stay below 10^18.
    const long long billones = n / 1000000000000LL;
    const int millones = int((n / 1000000) % 1000000);
    const int resto = int(n % 1000000);
    QString texto;
    if (billones > 0)
        texto += LetrasMiles(int(billones)) + (billones == 1 ? QStringLiteral("BILLON ") : QStringLiteral("BILLONES "));
    if (millones > 0)
        texto += LetrasMiles(millones) + (millones == 1 ? QStringLiteral("MILLON ") : QStringLiteral("MILLONES "));
    // A round million needs "DE" before the currency: 1000000 gives "UN MILLON DE " and then
    // "PESOS".
    if (resto == 0) {
        if (!texto.isEmpty()) texto += QStringLiteral("DE ");
    } else {
        texto += LetrasMiles(resto);
    }
    return texto;
}

QString ValorEscrito(double pExValor) {
    LeerTextosMonto();
    const TextosMonto& t = textos();
    if (!std::isfinite(pExValor) || std::abs(pExValor) >= 1e15)
        throw EConvertError(QStringLiteral("El valor %1 no se puede expresar en letras.").arg(pExValor, 0, 'f', 2));
    // Zero returns early, without the closing asterisks.
    if (pExValor == 0) return QStringLiteral("CERO ") + t.unidades + QLatin1Char(' ') + t.terminal;

    QString prefijo;
    if (pExValor < 0) {
        prefijo = QStringLiteral("MENOS ");
        pExValor = -pExValor;
    }
    long long entero = (long long)std::trunc(pExValor);
    // nearbyint follows the thread's rounding mode, so it is set to nearest for this one step and
    // put back after. Exact halves go to the even cent: 0.125 gives 12.
    const int modo = std::fegetround();
    std::fesetround(FE_TONEAREST);
    long long centavos = (long long)std::nearbyint((pExValor - double(entero)) * 100.0);
    std::fesetround(modo);
    if (centavos >= 100) { // 0.999 rounds up to a whole unit, not to "CIEN CENTAVOS"
        entero += 1;
        centavos -= 100;
    }

    QString textoCentavos;
    if (centavos != 0) {
        const QString numero = QString::number(centavos);
        // "$U" spells the cents in words. Any other format with a capital U has its first U
        // replaced by the digits: "U/100" with 25 cents gives "CON 25/100 CENTAVOS ".
        if (t.formatoCentavo == QLatin1String("$U")) {
            textoCentavos = QStringLiteral("CON ") + LetrasNumero(centavos) + t.centavos + QLatin1Char(' ');
        } else if (t.formatoCentavo.contains(QLatin1Char('U'))) {
            QString formato = t.formatoCentavo;
            formato.replace(formato.indexOf(QLatin1Char('U')), 1, numero);
            textoCentavos = QStringLiteral("CON ") + formato + QLatin1Char(' ') + t.centavos + QLatin1Char(' ');
        } else {
            textoCentavos = QStringLiteral("CON ") + numero + t.centavos + QLatin1Char(' ');
        }
    }
    return prefijo + LetrasNumero(entero) + t.unidades + QLatin1Char(' ') + textoCentavos + QLatin1Char(' ') +
           t.terminal + QStringLiteral(" *****");
}

void RegistrarValorEscrito(report::ReportDefinition& pReporte) {
    pReporte.addFunction(
        QStringLiteral("ValorEscrito"), QStringLiteral("Funciones Vextor"),
        QStringLiteral("Convierte un valor numérico a Letras"),
        [](const std::vector<Variant>& args) -> Variant {
            // A call without arguments is an error, but an empty value counts as 0 and prints the
            // zero text; arguments after the first are ignored.
            if (args.empty()) throw EConvertError(QStringLiteral("ValorEscrito necesita un valor."));
            return Variant(ValorEscrito(args.front().IsClear() ? 0.0 : args.front().toDouble()));
        },
        QStringLiteral("Function ValorEscrito(pExValor:Extended):string;"));
}

// Leaves all the words empty; the next ValorEscrito loads them again if the file exists.
void OlvidarTextosMonto() { textos() = TextosMonto(); }
