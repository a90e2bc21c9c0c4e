#pragma once
// Colours, fonts, bitmaps and cursors of the form library.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

// BGR integer as the form files and INI files store it; system colours carry
// 0xFF000000 | index.
using TColor = std::int32_t;

constexpr TColor clSystemColor = TColor(0xFF000000u);
constexpr TColor SysColor(int index) { return TColor(0xFF000000u | unsigned(index)); }

constexpr TColor clScrollBar = SysColor(0);
constexpr TColor clBackground = SysColor(1);
constexpr TColor clActiveCaption = SysColor(2);
constexpr TColor clInactiveCaption = SysColor(3);
constexpr TColor clMenu = SysColor(4);
constexpr TColor clWindow = SysColor(5);
constexpr TColor clWindowFrame = SysColor(6);
constexpr TColor clMenuText = SysColor(7);
constexpr TColor clWindowText = SysColor(8);
constexpr TColor clCaptionText = SysColor(9);
constexpr TColor clActiveBorder = SysColor(10);
constexpr TColor clInactiveBorder = SysColor(11);
constexpr TColor clAppWorkSpace = SysColor(12);
constexpr TColor clHighlight = SysColor(13);
constexpr TColor clHighlightText = SysColor(14);
constexpr TColor clBtnFace = SysColor(15);
constexpr TColor clBtnShadow = SysColor(16);
constexpr TColor clGrayText = SysColor(17);
constexpr TColor clBtnText = SysColor(18);
constexpr TColor clInactiveCaptionText = SysColor(19);
constexpr TColor clBtnHighlight = SysColor(20);
constexpr TColor cl3DDkShadow = SysColor(21);
constexpr TColor cl3DLight = SysColor(22);
constexpr TColor clInfoText = SysColor(23);
constexpr TColor clInfoBk = SysColor(24);

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr TColor RGB(int r, int g, int b) { return TColor(r | (g << 8) | (b << 16)); }

// System colours resolve to fixed classic values so that drawing is the same
// on every desktop.
TColor ColorToRGB(TColor color);
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);
// "clRed", "clInfoBk", or "$00FF8000" for colours without a name.
QString ColorToString(TColor color);
// Accepts names, "$hex" and decimal; raises EConvertError otherwise.
TColor StringToColor(const QString& text);
bool IdentToColor(const QString& ident, TColor& color);

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = int;

class TFont {
public:
    TFont();
    QString Name() const { return m_name; }
    void SetName(const QString& v);
    int Size() const { return m_size; }
    void SetSize(int v);
    int Height() const { return -(m_size * 96 + 36) / 72; }
    void SetHeight(int v); // negative = character height in pixels at 96 dpi
    TFontStyles Style() const { return m_style; }
    void SetStyle(TFontStyles v);
    TColor Color() const { return m_color; }
    void SetColor(TColor v);
    void Assign(const TFont& other);
    QFont ToQFont() const;
    std::function<void()> OnChange;

private:
    void changed() {
        if (OnChange) OnChange();
    }
    QString m_name = QStringLiteral("Tahoma");
    int m_size = 8;
    TFontStyles m_style = 0;
    TColor m_color = clWindowText;
};

// A picture; resource bitmaps are looked up by name in one table.
class TBitmap {
public:
    TBitmap() = default;
    explicit TBitmap(const QPixmap& pm) : m_pixmap(pm) {}
    // Empty bitmap for an unknown name.
    void LoadFromResourceName(const QString& name);
    void LoadFromFile(const QString& fileName);
    bool Empty() const { return m_pixmap.isNull(); }
    int Width() const { return m_pixmap.width(); }
    int Height() const { return m_pixmap.height(); }
    const QPixmap& Pixmap() const { return m_pixmap; }
    void SetPixmap(const QPixmap& pm) { m_pixmap = pm; }
    void Assign(const TBitmap& o) { m_pixmap = o.m_pixmap; }
    QString ResourceName() const { return m_resource; }

private:
    QPixmap m_pixmap;
    QString m_resource;
};

// Known resource names, case-insensitive ("NOTAS", "dbn_PRIMERO", "Fecha", ...).
bool HasBitmapResource(const QString& name);
// One picture of the given size (16 by default); null pixmap for an unknown name.
QPixmap BitmapResource(const QString& name, int size = 16);
// Enabled and disabled pictures side by side, as speed buttons take them.
QPixmap GlyphResource(const QString& name, int numGlyphs = 2, int size = 16);
QIcon IconResource(const QString& name);
QStringList BitmapResourceNames();

// Cursors.
using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crSQLWait = -17;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crHelp = -20;
// The help cursor drawn by the project; empty cursor for unknown names.
QCursor CursorResource(const QString& name);
