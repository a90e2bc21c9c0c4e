#pragma once
// The master form's data grid: striped rows, a coloured focus row and column
// titles that open other programs or web pages.
#include "platform/os/DynLib.h"
#include "platform/rtl/Variant.h"
#include "platform/ui/DBGrids.h"

class TVextorDBgrid : public TDBGrid {
    KG_DECLARE_CLASS(TVextorDBgrid, TDBGrid)
    explicit TVextorDBgrid(TComponent* owner = nullptr);
    ~TVextorDBgrid() override;

    TColor ColorFilaA() const { return m_colorFilaA; }
    void SetColorFilaA(TColor c) {
        m_colorFilaA = c;
        Invalidate();
    }
    TColor ColorFilaB() const { return m_colorFilaB; }
    void SetColorFilaB(TColor c) {
        m_colorFilaB = c;
        Invalidate();
    }
    TColor ColorFoco() const { return m_colorFoco; }
    void SetColorFoco(TColor c) {
        m_colorFoco = c;
        Invalidate();
    }

    // "A", "B", "F" set one colour to pColor; "G" resets them.
    void EstablecerColores(bool pBoDefault, QChar pChItem, const Variant& pColor);
    // Links column titles to targets when both arrays have the same last index.
    void CrearVinculos(const QStringList& pCampos, const Variant& pPaths);
    bool Vincular() const { return FVincular; }
    const TStringList& Campos() const { return FCampos; }
    const TStringList& Paths() const { return FPaths; }

    // Opens the link of a column title (right click on it).
    void AbrirVinculo(TColumn* column);

    void SetOptions(TDBGridOptions o) override;
    bool WidgetEvent(QEvent* event) override;

    // Parameter text of the web links: each character as its code plus the offset
    // in three digits, even positions first, then odd ones from the last backwards.
    static QString Encriptar(const QString& text, int offset);
    // Raises EConvertError for a text that is not groups of three digits.
    static QString Desencriptar(const QString& text, int offset);
    // Offset shared with the web application; VEXTOR_PARAM_OFFSET overrides it.
    static int DesplazamientoParametros();
    static void SetDesplazamientoParametros(int offset);
    // The web address of a link: the parameter text after "K=" gets the company
    // in its third parameter and the filter text appended.
    static QString ArmarDireccion(const QString& target, const QString& filtro, const QString& empresa);
    // Command line of a program link: target, a blank, the filter as one quoted argument.
    static QString ArmarComando(const QString& target, const QString& filtro);
    static void Register();

protected:
    void DrawColumnCell(const QRect& rect, int dataCol, TColumn* column, TGridDrawState state) override;
    void Scroll(int distance) override;

private:
    int linkIndexOf(TColumn* column) const;
    void titleHover(int x, int y);
    TColor m_colorFilaA = clWhite;
    TColor m_colorFilaB = clInfoBk;
    TColor m_colorFoco = clHighlight;
    TStringList FCampos;
    TStringList FPaths;
    bool FVincular = false;
    QRect FCeldaAnterior, FCeldaNueva;
    HMODULE m_params = nullptr;
};
