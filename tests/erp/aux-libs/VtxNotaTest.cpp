// The note print library, loaded by the name the notes dialog uses. Printing
// real notes through it is tested with the dialog (test_notas).
#include "platform/os/DynLib.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class TCustomRemoteServer;
using TPImprimirNota = void (*)(std::uintptr_t, TCustomRemoteServer*, const char16_t*, const char16_t*, const char16_t*,
                                const char16_t*, const char16_t*, const char16_t*);

TEST(VtxNota, LoadedByNameAndQuietWithoutAServer) {
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("nota.txt"));
    qputenv("VEXTOR_LIB_PATH", QByteArray(KG_LIB_DIR));
    qputenv("VTXNOTA_REGISTRO", record.toLocal8Bit());
    HMODULE lib = LoadLibrary(QStringLiteral("VtxNota.dll"));
    ASSERT_NE(lib, nullptr) << LastLibraryError().toStdString();
    auto print = reinterpret_cast<TPImprimirNota>(GetProcAddress(lib, "PImprimirNota"));
    ASSERT_NE(print, nullptr);
    // Only its one function is exported: the platform copy inside stays private.
    EXPECT_EQ(GetProcAddress(lib, "_ZN6report13prepareReportERNS_16ReportDefinitionE"), nullptr);
    print(0, nullptr, u"ADMIN", u"FrmGnLgqib", nullptr, nullptr, nullptr, u"SELECT 1");
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_TRUE(FreeLibrary(lib));
}

} // namespace
