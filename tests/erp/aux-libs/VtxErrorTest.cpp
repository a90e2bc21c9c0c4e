// The error library, loaded by the name the module uses.
#include "platform/os/DynLib.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using TPGnMostrarError = void (*)(std::uintptr_t, const char16_t*, char16_t, int, const char16_t*, const char16_t*);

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
    show(0, u(title), u'D', 0, u(QStringLiteral("EDatabaseError")), u(QStringLiteral("Línea 1\rLínea 2|fin")));
    show(0, nullptr, u'G', 0, nullptr, nullptr);

    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("D|Log Integración Quibo|EDatabaseError|Línea 1\\rLínea 2|fin"));
    EXPECT_EQ(lines[1], QStringLiteral("G|||"));
    EXPECT_TRUE(FreeLibrary(lib));
}

} // namespace
