// OLE strings, dynamic libraries, file versions, program start and workstation facts.
#include "platform/os/DynLib.h"
#include "platform/os/FileVersion.h"
#include "platform/os/OleStr.h"
#include "platform/os/Shell.h"
#include "platform/os/SysInfo.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// ---------------------------------------------------------------- BSTR

TEST(OleStr, LayoutIsPrefixDataAndTwoZeroBytes) {
    const QString text = QStringLiteral("Año {14C9}");
    BSTR b = QStringToBSTR(text);
    ASSERT_NE(b, nullptr);
    std::uint32_t prefix = 0;
    // memcpy reads the prefix without dereferencing a pointer of another type.
    std::memcpy(&prefix, reinterpret_cast<const char*>(b) - 4, 4);
    EXPECT_EQ(prefix, std::uint32_t(text.size() * 2)); // bytes, not characters
    EXPECT_EQ(SysStringByteLen(b), prefix);
    EXPECT_EQ(SysStringLen(b), unsigned(text.size()));
    EXPECT_EQ(b[text.size()], u'\0');
    EXPECT_EQ(reinterpret_cast<const char*>(b)[prefix + 1], '\0');
    EXPECT_EQ(BSTRToQString(b), text);
    SysFreeString(b);
}

// The length comes from the prefix and not from a search for a zero, so "a", zero, "b" keeps its
// three characters in both directions.
TEST(OleStr, EmbeddedZerosNullsAndWidePointers) {
    const char16_t raw[] = {u'a', 0, u'b'};
    BSTR b = SysAllocStringLen(raw, 3);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(BSTRToQString(b), QString::fromUtf16(raw, 3));
    SysFreeString(b);
    // A null source with a length still allocates room for that many characters, whereas
    // SysAllocString with a null source returns null.
    BSTR z = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(SysStringLen(z), 4u);
    EXPECT_EQ(z[0], u'\0');
    SysFreeString(z);
    // Null stands for the empty string: freeing it does nothing, its length is 0 and it converts
    // to an empty QString.
    SysFreeString(nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(BSTRToQString(nullptr), QString());
    BSTR s = SysAllocString(u"DCOM");
    EXPECT_EQ(SysStringByteLen(s), 8u);
    SysFreeString(s);
    EXPECT_EQ(WideToQString(u"KGnLgqib"), QStringLiteral("KGnLgqib"));
    EXPECT_EQ(WideToQString(nullptr), QString());
}

TEST(OleStr, StaticWideCopiesKeepTheirAddress) {
    LPCWSTR a = StaticWideString(QStringLiteral("5a0f93c2d71e84b6"));
    // A hundred other strings go in between, so that storage which moves or reuses its entries as
    // it grows would change the first address.
    for (int i = 0; i < 100; ++i) StaticWideString(QStringLiteral("otro %1").arg(i));
    // This compares the pointers, not the characters. The text behind the pointer is checked on
    // the next line.
    EXPECT_EQ(StaticWideString(QStringLiteral("5a0f93c2d71e84b6")), a);
    EXPECT_EQ(WideToQString(a), QStringLiteral("5a0f93c2d71e84b6"));
    EXPECT_EQ(WideToQString(StaticWideString(QString())), QString());
}

// ---------------------------------------------------------------- libraries

class DynLibTest : public ::testing::Test {
protected:
    // The first directory of the list does not exist, so the search has to carry on to the second
    // one to find the test library.
    void SetUp() override { qputenv("VEXTOR_LIB_PATH", QByteArray("/nonexistent:") + VEXTOR_TEST_LIB_DIR); }
    void TearDown() override { qunsetenv("VEXTOR_LIB_PATH"); }
};

TEST_F(DynLibTest, WindowsNameFindsThePlatformFileIgnoringCase) {
    EXPECT_EQ(PlatformLibraryNames(QStringLiteral("VtxError.dll")).first(), QStringLiteral("libVtxError.so"));
    // The three spellings must reach the same file: the Windows name, the same name in other case,
    // and the platform's own name. Each pass frees its handle before the next load.
    for (const char* name : {"VtxPrueba.dll", "vtxprueba.DLL", "libVtxPrueba.so"}) {
        SCOPED_TRACE(name);
        HMODULE h = LoadLibrary(QString::fromLatin1(name));
        ASSERT_NE(h, nullptr) << LastLibraryError().toStdString();
        using Suma = int (*)(int, int);
        // GetProcAddress returns an untyped address, so the cast must match the function's real
        // signature. Here that is two ints in and an int out.
        auto suma = reinterpret_cast<Suma>(GetProcAddress(h, "VtxSuma"));
        ASSERT_NE(suma, nullptr);
        EXPECT_EQ(suma(2, 40), 42);
        EXPECT_EQ(GetProcAddress(h, "NoExiste"), nullptr);
        EXPECT_TRUE(GetModuleFileName(h).endsWith(QStringLiteral("/libVtxPrueba.so")));
        EXPECT_TRUE(FreeLibrary(h));
    }
}

// A failed load gives null, and the reason is fetched separately and must name the library asked
// for. Looking up a symbol through a null handle gives null instead of crashing.
TEST_F(DynLibTest, MissingLibraryGivesNullAndAReason) {
    EXPECT_EQ(LoadLibrary(QStringLiteral("VtxNoInstalada.dll")), nullptr);
    EXPECT_TRUE(LastLibraryError().contains(QStringLiteral("VtxNoInstalada.dll")));
    EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
}

TEST_F(DynLibTest, FileVersionFromSidecarOrExportedFunction) {
    const QString lib = QStringLiteral(VEXTOR_TEST_LIB_DIR) + QStringLiteral("/libVtxPrueba.so");
    const TEXEVersionData d = GetFileVersionData(lib);
    EXPECT_EQ(d.FileVersion, QStringLiteral("2.4.1.7"));
    EXPECT_EQ(d.ProductName, QStringLiteral("Vextor Prueba"));
    EXPECT_FALSE(d.DateModified.isEmpty());

    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("Paquete.bpl"));
    // The temporary QFile creates an empty file and closes it at the end of the statement. The
    // file exists but carries no version, so the data call throws while the string call returns an
    // empty text.
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_THROW(GetFileVersionData(file), EOSError);
    EXPECT_EQ(GetFileVersionString(file), QString());
    // The sidecar takes the full file name plus ".version", extension included. It holds Key=value
    // lines, and the line starting with a semicolon must not disturb them.
    QFile side(file + QStringLiteral(".version"));
    ASSERT_TRUE(side.open(QIODevice::WriteOnly));
    side.write("FileVersion=16.0.1\nCompanyName=Vextor\n; comentario\n");
    // The text has to be on disk before the version is read through another handle.
    side.close();
    EXPECT_EQ(GetFileVersionString(file), QStringLiteral("16.0.1"));
    EXPECT_EQ(GetFileVersionData(file).CompanyName, QStringLiteral("Vextor"));
    EXPECT_THROW(GetFileVersionData(tmp.filePath(QStringLiteral("noexiste.bpl"))), EOSError);
}

// ---------------------------------------------------------------- programs

TEST(Shell, CommandLineSplitsLikeWindows) {
    struct Case {
        const char* line;
        QStringList args;
    };
    // Backslashes are literal unless a quote follows. Before a quote each pair gives one
    // backslash, and an odd one left over makes the quote literal: two and a quote give one
    // backslash and open a quoted stretch, while three and a quote give a backslash and a quote
    // character. Inside quotes, a doubled quote gives one. An empty quoted pair is an empty
    // argument, but an empty line has no arguments at all.
    const Case cases[] = {
        {"notepad.exe", {"notepad.exe"}},
        {"  a   b\tc  ", {"a", "b", "c"}},
        {"\"C:\\Archivos de programa\\Word.exe\" /n \"carta uno.doc\"",
         {"C:\\Archivos de programa\\Word.exe", "/n", "carta uno.doc"}},
        {"a\\\\b c\\d", {"a\\\\b", "c\\d"}},
        {"\"a\\\"b\"", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"x\\\\\\\"y", {"x\\\"y"}},
        {"\"\"", {""}},
        {"\"dijo \"\"hola\"\"\"", {"dijo \"hola\""}},
        {"ab\"c d\"e f", {"abc de", "f"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitCommandLine(QString::fromLatin1(c.line)), c.args);
    }
}

TEST(Shell, StartProgramRunsWithoutAShell) {
    QTemporaryDir tmp;
    // A shell would split this name at the space and the semicolon and run the part in
    // parentheses. The file appears under its exact name only if the text reaches touch as one
    // unexpanded argument.
    const QString target = tmp.filePath(QStringLiteral("con espacio;$(rm -rf x).txt"));
    const qint64 pid = StartProgram(QStringLiteral("/usr/bin/touch \"%1\"").arg(target));
    EXPECT_GT(pid, 0);
    // StartProgram returns while the program may still be running, so the file is awaited for up
    // to 10 seconds.
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(target) && !deadline.hasExpired()) QThread::msleep(10);
    EXPECT_TRUE(QFile::exists(target)); // the whole quoted text was one argument
    // A result of 0 means that nothing was started, both for a program that does not exist and for
    // a blank line.
    EXPECT_EQ(StartProgram(QStringLiteral("/no/existe/programa arg")), 0);
    EXPECT_EQ(StartProgram(QStringLiteral("   ")), 0);
}

// xdg-open replaced by a script that records what it was asked to open.
TEST(Shell, ShellOpenHandsFilesAndUrlsToTheDesktopOpener) {
    QTemporaryDir tmp;
    const QString log = tmp.filePath(QStringLiteral("abierto.txt"));
    QFile script(tmp.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script appends its first argument as one line, so the log shows each call in order.
    // QString's arg replaces %1 and leaves %s for printf.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(log).toUtf8());
    // The script must be closed before it is run: its text has to be on disk, and Linux refuses to
    // execute a file that is open for writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray savedPath = qgetenv("PATH");
    // The temporary directory goes in front of the old PATH, so the script is found before a real
    // xdg-open while sh stays reachable.
    qputenv("PATH", tmp.path().toLocal8Bit() + ':' + savedPath);
    const QString doc = tmp.filePath(QStringLiteral("informe final.pdf"));
    QFile(doc).open(QIODevice::WriteOnly);

    struct Case {
        QString target;
        QString opened;
    };
    const Case cases[] = {
        {doc, doc},
        {QStringLiteral("https://ejemplo.org/ayuda?tema=1"), QStringLiteral("https://ejemplo.org/ayuda?tema=1")},
        {QStringLiteral("mailto:soporte@ejemplo.org"), QStringLiteral("mailto:soporte@ejemplo.org")},
    };
    int expectedLines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        ASSERT_TRUE(ShellOpen(c.target));
        ++expectedLines;
        QDeadlineTimer deadline(10000);
        QStringList lines;
        // The opener runs on its own, so the log is read again until the expected number of lines
        // is there or the 10 seconds are over.
        while (!deadline.hasExpired()) {
            QFile f(log);
            if (f.open(QIODevice::ReadOnly))
                lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (lines.size() >= expectedLines) break;
            QThread::msleep(10);
        }
        // An exact count also catches a target that was handed over twice. The log keeps growing
        // between cases, which is why the last line is the one compared.
        ASSERT_EQ(lines.size(), expectedLines);
        EXPECT_EQ(lines.last(), c.opened);
    }
    EXPECT_FALSE(ShellOpen(QStringLiteral("  ")));
    qputenv("PATH", savedPath);
}

// ---------------------------------------------------------------- workstation

TEST(SysInfo, WorkstationFacts) {
    EXPECT_TRUE(GetTempDir().endsWith(QLatin1Char('/')));
    EXPECT_FALSE(GetWindowsUserName().isEmpty());
    EXPECT_FALSE(GetHostName().isEmpty());
    // The environment variable takes precedence over the system's name. Once it is unset the name
    // comes from elsewhere, and it must fit the 15 characters of a NetBIOS computer name.
    qputenv("COMPUTERNAME", "PC-CONTABLE");
    EXPECT_EQ(GetComputerName(), QStringLiteral("PC-CONTABLE"));
    qunsetenv("COMPUTERNAME");
    EXPECT_FALSE(GetComputerName().isEmpty());
    EXPECT_LE(GetComputerName().size(), 15);
    const QStringList ips = GetIPv4Addresses();
    // Requires at least one address, since the loop below would pass without checking anything on
    // an empty list.
    ASSERT_FALSE(ips.isEmpty());
    for (const QString& ip : ips)
        EXPECT_EQ(QHostAddress(ip).protocol(), QAbstractSocket::IPv4Protocol) << ip.toStdString();
    const TMemoryStatus m = GlobalMemoryStatus();
    EXPECT_GT(m.TotalPhys, 0u);
    EXPECT_LE(m.AvailPhys, m.TotalPhys);
    EXPECT_GE(m.MemoryLoad, 0);
    EXPECT_LE(m.MemoryLoad, 100);
    EXPECT_GT(DiskFree(GetTempDir()), 0);
    // A folder that does not exist gives -1, which keeps it apart from a full disk with 0 bytes
    // free.
    EXPECT_EQ(DiskFree(QStringLiteral("/no/existe/carpeta")), -1);
}

} // namespace
