// INI files: Windows profile rules, file order, byte-exact writing.
#include "RtlTestSupport.h"

#include "platform/rtl/IniFiles.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Puts exact bytes into a file in a temporary folder, works on it through the INI classes, and
// then compares either the values read or the raw bytes left behind. The fixture supplies the
// folder, the file helpers and fixed settings for floats and dates. This sample feeds both the
// reading test and the table of writes, so a change to it alters the expectations of both. It
// gathers the awkward cases on purpose: mixed case, a repeated key, a repeated section, comments,
// blanks and a line without an equals sign.
const QByteArray kSample = "; colores de la grilla\r\n"
                           "[Grilla]\r\n"
                           "ColorFilaA = clWhite\r\n"
                           "colorfilab=clInfoBk   \r\n"
                           "\r\n"
                           "  ; comentario dentro\r\n"
                           "Texto=  \"entre comillas\"  con  blancos  \r\n"
                           "linea sin igual\r\n"
                           "Url=http://x/?a=b\r\n"
                           "COLORFILAA=repetida\r\n"
                           "\r\n"
                           "[CORREO]\r\n"
                           "Servidor=smtp.local\r\n"
                           "Puerto=$19\r\n"
                           "Activo=1\r\n"
                           "Tasa=1.5\r\n"
                           "[grilla]\r\n"
                           "Otra=segunda seccion\r\n";

class IniFileTest : public ::testing::Test {
protected:
    // Each test has its own folder, removed with everything in it when the fixture goes away.
    QTemporaryDir tmp;
    QString file;
    // As a member it stays in force for the whole test, so decimal points and date order do not
    // depend on the machine.
    GlobalSettingsScope settings{UsSettings()};

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running without a usable folder.
        ASSERT_TRUE(tmp.isValid());
        file = tmp.path() + "/textos.ini";
    }
    // Replaces the whole content, without text mode so that line endings reach the disk as given.
    // The file closes on return, before an INI object reads it.
    void write(const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read() {
        QFile f(file);
        // EXPECT is needed because the ASSERT macros return without a value and do not compile in
        // a function with a result.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

TEST_F(IniFileTest, ReadsWithWindowsRules) {
    write(kSample);
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("GRILLA", "colorfilaa", "x"), "clWhite"); // first of duplicate keys
    EXPECT_EQ(ini.ReadString("grilla", "ColorFilaB", "x"), "clInfoBk");
    // Blanks around the value are dropped, while the quotes and the inner double blanks stay.
    EXPECT_EQ(ini.ReadString("Grilla", "Texto", ""), "\"entre comillas\"  con  blancos");
    // The line splits at its first equals sign; later ones belong to the value.
    EXPECT_EQ(ini.ReadString("Grilla", "Url", ""), "http://x/?a=b");
    EXPECT_EQ(ini.ReadString("Grilla", "Otra", "falta"), "falta"); // second section of the same name
    // A line without an equals sign is not a key, so even its full text gives the default.
    EXPECT_EQ(ini.ReadString("Grilla", "linea sin igual", "d"), "d");
    EXPECT_EQ(ini.ReadString("Nada", "x", "def"), "def");
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Grilla", "CORREO"}));
    // Keys come in file order with the spelling of their first appearance; the comment, the line
    // without an equals sign and the repeated key are left out.
    EXPECT_EQ(ini.ReadSection("grilla"), (QStringList{"ColorFilaA", "colorfilab", "Texto", "Url"}));
    EXPECT_EQ(ini.ReadSectionValues("correo"),
              (QStringList{"Servidor=smtp.local", "Puerto=$19", "Activo=1", "Tasa=1.5"}));
    EXPECT_TRUE(ini.SectionExists("correo"));
    EXPECT_FALSE(ini.SectionExists("Otra"));
    EXPECT_TRUE(ini.ValueExists("CORREO", "puerto"));
    EXPECT_FALSE(ini.ValueExists("CORREO", "usuario"));
    // The dollar sign marks hexadecimal: $19 is 1 * 16 + 9 = 25.
    EXPECT_EQ(ini.ReadInteger("CORREO", "Puerto", 0), 25);
    // Text that is no number gives the default instead of raising.
    EXPECT_EQ(ini.ReadInteger("CORREO", "Servidor", 7), 7);
    EXPECT_TRUE(ini.ReadBool("CORREO", "Activo", false));
    EXPECT_TRUE(ini.ReadBool("CORREO", "Falta", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("CORREO", "Tasa", 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("CORREO", "Servidor", -1), -1);
    TStringList sections;
    ini.ReadSections(&sections);
    EXPECT_EQ(sections.Count(), 2);
}

TEST_F(IniFileTest, MissingFileGivesDefaults) {
    TIniFile ini(tmp.path() + "/no/existe.ini");
    EXPECT_EQ(ini.ReadString("A", "B", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("A", "B", 3), 3);
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    // Reading must not create the file or its folder as a side effect.
    EXPECT_FALSE(QFile::exists(tmp.path() + "/no/existe.ini"));
}

struct WriteCase {
    const char* name;
    std::function<void(TCustomIniFile&)> change;
    // The text in before is looked up from the start of the sample and its first match is
    // replaced, so it must be specific enough to hit the intended line.
    QByteArray before, after; // the bytes that change; the rest stays
};

TEST_F(IniFileTest, WritingChangesOnlyTheLineConcerned) {
    const WriteCase cases[] = {
        {"existing key keeps its spelling and spacing",
         [](TCustomIniFile& i) { i.WriteString("GRILLA", "COLORFILAA", "clRed"); }, "ColorFilaA = clWhite\r\n",
         "ColorFilaA = clRed\r\n"},
        {"new key goes after the section's last line",
         [](TCustomIniFile& i) { i.WriteString("grilla", "ColorFoco", "clHighlight"); }, "COLORFILAA=repetida\r\n\r\n",
         "COLORFILAA=repetida\r\nColorFoco=clHighlight\r\n\r\n"},
        {"deleting a key removes its line", [](TCustomIniFile& i) { i.DeleteKey("Correo", "PUERTO"); },
         "Puerto=$19\r\n", ""},
        {"erasing a section removes it up to the next one", [](TCustomIniFile& i) { i.EraseSection("correo"); },
         "[CORREO]\r\nServidor=smtp.local\r\nPuerto=$19\r\nActivo=1\r\nTasa=1.5\r\n", ""},
        {"typed writes",
         [](TCustomIniFile& i) {
             // The old value was hexadecimal, but the new one is written in decimal. Booleans are
             // stored as 0 and 1.
             i.WriteInteger("CORREO", "Puerto", 587);
             i.WriteBool("CORREO", "Activo", false);
             i.WriteFloat("CORREO", "Tasa", 2.25);
         },
         "Puerto=$19\r\nActivo=1\r\nTasa=1.5\r\n", "Puerto=587\r\nActivo=0\r\nTasa=2.25\r\n"},
    };
    for (const auto& c : cases) {
        // Every case starts from the full sample again, so the changes do not add up.
        write(kSample);
        {
            // The inner scope destroys the INI object before the bytes are compared.
            TIniFile ini(file);
            c.change(ini);
        }
        QByteArray expected = kSample;
        qsizetype at = expected.indexOf(c.before);
        // Stops on a sample that no longer contains the text; otherwise the replace below would
        // get position -1.
        ASSERT_GE(at, 0) << c.name;
        expected.replace(at, c.before.size(), c.after);
        EXPECT_EQ(read(), expected) << c.name;
    }
}

TEST_F(IniFileTest, NewSectionIsAppended) {
    write("[A]\nx=1"); // LF endings, no final line break
    TIniFile ini(file);
    ini.WriteString("GRILLA", "ColorFilaA", "clWhite");
    // The new section adopts the file's LF endings, completes the unfinished last line and leaves
    // a blank line in between.
    EXPECT_EQ(read(), QByteArray("[A]\nx=1\n\n[GRILLA]\nColorFilaA=clWhite\n"));
    ini.WriteString("A", "y", "2");
    // The key goes after the last line with content in its section, ahead of the blank line that
    // separates the next one.
    EXPECT_EQ(read(), QByteArray("[A]\nx=1\ny=2\n\n[GRILLA]\nColorFilaA=clWhite\n"));
    EXPECT_EQ(ini.ReadString("a", "Y", ""), "2");
}

TEST_F(IniFileTest, NewFileIsCreatedWithItsFolder) {
    QString nested = tmp.path() + "/Vextor/Version/textos.ini";
    TIniFile ini(nested);
    ini.WriteString("GRILLA", "ColorFoco", "clHighlight");
    QFile f(nested);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Both missing folder levels are created, and with no existing endings to follow the file gets
    // CR LF.
    EXPECT_EQ(f.readAll(), QByteArray("[GRILLA]\r\nColorFoco=clHighlight\r\n"));
}

TEST_F(IniFileTest, LineBreaksInValuesCannotSplitTheLine) {
    TIniFile ini(file);
    // Each break becomes one blank, with CR LF counting as one. Written as they are, "dos" and
    // "tres" would land on lines of their own.
    ini.WriteString("S", "K", "uno\r\ndos\ntres");
    EXPECT_EQ(ini.ReadString("S", "K", ""), "uno dos tres");
    EXPECT_EQ(ini.ReadSection("S"), QStringList{"K"});
}

TEST_F(IniFileTest, Windows1252FileKeepsItsEncoding) {
    // The escapes put single Windows-1252 bytes in the file whatever the encoding of this source;
    // such bytes followed by plain letters are not valid UTF-8.
    write("[MONTO]\r\nSingular=a\xf1o\r\nCentavos=c\xe9ntimos\r\n");
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("MONTO", "Singular", ""), "año");
    ini.WriteString("MONTO", "Plural", "años");
    EXPECT_EQ(read(), QByteArray("[MONTO]\r\nSingular=a\xf1o\r\nCentavos=c\xe9ntimos\r\nPlural=a\xf1os\r\n"));
    // a character Windows-1252 has no byte for: the file becomes UTF-8, nothing is lost
    ini.WriteString("MONTO", "Moneda", QString(QChar(0x20B9)));
    TIniFile again(file);
    EXPECT_EQ(again.ReadString("MONTO", "Moneda", ""), QString(QChar(0x20B9)));
    // The older lines must be converted along with the new one, or their single-byte accents would
    // be misread in the UTF-8 file.
    EXPECT_EQ(again.ReadString("MONTO", "Centavos", ""), "céntimos");
}

TEST_F(IniFileTest, Utf8WithBomKeepsTheBom) {
    write("\xef\xbb\xbf[S]\r\nk=\xc3\xb1\r\n");
    TIniFile ini(file);
    // The byte order mark must not stick to the first line, or the opening bracket would not be
    // recognised.
    EXPECT_EQ(ini.ReadSections(), QStringList{"S"});
    EXPECT_EQ(ini.ReadString("s", "K", ""), "ñ");
    ini.WriteString("S", "k", "ü");
    EXPECT_EQ(read(), QByteArray("\xef\xbb\xbf[S]\r\nk=\xc3\xbc\r\n"));
}

TEST_F(IniFileTest, IniFileSeesChangesMadeByOthers) {
    write("[S]\r\nk=1\r\n");
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
    // The same object has to return the new value, so the earlier read may not be served from a
    // stale copy.
    write("[S]\r\nk=22\r\n");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "22");
}

TEST_F(IniFileTest, MemIniFileWritesOnUpdate) {
    write("[S]\r\nk=1\r\n");
    TMemIniFile ini(file);
    ini.WriteString("S", "k", "2");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "2");
    // The new value is already visible through the object, but the disk keeps the old bytes until
    // UpdateFile is called.
    EXPECT_EQ(read(), QByteArray("[S]\r\nk=1\r\n"));
    ini.UpdateFile();
    EXPECT_EQ(read(), QByteArray("[S]\r\nk=2\r\n"));
}

TEST_F(IniFileTest, DatesUseTheProcessSettings) {
    TIniFile ini(file);
    TDateTime d = EncodeDate(2024, 3, 5);
    ini.WriteDate("S", "Fecha", d);
    EXPECT_EQ(ini.ReadString("S", "Fecha", ""), "05/03/2024");
    EXPECT_EQ(ini.ReadDate("S", "Fecha", 0), d);
    ini.WriteString("S", "Mala", "31/02/2024");
    // 31 February is no date, so the reader falls back to the default 1 and does not raise.
    EXPECT_EQ(ini.ReadDate("S", "Mala", 1), 1);
}

} // namespace

namespace {

TEST(IniFileErrorTest, UnwritableFileRaises) {
    QTemporaryDir tmp;
    QFile blocker(tmp.path() + "/archivo");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Closing leaves an ordinary file on disk, which makes it impossible to create a folder of the
    // same name.
    blocker.close();
    TIniFile ini(tmp.path() + "/archivo/textos.ini"); // a file where a folder should be
    // The two directions differ: a path that cannot be read gives the default quietly, while a
    // failed write raises so that the loss is noticed.
    EXPECT_EQ(ini.ReadString("S", "k", "def"), "def");
    EXPECT_THROW(ini.WriteString("S", "k", "v"), EIniFileException);
}

} // namespace
