// TStringList: text forms, name=value lines, sorting, change notification, files.
#include "RtlTestSupport.h"

#include "platform/rtl/Classes.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Drives TStringList through its text, search, sort, edit and file methods and compares the
// resulting lines. Most tests build a list with listOf, which reads its literals as UTF-8, and
// look at it through qlist. Several write a list out and read it back, since the lines must
// survive quoting, line breaks and encodings. The file tests work in a temporary folder, and the
// last test calls the decoding functions directly.
TStringList listOf(std::initializer_list<const char*> lines) {
    TStringList l;
    for (const char* s : lines) l.Add(QString::fromUtf8(s));
    return l;
}

QStringList qlist(const TStrings& l) { return l.ToStringList(); }

TEST(StringListTextTest, LinesEndWithCrLf) {
    TStringList l = listOf({"a", "b  ", ""});
    // The last line gets a break too, so three lines give three breaks. That keeps a list with one
    // empty line, "\r\n", distinct from an empty list, "".
    EXPECT_EQ(l.Text(), "a\r\nb  \r\n\r\n");
    EXPECT_EQ(TStringList().Text(), "");
}

TEST(StringListTextTest, SettingSplitsAtEveryLineBreak) {
    // Only CR LF counts as a single break, so "\n\r" is two and leaves an empty line between a and
    // b. A break at the end closes the last line and does not start another: "a\r\n" is one line.
    const std::pair<const char*, QStringList> cases[] = {
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\n", {"a"}},
        {"a\r\n\r\n", {"a", ""}},
        {"\r\n", {""}},
        {"", {}},
        {"  x  \n\ty\t", {"  x  ", "\ty\t"}},
        {"a\n\rb", {"a", "", "b"}},
    };
    for (const auto& [text, lines] : cases) {
        TStringList l;
        l.SetText(QString::fromUtf8(text));
        EXPECT_EQ(qlist(l), lines) << text;
        TStringList again;
        // Text writes CR LF whatever breaks came in, so the lines are compared after the second
        // reading, not the text.
        again.SetText(l.Text());
        EXPECT_EQ(qlist(again), lines) << text;
    }
}

struct CommaCase {
    QStringList lines;
    const char* text;
};

TEST(StringListCommaTextTest, QuotingRules) {
    // A blank, comma, quote or control character forces quotes, and quotes inside are doubled.
    // Empty lines are written bare, as in "a,", except when one is the whole list: it becomes a
    // quoted empty string, because empty text reads back as no lines.
    const CommaCase cases[] = {
        {{"a", "b"}, "a,b"},
        {{"a b"}, "\"a b\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{""}, "\"\""},
        {{"a", ""}, "a,"},
        {{"", "b"}, ",b"},
        {{"x,y"}, "\"x,y\""},
        {{"tab\tx"}, "\"tab\tx\""},
        {{"ñandú", "1.5"}, "ñandú,1.5"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        TStringList l;
        l.AddStrings(c.lines);
        EXPECT_EQ(l.CommaText(), QString::fromUtf8(c.text));
        TStringList back;
        back.SetCommaText(l.CommaText());
        EXPECT_EQ(qlist(back), c.lines) << c.text;
    }
}

TEST(StringListCommaTextTest, Reading) {
    // Blanks beside a comma add no empty line, but two commas in a row do. An unclosed quote runs
    // to the end of the text, and whatever follows a closing quote starts a new line, so "a"b with
    // a quoted gives a and b.
    const std::pair<const char*, QStringList> cases[] = {
        {"a b,c", {"a", "b", "c"}}, // an unquoted blank separates
        {" a , b ", {"a", "b"}},    {"\"a,b\",c", {"a,b", "c"}}, {"\"a \"\"q\"\" b\"", {"a \"q\" b"}},
        {"\"open", {"open"}},       {"a,,b", {"a", "", "b"}},    {"\"a\"b", {"a", "b"}},
    };
    TStringList nul;
    // The length is passed because the text contains NULs. Nine characters plus the literal's own
    // closing NUL make 10, and that last one adds no line; the NUL inside quotes is kept.
    nul.SetCommaText(QString::fromLatin1("a\0b,\"c\0d\"", 10)); // a NUL separates like a blank
    EXPECT_EQ(qlist(nul), (QStringList{"a", "b", QString::fromLatin1("c\0d", 3)}));
    for (const auto& [text, lines] : cases) {
        TStringList l;
        l.SetCommaText(QString::fromUtf8(text));
        EXPECT_EQ(qlist(l), lines) << text;
    }
}

TEST(StringListCommaTextTest, DelimiterQuoteAndStrict) {
    TStringList l;
    l.SetDelimiter(';');
    l.SetQuoteChar('\'');
    l.SetDelimitedText("a b;'c;d';e");
    EXPECT_EQ(qlist(l), (QStringList{"a", "b", "c;d", "e"}));
    // Strict mode splits at the delimiter alone, so blanks stay inside the lines, though quotes
    // are still removed. Writing follows suit: "a b" needs no quotes in the result below.
    l.SetStrictDelimiter(true);
    l.SetDelimitedText("a b; c ;'x'");
    EXPECT_EQ(qlist(l), (QStringList{"a b", " c ", "x"}));
    EXPECT_EQ(l.DelimitedText(), "a b; c ;x");
    l.Clear();
    l.Add("has;semi");
    l.Add("it's");
    EXPECT_EQ(l.DelimitedText(), "'has;semi';'it''s'");
    // CommaText keeps its own rules whatever the delimiter is
    EXPECT_EQ(l.CommaText(), "has;semi,it's");
}

TEST(StringListValuesTest, NamesAndValues) {
    // The first "=" splits a line, so the Url value keeps its own "=". A line without a separator
    // has neither a name nor a value.
    TStringList l = listOf({"Servidor=localhost", "Puerto=8080", "sin separador", "Vacio=", "Url=http://x?a=b"});
    EXPECT_EQ(l.Values("servidor"), "localhost");
    EXPECT_EQ(l.Values("URL"), "http://x?a=b");
    EXPECT_EQ(l.Values("nada"), "");
    EXPECT_EQ(l.Names(0), "Servidor");
    EXPECT_EQ(l.Names(2), "");
    EXPECT_EQ(l.ValueFromIndex(2), "");
    EXPECT_EQ(l.ValueFromIndex(4), "http://x?a=b");
    EXPECT_EQ(l.IndexOfName("PUERTO"), 1);
    // Values would return "" for this line just as for a missing name; only the index tells the
    // two apart.
    EXPECT_EQ(l.IndexOfName("Vacio"), 3);
    l.SetValue("Puerto", "9090");
    EXPECT_EQ(l[1], "Puerto=9090");
    l.SetValue("Nuevo", "1");
    EXPECT_EQ(l.Last(), "Nuevo=1");
    // An empty value removes the line. Five lines plus Nuevo minus Servidor leave the five counted
    // below.
    l.SetValue("servidor", "");
    EXPECT_EQ(l.IndexOfName("Servidor"), -1);
    EXPECT_EQ(l.Count(), 5);
    l.SetNameValueSeparator(':');
    l.Add("Clave:valor");
    EXPECT_EQ(l.Values("clave"), "valor");
}

TEST(StringListSearchTest, IndexOfFollowsCaseSensitivity) {
    TStringList l = listOf({"Alfa", "beta"});
    EXPECT_EQ(l.IndexOf("ALFA"), 0);
    EXPECT_EQ(l.IndexOf("gamma"), -1);
    l.SetCaseSensitive(true);
    EXPECT_EQ(l.IndexOf("ALFA"), -1);
    EXPECT_EQ(l.IndexOf("Alfa"), 0);
}

TEST(StringListSortedTest, Duplicates) {
    struct Case {
        TDuplicates dup;
        int count;
    };
    for (Case c : {Case{dupIgnore, 3}, Case{dupAccept, 4}}) {
        TStringList l;
        l.SetSorted(true);
        l.SetDuplicates(c.dup);
        l.Add("c");
        l.Add("B");
        l.Add("a");
        int at = l.Add("b");
        EXPECT_EQ(l.Count(), c.count);
        // "b" equals "B" when case is ignored. dupIgnore returns the position of the existing
        // line, 1, and dupAccept places the new one behind it at 2.
        EXPECT_EQ(at, c.dup == dupIgnore ? 1 : 2);
        EXPECT_EQ(l[0], "a");
        EXPECT_EQ(l.Last(), "c");
    }
    TStringList l;
    l.SetSorted(true);
    l.SetDuplicates(dupError);
    l.Add("x");
    EXPECT_THROW(l.Add("X"), EStringListError);
    // "y" is no duplicate, so this error and the next come from choosing a position in a sorted
    // list, where a free choice could break the order.
    EXPECT_THROW(l.Insert(0, "y"), EStringListError);
    EXPECT_THROW(l.Put(0, "y"), EStringListError);
    EXPECT_EQ(l.Count(), 1);
}

TEST(StringListSortedTest, OrderFindAndSort) {
    TStringList l = listOf({"pera", "Banana", "ágata", "uva", "manzana", "Álamo"});
    l.SetSorted(true);
    // Sorting applies to lines already present and follows language rules: by character code the
    // accented words would come after "uva".
    EXPECT_EQ(qlist(l), (QStringList{"ágata", "Álamo", "Banana", "manzana", "pera", "uva"}));
    int i;
    EXPECT_TRUE(l.Find("PERA", i));
    EXPECT_EQ(i, 4);
    EXPECT_FALSE(l.Find("naranja", i));
    // On a miss, Find gives the insertion position: "naranja" belongs between "manzana" at 3 and
    // "pera" at 4.
    EXPECT_EQ(i, 4);
    EXPECT_EQ(l.IndexOf("UVA"), 5);
    TStringList byLength = listOf({"ccc", "a", "bb"});
    byLength.CustomSort(
        [](TStringList* list, int a, int b) { return int(list->Get(a).size()) - int(list->Get(b).size()); });
    EXPECT_EQ(qlist(byLength), (QStringList{"a", "bb", "ccc"}));
}

TEST(StringListEditTest, ObjectsMoveWithTheirLines) {
    // The list gets pointers to local variables, so it must not free them.
    int one = 1, two = 2, three = 3;
    TStringList l;
    l.AddObject("uno", &one);
    l.AddObject("dos", &two);
    l.AddObject("tres", &three);
    l.Exchange(0, 2);
    EXPECT_EQ(l[0], "tres");
    EXPECT_EQ(l.ObjectAs<int>(0), &three);
    // The moved line is taken out first and then put at 2: tres, dos, uno becomes dos, uno, tres.
    l.Move(0, 2);
    EXPECT_EQ(qlist(l), (QStringList{"dos", "uno", "tres"}));
    EXPECT_EQ(l.Objects(2), &three);
    EXPECT_EQ(l.IndexOfObject(&one), 1);
    l.Delete(1);
    EXPECT_EQ(l.IndexOfObject(&one), -1);
    l.Insert(0, "cero");
    EXPECT_EQ(l.Objects(0), nullptr);
    EXPECT_THROW(l.Delete(10), EStringListError);
    EXPECT_THROW(l.Get(-1), EStringListError);
    TStringList copy;
    copy.Assign(&l);
    EXPECT_TRUE(copy.Equals(&l));
    EXPECT_EQ(copy.Objects(2), &three);
    // The copy has its own lines, so changing it leaves l as it was.
    copy.Put(0, "otro");
    EXPECT_FALSE(copy.Equals(&l));
    TStringList more = listOf({"x"});
    more.AddStrings(&l);
    EXPECT_EQ(more.Count(), 4);
}

TEST(StringListChangeTest, OneNotificationPerUpdate) {
    TStringList l;
    int changes = 0, changing = 0;
    l.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &l);
        ++changes;
    };
    l.OnChanging = [&](TObject*) { ++changing; };
    l.Add("a");
    l.Add("b");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(changing, 2);

    changes = changing = 0;
    l.BeginUpdate();
    // Updates nest, and only the outermost EndUpdate notifies: the three edits that follow count
    // as one change.
    l.BeginUpdate();
    l.Add("c");
    l.Delete(0);
    l.SetText("x\ny");
    l.EndUpdate();
    EXPECT_EQ(changes, 0); // still inside the outer update
    l.EndUpdate();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(changing, 1);

    changes = changing = 0;
    l.BeginUpdate();
    l.EndUpdate();
    EXPECT_EQ(changes, 0); // nothing changed
    l.SetCommaText("1,2,3");
    EXPECT_EQ(changes, 1); // whole-text setters are one change
}

class StringListFileTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString path(const char* name) { return tmp.path() + "/" + name; }
    void write(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        // A failed ASSERT returns only from this helper, not from the test that called it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString& file) {
        QFile f(file);
        // ASSERT macros need a function returning void, so a check in this one has to be an
        // EXPECT.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

TEST_F(StringListFileTest, EncodingsAreDetected) {
    // The same two lines in four encodings. Literals are split before "a" because it is a hex
    // digit and would join the escape. The UTF-16 row needs its length, as it contains NULs: 2
    // bytes of mark plus 10 characters of 2 bytes make 22.
    const std::pair<QByteArray, TTextEncoding> cases[] = {
        {QByteArray("A\xc3\xb1o\r\nd\xc3\xad"
                    "a\r\n"),
         TTextEncoding::Utf8},
        {QByteArray("\xef\xbb\xbf"
                    "A\xc3\xb1o\r\nd\xc3\xad"
                    "a\r\n"),
         TTextEncoding::Utf8Bom},
        {QByteArray("A\xf1o\r\nd\xed"
                    "a\r\n"),
         TTextEncoding::Windows1252},
        {QByteArray("\xff\xfe"
                    "A\0\xf1\0o\0\r\0\n\0d\0\xed\0a\0\r\0\n\0",
                    22),
         TTextEncoding::Utf16LE},
    };
    for (const auto& [bytes, encoding] : cases) {
        QString file = path("in.txt");
        write(file, bytes);
        TStringList l;
        l.LoadFromFile(file);
        EXPECT_EQ(qlist(l), (QStringList{"Año", "día"}));
        EXPECT_EQ(l.Encoding(), encoding);
        // saved back in the encoding it came in
        l.SaveToFile(file);
        // Comparing raw bytes also covers the byte order mark and the line breaks.
        EXPECT_EQ(read(file), bytes);
    }
}

TEST_F(StringListFileTest, MissingFileRaises) {
    TStringList l;
    EXPECT_THROW(l.LoadFromFile(path("nothing.txt")), EInOutError);
}

TEST_F(StringListFileTest, TextWithoutWindowsBytesFallsBackToUtf8) {
    TStringList l;
    l.Add("\xe2\x82\xac y \xe2\x80\x9c"); // euro and quote exist in Windows-1252
    l.Add(QString(QChar(0x4e2d)));        // this one does not
    // Windows-1252 has no code for the second line, so the list can only come back equal if the
    // file is written in another encoding.
    l.SetEncoding(TTextEncoding::Windows1252);
    QString file = path("out.txt");
    l.SaveToFile(file);
    TStringList back;
    back.LoadFromFile(file);
    EXPECT_TRUE(back.Equals(&l));
}

} // namespace

namespace {

TEST(TextEncodingTest, StrayWindowsBytesAfterABomKeepTheirCharacters) {
    TTextEncoding enc;
    // The byte F1 before "o" is not valid UTF-8 and is read as ñ by itself, while the valid
    // sequences around it, one of four bytes, stay UTF-8.
    QString text = DecodeText(QByteArray("\xef\xbb\xbf"
                                         "a\xc3\xb1 a\xf1o \xf0\x9f\x98\x80"),
                              &enc);
    EXPECT_EQ(enc, TTextEncoding::Utf8Bom);
    EXPECT_EQ(text, QString::fromUtf8("añ año \xf0\x9f\x98\x80"));
    EXPECT_EQ(DecodeText(QByteArray("caf\xe9"), &enc), "café");
    EXPECT_EQ(enc, TTextEncoding::Windows1252);
    // Bytes 81 and 8D have no character assigned in Windows-1252, yet they must survive the way to
    // a string and back.
    EXPECT_EQ(StringToWindows1252(Windows1252ToString(QByteArray("\x80\x81\x8d\x9f\xff"))),
              QByteArray("\x80\x81\x8d\x9f\xff"));
}

} // namespace
