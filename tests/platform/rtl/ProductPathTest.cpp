// Product paths: drive C maps to the configured root, names match ignoring case.
#include "RtlTestSupport.h"

#include "platform/rtl/ProductPaths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Checks how Windows-style paths on drive C are mapped into a real folder tree named by
// VEXTOR_DRIVE_C. SetUp points that variable at a temporary folder holding
// Vextor/Version/textos.ini, the tests compare ProductPath and ProductRoot results with paths
// below it, and TearDown puts the environment back.
class ProductPathTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QByteArray saved;
    bool hadValue = false;

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // qgetenv returns an empty array both for an unset and for an empty variable, so presence
        // is kept separately for TearDown to tell them apart.
        hadValue = qEnvironmentVariableIsSet("VEXTOR_DRIVE_C");
        saved = qgetenv("VEXTOR_DRIVE_C");
        qputenv("VEXTOR_DRIVE_C", tmp.path().toUtf8());
        ASSERT_TRUE(QDir().mkpath(tmp.path() + "/Vextor/Version"));
        QFile f(tmp.path() + "/Vextor/Version/textos.ini");
        // Opening for writing is enough to create the file; its content plays no part.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void TearDown() override {
        if (hadValue)
            qputenv("VEXTOR_DRIVE_C", saved);
        else
            qunsetenv("VEXTOR_DRIVE_C");
    }
};

TEST_F(ProductPathTest, ExistingComponentsMatchIgnoringCase) {
    const QString root = tmp.path();
    const std::pair<const char*, QString> cases[] = {
        {"c:\\Vextor\\Version\\textos.ini", root + "/Vextor/Version/textos.ini"},
        {"C:\\VEXTOR\\VERSION\\Textos.ini", root + "/Vextor/Version/textos.ini"},
        {"C:/vextor/version/TEXTOS.INI", root + "/Vextor/Version/textos.ini"},
        {"c:\\Vextor\\Version\\", root + "/Vextor/Version/"},
        // from the first missing component on, the given case stays
        {"C:\\VEXTOR\\Consultas\\TFrmGnLgqib\\SQL001.kqb", root + "/Vextor/Consultas/TFrmGnLgqib/SQL001.kqb"},
        {"c:\\Vextor\\VERSION\\nuevo\\Help.ini", root + "/Vextor/Version/nuevo/Help.ini"},
        // other drives and relative paths: slashes only
        {"D:\\Datos\\x.txt", "D:/Datos/x.txt"},
        {"carpeta\\x.txt", "carpeta/x.txt"},
        {"/tmp/x", "/tmp/x"},
    };
    for (const auto& [windows, expected] : cases)
        EXPECT_EQ(ProductPath(QString::fromUtf8(windows)), expected) << windows;
    EXPECT_EQ(ProductRoot(), root);
}

TEST_F(ProductPathTest, ExactSpellingWinsOverOthers) {
    // Version and VERSION now stand side by side, which needs a case-sensitive file system. Each
    // spelling must then lead to its own folder.
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/Vextor/VERSION"));
    EXPECT_EQ(ProductPath("C:\\Vextor\\VERSION\\x.ini"), tmp.path() + "/Vextor/VERSION/x.ini");
    EXPECT_EQ(ProductPath("C:\\Vextor\\Version\\textos.ini"), tmp.path() + "/Vextor/Version/textos.ini");
}

TEST_F(ProductPathTest, DefaultRootIsUnderTheUserDataFolder) {
    // Only this test runs without the variable; TearDown sets or clears it again from the saved
    // state.
    qunsetenv("VEXTOR_DRIVE_C");
    EXPECT_EQ(ProductRoot(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vextor/c");
}

} // namespace
