// Registry stand-in and class activation.
#include "platform/os/ComObj.h"
#include "platform/os/Registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

// Checks a registry kept in ini files and the class lookup used beside it. The fixture points an
// environment variable at a fresh temporary directory before the test body runs, so what one test
// writes is out of reach of the next. Most values are written through one TRegistry and read back
// through another, so they have to outlive the object that wrote them. A second fixture derives
// from this one and registers a class on top; its tests then go from ProgID or GUID to an endpoint
// URL.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here leaves SetUp before the variable is set; gtest then skips the test body
        // but still runs TearDown.
        ASSERT_TRUE(dir.isValid());
        qputenv("VEXTOR_REGISTRY_DIR", dir.path().toLocal8Bit());
    }
    // The environment belongs to the whole process, so a variable left set would send later tests
    // to a directory that has already been deleted.
    void TearDown() override { qunsetenv("VEXTOR_REGISTRY_DIR"); }
    QTemporaryDir dir;
};

TEST_F(RegistryTest, ValuesRoundTripPerRootIntoTheirOwnFile) {
    struct Case {
        HKEY root;
        const char* file;
    };
    // Two of the three roots share system.ini. HKEY_CLASSES_ROOT runs second on that file, so the
    // exact list of five names at the end of the loop also shows that values of the two roots do
    // not mix.
    for (const Case& c : {Case{HKEY_CURRENT_USER, "user.ini"}, Case{HKEY_LOCAL_MACHINE, "system.ini"},
                          Case{HKEY_CLASSES_ROOT, "system.ini"}}) {
        SCOPED_TRACE(c.file);
        {
            // The inner block destroys the writer before the second TRegistry opens the key.
            TRegistry reg;
            reg.RootKey = c.root;
            ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Vextor\\KGnLgqib"), true));
            // Line break, brackets, equals sign, backslash and @ could all be taken for syntax in
            // a text file, so they must be escaped on the way out and restored on the way in.
            reg.WriteString(QStringLiteral("Texto"), QStringLiteral("línea 1\nlínea 2 = [x] \\ @"));
            // An empty name is a value in its own right, and GetValueNames lists it as an empty
            // string.
            reg.WriteString(QString(), QStringLiteral("por defecto"));
            reg.WriteInteger(QStringLiteral("Numero"), -42);
            reg.WriteBool(QStringLiteral("Activo"), true);
            reg.WriteString(QStringLiteral("[raro]=@"), QStringLiteral("v"));
        }
        EXPECT_TRUE(QFile::exists(dir.filePath(QString::fromLatin1(c.file))));
        TRegistry reg;
        reg.RootKey = c.root;
        ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\vextor\\kgnlgqib"))); // keys ignore case
        // Value names ignore case as well, while the stored text comes back exactly as written.
        EXPECT_EQ(reg.ReadString(QStringLiteral("texto")), QStringLiteral("línea 1\nlínea 2 = [x] \\ @"));
        EXPECT_EQ(reg.ReadString(QString()), QStringLiteral("por defecto"));
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("NUMERO")), -42);
        EXPECT_TRUE(reg.ReadBool(QStringLiteral("Activo")));
        EXPECT_EQ(reg.ReadString(QStringLiteral("[raro]=@")), QStringLiteral("v"));
        // Names come back in the order they were written and with their first spelling, whatever
        // case the reads used.
        EXPECT_EQ(reg.GetValueNames(), (QStringList{QStringLiteral("Texto"), QString(), QStringLiteral("Numero"),
                                                    QStringLiteral("Activo"), QStringLiteral("[raro]=@")}));
    }
    // The roots do not see each other's keys.
    TRegistry user;
    EXPECT_TRUE(user.KeyExists(QStringLiteral("\\Software\\Vextor")));
    TRegistry classes;
    classes.RootKey = HKEY_CLASSES_ROOT;
    ASSERT_TRUE(classes.OpenKey(QStringLiteral("\\Software\\Vextor\\KGnLgqib"), false));
    // A leading backslash starts the path at the root, not at the key that is open. The delete
    // takes the whole subtree, including the key this object has open.
    classes.DeleteKey(QStringLiteral("\\Software"));
    EXPECT_FALSE(classes.KeyExists(QStringLiteral("\\Software")));
    TRegistry machine;
    machine.RootKey = HKEY_LOCAL_MACHINE;
    // This root lives in the same file as the one just emptied, so finding the key shows that the
    // delete stopped at its own root.
    EXPECT_TRUE(machine.KeyExists(QStringLiteral("\\Software\\Vextor\\KGnLgqib")));
}

TEST_F(RegistryTest, MissingKeysValuesAndWrongKinds) {
    TRegistry reg;
    // With false as second argument a missing key is reported by the return value and is not
    // created.
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software\\Microsoft\\Office\\16.0\\Excel"), false));
    EXPECT_FALSE(reg.OpenKeyReadOnly(QStringLiteral("\\Software\\Microsoft\\Office\\16.0\\Excel")));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Vextor"), true));
    EXPECT_EQ(reg.ReadString(QStringLiteral("NoExiste")), QString());
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("NoExiste")));
    // A missing value reads as an empty string through ReadString, but ReadInteger has no such
    // neutral result and throws.
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("NoExiste")), ERegistryException);
    reg.WriteString(QStringLiteral("Texto"), QStringLiteral("12"));
    // The stored kind counts, not the content: the text "12" is not converted to a number, nor is
    // the number 1 read as text below.
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("Texto")), ERegistryException);
    reg.WriteInteger(QStringLiteral("Numero"), 1);
    EXPECT_THROW(reg.ReadString(QStringLiteral("Numero")), ERegistryException);
    EXPECT_TRUE(reg.DeleteValue(QStringLiteral("TEXTO")));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Texto")));
    // Deleting a value that is already gone gives false and does not throw.
    EXPECT_FALSE(reg.DeleteValue(QStringLiteral("Texto")));

    TRegistry ro;
    ASSERT_TRUE(ro.OpenKeyReadOnly(QStringLiteral("\\Software\\Vextor")));
    EXPECT_THROW(ro.WriteString(QStringLiteral("x"), QStringLiteral("y")), ERegistryException);
}

TEST_F(RegistryTest, KeyNamesRelativeKeysAndDeleteKey) {
    TRegistry reg;
    // Each path is absolute, so it does not matter that the previous key is still open. Creating
    // Dos\Sub also creates Dos.
    for (const char* k : {"\\Software\\Vextor\\Uno", "\\Software\\Vextor\\Dos\\Sub", "\\Software\\Otro"})
        ASSERT_TRUE(reg.OpenKey(QString::fromLatin1(k), true));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software"), false));
    // Direct subkeys only, sorted by name: Otro comes first although it was created last.
    EXPECT_EQ(reg.GetKeyNames(), (QStringList{QStringLiteral("Otro"), QStringLiteral("Vextor")}));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Vextor"), false)); // relative to the open key
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software\\Vextor"));
    EXPECT_EQ(reg.GetKeyNames(), (QStringList{QStringLiteral("Dos"), QStringLiteral("Uno")}));
    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("\\Software\\Vextor\\Dos")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\Vextor\\Dos\\Sub")));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\Software\\Vextor\\Uno")));
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> threads;
    // Six threads write 15 values each under names that do not collide, so 90 must remain. An
    // update that rewrote the file from an outdated copy would drop some. Thread 5 ends with v5_14
    // = 5 * 100 + 14 = 514.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t] {
            TRegistry reg;
            reg.OpenKey(QStringLiteral("\\Software\\Carga"), true);
            for (int i = 0; i < 15; ++i) reg.WriteInteger(QStringLiteral("v%1_%2").arg(t).arg(i), t * 100 + i);
        });
    // Joining comes before the count, and a std::thread destroyed while still joinable would end
    // the process.
    for (auto& th : threads) th.join();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\Software\\Carga")));
    EXPECT_EQ(reg.GetValueNames().size(), 90);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("v5_14")), 514);
}

TEST_F(RegistryTest, FileLocationsFollowTheOverride) {
    EXPECT_EQ(RegistryUserFile(), dir.filePath(QStringLiteral("user.ini")));
    EXPECT_EQ(RegistrySystemFile(), dir.filePath(QStringLiteral("system.ini")));
    // Without the override the default locations apply; TearDown unsetting the variable again does
    // no harm.
    qunsetenv("VEXTOR_REGISTRY_DIR");
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/xdg-prueba");
    EXPECT_EQ(RegistryUserFile(), QStringLiteral("/tmp/xdg-prueba/vextor/registry.ini"));
    EXPECT_EQ(RegistrySystemFile(), QStringLiteral("/etc/vextor/registry.ini"));
    // Runs after the EXPECT checks, which do not leave the function on failure, so the caller's
    // setting is put back either way.
    if (savedXdg.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedXdg);
}

TEST_F(RegistryTest, ReadOnlySystemFileRefusesWrites) {
    // Permission bits do not stop root, so the refusals below could not be seen.
    if (geteuid() == 0) GTEST_SKIP() << "root writes any file";
    {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Vextor"), true));
        reg.WriteString(QStringLiteral("a"), QStringLiteral("b"));
    }
    QFile::setPermissions(dir.filePath(QStringLiteral("system.ini")), QFileDevice::ReadOwner);
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    // Creating a key in a file that cannot be written gives false, while opening an existing one
    // still works and the refusal comes as an exception from the write itself.
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software\\Nueva"), true));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Vextor"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("a")), QStringLiteral("b"));
    EXPECT_THROW(reg.WriteString(QStringLiteral("a"), QStringLiteral("c")), ERegistryException);
    QFile::setPermissions(dir.filePath(QStringLiteral("system.ini")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// ---------------------------------------------------------------- class activation

const QString kProgId = QStringLiteral("KGnLgqibBD.KGnLgqib");
const QString kGuid = QStringLiteral("{14C9468E-7FB6-441B-85FB-FFC4CD01B041}");

class ClassActivationTest : public RegistryTest {
protected:
    void SetUp() override {
        // The base set-up goes first so that the directory override is in place when the class is
        // registered.
        RegistryTest::SetUp();
        // %COMPUTER% is a placeholder that ResolveServerEndpoint replaces with the host.
        RegisterServerClass(kProgId, StringToGUID(kGuid), QStringLiteral("http://%COMPUTER%:8211/KWsPxWCF"));
    }
};

TEST_F(ClassActivationTest, ProgIdAndGuidMapBothWays) {
    EXPECT_EQ(GUIDToString(ProgIDToClassID(kProgId)), kGuid);
    EXPECT_EQ(GUIDToString(ProgIDToClassID(kProgId.toUpper())), kGuid);
    EXPECT_EQ(ClassIDToProgID(StringToGUID(kGuid)), kProgId);
    TGUID g;
    EXPECT_FALSE(TryProgIDToClassID(QStringLiteral("KGnLgqib.KGnLgqibDmr"), g));
}

TEST_F(ClassActivationTest, EndpointResolution) {
    struct Case {
        const char* computer;
        const char* id;
        const char* url;
    };
    const Case cases[] = {
        {"", "KGnLgqibBD.KGnLgqib", "http://127.0.0.1:8211/KWsPxWCF"},
        {"   ", "{14C9468E-7FB6-441B-85FB-FFC4CD01B041}", "http://127.0.0.1:8211/KWsPxWCF"},
        {" SRVERP01 ", "kgnlgqibbd.kgnlgqib", "http://srverp01:8211/KWsPxWCF"},
        {"10.0.0.5", "{14c9468e-7fb6-441b-85fb-ffc4cd01b041}", "http://10.0.0.5:8211/KWsPxWCF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.computer);
        EXPECT_EQ(ResolveServerEndpoint(QString::fromLatin1(c.computer), QString::fromLatin1(c.id)).toString(),
                  QString::fromLatin1(c.url));
    }
}

TEST_F(ClassActivationTest, UnknownClassesAndBadComputerNames) {
    struct Case {
        const char* computer;
        const char* id;
        const char* message;
    };
    // The first two cases fail on the class and the last two on the computer name, where / ? and @
    // would shift the parts of the URL. Each message repeats the input as it was passed.
    const Case cases[] = {
        {"", "KGnLgqib.KGnLgqibDmr", "Clase no registrada: KGnLgqib.KGnLgqibDmr"},
        {"", "{A354F7F2-E591-4A1E-B715-C484D22D6A2D}", "Clase no registrada: {A354F7F2-E591-4A1E-B715-C484D22D6A2D}"},
        {"evil.com/x?", "KGnLgqibBD.KGnLgqib", "Nombre de equipo no válido: evil.com/x?"},
        {"user@host", "KGnLgqibBD.KGnLgqib", "Nombre de equipo no válido: user@host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        try {
            ResolveServerEndpoint(QString::fromLatin1(c.computer), QString::fromLatin1(c.id));
            // Reached only when no exception came; without it a call that succeeds would pass
            // unnoticed.
            ADD_FAILURE();
        } catch (const EOleSysError& e) {
            EXPECT_EQ(e.Message, QString::fromUtf8(c.message));
        }
    }
    EXPECT_THROW(ClassIDToProgID(StringToGUID(QStringLiteral("{A354F7F2-E591-4A1E-B715-C484D22D6A2D}"))), EOleSysError);
}

} // namespace
