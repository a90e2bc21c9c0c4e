#pragma once
// INI files with the rules of Windows profile files: sections and keys compare
// case-insensitively, the first of duplicate sections/keys wins, values are raw
// (text after the first '=', blanks around key and value trimmed, no unquoting),
// everything is read in file order, and writing changes only the line concerned:
// comments, blank lines, unknown lines and line endings stay byte for byte.
// A missing file reads as empty; Windows-1252 files are read and written back as
// Windows-1252 (UTF-8 when a written value has no Windows-1252 byte).
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/TextEncoding.h"

#include <QString>
#include <QStringList>
#include <memory>

class TIniDocument;

class TCustomIniFile : public TObject {
    KG_DECLARE_CLASS(TCustomIniFile, TObject)
    explicit TCustomIniFile(const QString& fileName);
    ~TCustomIniFile() override;

    QString FileName() const { return m_fileName; }

    virtual QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    virtual void WriteString(const QString& section, const QString& ident, const QString& value);
    // Decimal or hexadecimal ("$1F", "0x1F"); the default for anything else.
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    void WriteInteger(const QString& section, const QString& ident, int value);
    // Integer rule: "0" false, other numbers true; "True"/"False" accepted too.
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    void WriteBool(const QString& section, const QString& ident, bool value); // "1"/"0"
    // Numbers and dates with the process-wide format settings; the default when the
    // text does not convert.
    double ReadFloat(const QString& section, const QString& ident, double def) const;
    void WriteFloat(const QString& section, const QString& ident, double value);
    TDateTime ReadDate(const QString& section, const QString& ident, TDateTime def) const;
    void WriteDate(const QString& section, const QString& ident, TDateTime value);
    TDateTime ReadDateTime(const QString& section, const QString& ident, TDateTime def) const;
    void WriteDateTime(const QString& section, const QString& ident, TDateTime value);
    TDateTime ReadTime(const QString& section, const QString& ident, TDateTime def) const;
    void WriteTime(const QString& section, const QString& ident, TDateTime value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;
    QStringList ReadSections() const;                            // file order
    QStringList ReadSection(const QString& section) const;       // key names, file order
    QStringList ReadSectionValues(const QString& section) const; // "key=value"
    void ReadSections(TStrings* strings) const;
    void ReadSection(const QString& section, TStrings* strings) const;
    void ReadSectionValues(const QString& section, TStrings* strings) const;
    virtual void EraseSection(const QString& section);
    virtual void DeleteKey(const QString& section, const QString& ident);
    // Writes pending changes (TMemIniFile); TIniFile writes at once anyway.
    virtual void UpdateFile();

protected:
    // Brings the document up to date with the file before a read (TIniFile).
    virtual void refresh() const {}
    // Called after each change of the document.
    virtual void changed() {}
    void load() const;
    void save();

    QString m_fileName;
    std::unique_ptr<TIniDocument> m_doc;
};

// Every write goes to the file at once; reads see changes other programs made.
// Raises EIniFileException when the file cannot be written.
class TIniFile : public TCustomIniFile {
    KG_DECLARE_CLASS(TIniFile, TCustomIniFile)
    explicit TIniFile(const QString& fileName);
    ~TIniFile() override;

protected:
    void refresh() const override;
    void changed() override;

private:
    mutable qint64 m_stamp = -2;
    mutable qint64 m_size = -2;
};

// Reads the file once; changes stay in memory until UpdateFile.
class TMemIniFile : public TCustomIniFile {
    KG_DECLARE_CLASS(TMemIniFile, TCustomIniFile)
    explicit TMemIniFile(const QString& fileName);
    ~TMemIniFile() override;

    void UpdateFile() override;
    // Whole content as text, and setting it (file not touched until UpdateFile).
    void GetStrings(TStrings* list) const;
    void SetStrings(const TStrings* list);
    void Clear();
    void Rename(const QString& fileName, bool reload);
};

// Parsed INI content that serialises back to the same bytes.
class TIniDocument {
public:
    TIniDocument();
    ~TIniDocument();
    void Parse(const QByteArray& bytes);
    void ParseText(const QString& text);
    QByteArray Serialize() const;
    QString ToText() const;
    TTextEncoding Encoding() const { return m_encoding; }

    bool Read(const QString& section, const QString& key, QString& value) const;
    void Write(const QString& section, const QString& key, const QString& value);
    bool SectionExists(const QString& section) const;
    QStringList Sections() const;
    QStringList Keys(const QString& section) const;
    QStringList SectionValues(const QString& section) const;
    bool EraseSection(const QString& section);
    bool DeleteKey(const QString& section, const QString& key);
    void Clear();

private:
    struct Line {
        QString text; // without the line ending
        QString eol;  // "\r\n", "\n", "\r" or "" (last line)
    };
    int findSection(const QString& section) const; // header line index, -1
    int sectionEnd(int header) const;              // index of the next header or size
    int findKey(int header, const QString& key, QString* value) const;
    static bool keyOf(const QString& text, QString& key, QString& value);
    static bool sectionOf(const QString& text, QString& name);
    QString defaultEol() const;

    std::vector<Line> m_lines;
    TTextEncoding m_encoding = TTextEncoding::Utf8;
};
