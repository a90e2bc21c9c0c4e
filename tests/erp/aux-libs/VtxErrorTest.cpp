// The error library, loaded by the name the module uses.
#include "platform/os/DynLib.h"
#include "platform/ui/Dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using TPGnMostrarError = void (*)(std::uintptr_t, const char16_t*, char16_t, int, const char16_t*, const char16_t*);

// The pointer leads into the string's own buffer, so it holds only while that QString lives
// unchanged. A temporary passed straight into a call lasts until the call has returned.
const char16_t* u(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

TEST(VtxError, LoadedByNameRecordsEachCall) {
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("errores.txt"));
    qputenv("VEXTOR_LIB_PATH", QByteArray(KG_LIB_DIR));
    qputenv("VTXERROR_REGISTRO", record.toLocal8Bit());

    HMODULE lib = LoadLibrary(QStringLiteral("VtxError.dll"));
    ASSERT_NE(lib, nullptr) << LastLibraryError().toStdString();
    auto show = reinterpret_cast<TPGnMostrarError>(GetProcAddress(lib, "PGnMostrarError"));
    ASSERT_NE(show, nullptr);

    const QString title = QStringLiteral("Log Integración Quibo");
    // The carriage return must come back as a backslash and an r, which keeps one call on one
    // line. The bar inside the text is written as it is, so a record line can't be split back into
    // fields reliably. Neither zero argument shows up in the line.
    show(0, u(title), u'D', 0, u(QStringLiteral("EDatabaseError")), u(QStringLiteral("Línea 1\rLínea 2|fin")));
    // Null texts become empty fields, hence G followed by three bars.
    show(0, nullptr, u'G', 0, nullptr, nullptr);

    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is read while the library is still loaded, so both lines must have reached it
    // without waiting for FreeLibrary.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("D|Log Integración Quibo|EDatabaseError|Línea 1\\rLínea 2|fin"));
    EXPECT_EQ(lines[1], QStringLiteral("G|||"));
    EXPECT_TRUE(FreeLibrary(lib));
}

// What the bridge of the interaction service received.
QStringList g_bridged;
// Flattens the four arguments into one string, so a whole call is compared at once, and answers as
// if OK had been pressed.
int bridge(const char16_t* caption, const char16_t* text, int icon, unsigned buttons) {
    g_bridged << QString::fromUtf16(caption) + QLatin1Char('|') + QString::fromUtf16(text) + QLatin1Char('|') +
                     QString::number(icon) + QLatin1Char('|') + QString::number(buttons);
    return mrOk;
}

TEST(VtxError, WithoutARecordTheErrorGoesThroughTheInteractionService) {
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps referring to argc and argv after construction, so they must
        // outlive this block.
        static int argc = 1;
        static char name[] = "test_vtxerror";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    qputenv("VEXTOR_LIB_PATH", QByteArray(KG_LIB_DIR));
    // The test above leaves this variable set in the process, and with it set the calls would be
    // recorded instead of shown.
    qunsetenv("VTXERROR_REGISTRO");
    QCoreApplication::instance()->setProperty(kInteractionBridgeProperty,
                                              QVariant::fromValue(quintptr(TInteractionBridge(&bridge))));
    HMODULE lib = LoadLibrary(QStringLiteral("VtxError.dll"));
    ASSERT_NE(lib, nullptr) << LastLibraryError().toStdString();
    auto show = reinterpret_cast<TPGnMostrarError>(GetProcAddress(lib, "PGnMostrarError"));
    ASSERT_NE(show, nullptr);
    g_bridged.clear();
    show(0, u(QStringLiteral("Log Integración Quibo")), u'D', 0, u(QStringLiteral("EDatabaseError")),
         u(QStringLiteral("No se puede modificar un conjunto de datos de solo lectura")));
    show(0, nullptr, u'G', 0, nullptr, nullptr);
    const QString error = QString::number(mtError) + QLatin1Char('|') + QString::number(mbOKOnly);
    // The letter picks the opening text: D gives the database heading, two carriage returns and
    // the message, while G without a message gives its heading alone. The null title is replaced
    // by Vextor, and the class name EDatabaseError appears nowhere.
    EXPECT_EQ(g_bridged, (QStringList{QStringLiteral("Log Integración Quibo|Error de base de datos\r\rNo se puede "
                                                     "modificar un conjunto de datos de solo lectura|") +
                                          error,
                                      QStringLiteral("Vextor|Error general|") + error}));
    // The application object outlives this test, so the bridge is taken off it by setting an
    // invalid QVariant, which removes a dynamic property.
    QCoreApplication::instance()->setProperty(kInteractionBridgeProperty, QVariant());
    EXPECT_TRUE(FreeLibrary(lib));
}

} // namespace
