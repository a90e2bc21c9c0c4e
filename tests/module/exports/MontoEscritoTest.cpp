// Amount in words: number words, scale words, cents formats and the settings file.
#include "module/exports/MontoEscrito.h"
#include "platform/report/ReportDefinition.h"
#include "platform/report/ReportExpression.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Checks how an amount is turned into Spanish words, with the wording taken from a settings file
// that the tests write under a temporary folder standing for drive C. The fixture points the
// environment variable at that folder once, and the tests then write or remove the file before
// converting. Words once read stay in memory, so the order of forgetting, writing and converting
// matters. The last test reaches the same conversion through a report expression. The printer here
// makes gtest show a QString as quoted text when a comparison fails.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class ValorEscritoTest : public ::testing::Test {
protected:
    // The folder is shared by the whole suite through a static pointer, because the variable is
    // set once and a fixture member would be a new folder for each test.
    static void SetUpTestSuite() {
        drive = new QTemporaryDir;
        qputenv("VEXTOR_DRIVE_C", drive->path().toLocal8Bit());
    }
    static void TearDownTestSuite() {
        delete drive;
        drive = nullptr;
    }

    // Writes c:\Vextor\Version\textos.ini under the temporary drive C.
    static void writeSettings(const QByteArray& content) {
        // QFile::open does not create missing folders, so the path is made first.
        QDir(drive->path()).mkpath(QStringLiteral("Vextor/Version"));
        QFile f(drive->filePath(QStringLiteral("Vextor/Version/textos.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    static void removeSettings() { QFile::remove(drive->filePath(QStringLiteral("Vextor/Version/textos.ini"))); }

    static QTemporaryDir* drive;
};
QTemporaryDir* ValorEscritoTest::drive = nullptr;

const QByteArray kDefaults = "[MONTO0]\r\n"; // section present, every key at its default

TEST_F(ValorEscritoTest, WithoutSettingsFileTheWordsAreEmptyUntilOneIsRead) {
    // Drops words that an earlier test in this process may have read; without it the result would
    // depend on the test order.
    OlvidarTextosMonto();
    removeSettings();
    // With empty words the currency and the terminal vanish but the blanks around them stay, and
    // the cents come out as the digits 25.
    EXPECT_EQ(ValorEscrito(1200.25), QStringLiteral("UN MIL DOSCIENTOS  CON 25   *****"));
    EXPECT_EQ(ValorEscrito(0), QStringLiteral("CERO  "));

    writeSettings(kDefaults);
    EXPECT_EQ(ValorEscrito(1), QStringLiteral("UN PESOS  MCTE *****"));
    // The words read last are kept when the file goes away.
    removeSettings();
    EXPECT_EQ(ValorEscrito(2), QStringLiteral("DOS PESOS  MCTE *****"));
}

TEST_F(ValorEscritoTest, AmountsWithTheDefaultWords) {
    writeSettings(kDefaults);
    struct Case {
        double amount;
        const char* words;
    };
    // Blanks are part of the expected text. A whole part of zero is written as CERO only when
    // there are no cents: compare 0 with 0.5. DE appears when nothing follows the millions or
    // billions: 1000000 has it, 1000005 does not. The ties 0.125 and 0.375 are exact in binary, so
    // 12.5 goes to 12 and 37.5 to 38. For 0.999 the 99.9 cents round to 100 and carry into one
    // peso.
    const Case cases[] = {
        {1200.25, "UN MIL DOSCIENTOS PESOS CON VEINTICINCO CENTAVOS  MCTE *****"},
        {0, "CERO PESOS MCTE"},
        {0.5, "PESOS CON CINCUENTA CENTAVOS  MCTE *****"},
        {-15, "MENOS QUINCE PESOS  MCTE *****"},
        {1, "UN PESOS  MCTE *****"},
        {10, "DIEZ PESOS  MCTE *****"},
        {16, "DIECISEIS PESOS  MCTE *****"},
        {21, "VEINTIUN PESOS  MCTE *****"},
        {29, "VEINTINUEVE PESOS  MCTE *****"},
        {35, "TREINTA Y CINCO PESOS  MCTE *****"},
        {100, "CIEN PESOS  MCTE *****"},
        {101, "CIENTO  UN PESOS  MCTE *****"},
        {115, "CIENTO  QUINCE PESOS  MCTE *****"},
        {999, "NOVECIENTOS NOVENTA Y NUEVE PESOS  MCTE *****"},
        {1000, "UN MIL PESOS  MCTE *****"},
        {21000, "VEINTIUN MIL PESOS  MCTE *****"},
        {100000, "CIEN MIL PESOS  MCTE *****"},
        {1000000, "UN MILLON DE PESOS  MCTE *****"},
        {1000005, "UN MILLON CINCO PESOS  MCTE *****"},
        {1001000, "UN MILLON UN MIL PESOS  MCTE *****"},
        {2500000, "DOS MILLONES QUINIENTOS MIL PESOS  MCTE *****"},
        {21000000, "VEINTIUN MILLONES DE PESOS  MCTE *****"},
        {999999999, "NOVECIENTOS NOVENTA Y NUEVE MILLONES NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE "
                    "PESOS  MCTE *****"},
        // 10 digits and more: thousands of millions, then billions.
        {1000000000, "UN MIL MILLONES DE PESOS  MCTE *****"},
        {1234567890, "UN MIL DOSCIENTOS TREINTA Y CUATRO MILLONES QUINIENTOS SESENTA Y SIETE MIL OCHOCIENTOS NOVENTA "
                     "PESOS  MCTE *****"},
        {5000001000, "CINCO MIL MILLONES UN MIL PESOS  MCTE *****"},
        {1000000000000, "UN BILLON DE PESOS  MCTE *****"},
        {2500000000000, "DOS BILLONES QUINIENTOS MIL MILLONES DE PESOS  MCTE *****"},
        {1002003004005, "UN BILLON DOS MIL TRES MILLONES CUATRO MIL CINCO PESOS  MCTE *****"},
        // Cents round to the nearest, ties to the even one.
        {0.125, "PESOS CON DOCE CENTAVOS  MCTE *****"},
        {0.375, "PESOS CON TREINTA Y OCHO CENTAVOS  MCTE *****"},
        {12.344, "DOCE PESOS CON TREINTA Y CUATRO CENTAVOS  MCTE *****"},
        {0.999, "UN PESOS  MCTE *****"},
    };
    for (const Case& c : cases) EXPECT_EQ(ValorEscrito(c.amount), QString::fromLatin1(c.words)) << c.amount;
    // 1e15 has 16 digits, against 13 in the longest amount of the table, and is refused with an
    // exception.
    EXPECT_THROW(ValorEscrito(1e15), EConvertError);
}

TEST_F(ValorEscritoTest, CentsFormatsAndWordsFromTheSettingsFile) {
    struct Case {
        const char* ini;
        double amount;
        const char* words;
    };
    // The first U of the format is replaced by the cents without a leading zero, so 7.05 gives
    // 5/100 and (UU) gives (50U). A format without U leaves the bare number, with no blank before
    // the next word. Section and key names match in any letter case.
    const Case cases[] = {
        {"[MONTO0]\nformato_centavo=U/100\n", 0.25, "PESOS CON 25/100 CENTAVOS  MCTE *****"},
        {"[MONTO0]\nformato_centavo=U/100\n", 7.05, "SIETE PESOS CON 5/100 CENTAVOS  MCTE *****"},
        {"[MONTO0]\nformato_centavo=(UU)\n", 3.5, "TRES PESOS CON (50U) CENTAVOS  MCTE *****"},
        {"[MONTO0]\nformato_centavo=X\n", 3.5, "TRES PESOS CON 50CENTAVOS  MCTE *****"},
        {"[monto0]\nUNIDADES=DOLARES\ncentavos=CENTS\nTerminal=USD\n", 2.01, "DOS DOLARES CON UN CENTS  USD *****"},
        // Only MONTO0 is read: another section leaves the defaults.
        {"[MONTO]\nunidades=EUROS\n", 2, "DOS PESOS  MCTE *****"},
    };
    for (const Case& c : cases) {
        // No call to forget the words here: each case also shows that a rewritten file is read
        // again.
        writeSettings(QByteArray(c.ini));
        EXPECT_EQ(ValorEscrito(c.amount), QString::fromLatin1(c.words)) << c.ini;
    }
}

TEST_F(ValorEscritoTest, RegisteredAsReportFunctionInAnyLetterCase) {
    writeSettings(kDefaults);
    report::ReportDefinition r;
    RegistrarValorEscrito(r);
    const report::ReportFunction* f = r.function(QStringLiteral("valorescrito"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->category, QStringLiteral("Funciones Vextor"));
    EXPECT_EQ(f->description, QStringLiteral("Convierte un valor numérico a Letras"));
    EXPECT_EQ(f->declaration, QStringLiteral("Function ValorEscrito(pExValor:Extended):string;"));
    report::EvalContext ctx;
    ctx.report = &r;
    // The quoted '1000' shows that a text argument is converted to a number.
    for (const char* text : {"[ValorEscrito(1000)]", "[VALORESCRITO(1000)]", "[valorEscrito('1000')]"})
        EXPECT_EQ(report::CompiledText(QString::fromLatin1(text)).evaluate(ctx),
                  QStringLiteral("UN MIL PESOS  MCTE *****"))
            << text;
}

} // namespace
