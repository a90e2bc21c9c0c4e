/*
 * Draws a data grid with striped rows and a coloured current row, and turns column titles into
 * links. CrearVinculos fills two parallel lists, fields and targets, and sets FVincular; until
 * then mouse events go straight to TDBGrid. After that, a move over the titles restyles them and a
 * plain right click on a linked one reaches AbrirVinculo. A target is either run as a program with
 * the record's filter as an argument, or opened as a web address whose parameter text is decoded,
 * completed and encoded again with the shared offset.
 */
#include "module/framework/components/UVextorDBgrid.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/FormReader.h"
#include "platform/ui/Forms.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace {

// Negative means not resolved yet; DesplazamientoParametros fills it on first use for every grid
// of the process.
int g_offset = -1;

// A column with one of these colours keeps it in striped rows and in the current row alike; other
// column colours are painted over.
bool keepsOwnColour(TColor c) { return c == 15329769 || c == 8421504 || c == SysColor(0) || c == SysColor(3); }

} // namespace

void TVextorDBgrid::Register() {
    RegisterComponentClass<TVextorDBgrid>(QStringLiteral("TDBGrid"));
    auto color = [](const char* name, void (TVextorDBgrid::*set)(TColor)) {
        RegisterProperty(QStringLiteral("TVextorDBgrid"), QLatin1String(name),
                         [set](TComponent* c, const TPropValue& v, TFormReadContext&) {
                             (static_cast<TVextorDBgrid*>(c)->*set)(TColor(v.AsColor()));
                         });
    };
    color("ColorFilaA", &TVextorDBgrid::SetColorFilaA);
    color("ColorFilaB", &TVextorDBgrid::SetColorFilaB);
    color("ColorFoco", &TVextorDBgrid::SetColorFoco);
}

namespace {
const bool kRegistered = (TVextorDBgrid::Register(), true);
} // namespace

TVextorDBgrid::TVextorDBgrid(TComponent* owner) : TDBGrid(owner) {
    SetDefaultDrawing(false);
    // Sends the inherited options through the override below, so the forced flags hold from
    // construction on.
    SetOptions(Options());
}

TVextorDBgrid::~TVextorDBgrid() {
    if (m_params) FreeLibrary(m_params);
}

// Whatever the caller asks for, editing and the permanent editor stay on and row selection stays
// off.
void TVextorDBgrid::SetOptions(TDBGridOptions o) {
    TDBGrid::SetOptions((o | dgEditing | dgAlwaysShowEditor) & ~dgRowSelect);
}

// Brush and font must be set before the two drawing calls at the end, which paint with what the
// canvas holds. Outside the current row the record number picks the stripe: record 1 gets
// ColorFilaA, record 2 ColorFilaB.
void TVextorDBgrid::DrawColumnCell(const QRect& rect, int dataCol, TColumn* column, TGridDrawState state) {
    TColor own = column ? column->Color() : clWindow;
    TCanvas& cv = Canvas();
    if (PaintingCurrentRow()) {
        if (keepsOwnColour(own)) {
            cv.Brush.Color = own;
            cv.Font.SetColor(clWindowText);
        } else {
            cv.Brush.Color = m_colorFoco;
            cv.Font.SetColor(clHighlightText);
        }
    } else {
        if (keepsOwnColour(own))
            cv.Brush.Color = own;
        else
            cv.Brush.Color = (PaintingRecNo() % 2 != 0) ? m_colorFilaA : m_colorFilaB;
        if (column) cv.Font.SetColor(column->Font.Color());
    }
    DefaultDrawColumnCell(rect, dataCol, column, state);
    TDBGrid::DrawColumnCell(rect, dataCol, column, state);
}

void TVextorDBgrid::Scroll(int distance) {
    TDBGrid::Scroll(distance);
    // The focus colour follows the current record, so the row just left has to be painted again
    // too.
    Invalidate();
}

void TVextorDBgrid::EstablecerColores(bool pBoDefault, QChar pChItem, const Variant& pColor) {
    // Read only by the letters that take a colour, so "G" can be called with an empty Variant.
    auto color = [&] { return TColor(pColor.toInt()); };
    switch (pChItem.toUpper().unicode()) {
    case 'A': m_colorFilaA = color(); break;
    case 'B': m_colorFilaB = color(); break;
    case 'F': m_colorFoco = color(); break;
    case 'G':
        // True gives both rows the same colour, which hides the stripes and leaves the focus
        // colour alone; false puts back the three initial colours.
        if (pBoDefault) {
            m_colorFilaA = clInfoBk;
            m_colorFilaB = clInfoBk;
        } else {
            m_colorFilaA = clWhite;
            m_colorFilaB = clInfoBk;
            m_colorFoco = clHighlight;
        }
        break;
    default: break;
    }
    Repaint();
}

void TVextorDBgrid::CrearVinculos(const QStringList& pCampos, const Variant& pPaths) {
    // Three fields need an array whose high bound is 2; on a mismatch nothing is linked and no
    // error is raised.
    if (!VarIsArray(pPaths) || pCampos.size() - 1 != VarArrayHighBound(pPaths, 1)) return;
    FVincular = true;
    int low = VarArrayLowBound(pPaths, 1);
    for (int i = 0; i < pCampos.size(); ++i) {
        // Links are appended: after a second call for the same field the earlier target still
        // wins, because linkIndexOf stops at the first match.
        FCampos.Add(pCampos[i]);
        FPaths.Add(VarToStr(pPaths[low + i]));
    }
}

int TVextorDBgrid::linkIndexOf(TColumn* column) const {
    if (!column || !FVincular) return -1;
    TField* f = column->Field();
    QString name = f ? f->FieldName() : column->FieldName();
    for (int i = 0; i < FCampos.Count(); ++i)
        if (FCampos.Get(i).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void TVextorDBgrid::titleHover(int x, int y) {
    TGridCoord c = MouseCoord(x, y);
    if (!(Options() & dgTitles) || c.Y != 0) return;
    int hovered = RawToDataColumn(c.X);
    for (int i = 0; i < Model()->columnCount(); ++i) {
        TColumn* col = Model()->ColumnAt(i);
        TColumnTitle& t = col->Title();
        // With the handler detached the font changes raise no notification each; TitlesChanged
        // reports them together after the loop. All columns are visited so that the title the
        // pointer has left loses its underline.
        t.Font.OnChange = nullptr;
        t.Font.SetColor(clBlack);
        t.Font.SetStyle(fsBold);
        if (i == hovered && linkIndexOf(col) >= 0) {
            t.Font.SetColor(clBlue);
            t.Font.SetStyle(fsBold | fsUnderline);
        }
    }
    TitlesChanged();
}

bool TVextorDBgrid::WidgetEvent(QEvent* e) {
    if (FVincular && e->type() == QEvent::MouseMove) {
        auto* me = static_cast<QMouseEvent*>(e);
        // Going through global coordinates gives a position relative to Widget() whichever widget
        // received the event.
        QPoint p = Widget()->mapFromGlobal(me->globalPosition().toPoint());
        titleHover(p.x(), p.y());
    } else if (FVincular && e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::RightButton && me->modifiers() == Qt::NoModifier) {
            QPoint p = Widget()->mapFromGlobal(me->globalPosition().toPoint());
            TGridCoord c = MouseCoord(p.x(), p.y());
            if ((Options() & dgTitles) && c.Y == 0) {
                TColumn* col = Model()->ColumnAt(RawToDataColumn(c.X));
                if (linkIndexOf(col) >= 0) {
                    // Qt does not support exceptions leaving an event handler, so they are
                    // reported here.
                    try {
                        AbrirVinculo(col);
                    } catch (const Exception& ex) {
                        Application()->HandleException(this, ex);
                    }
                    return true;
                }
            }
        }
    }
    return TDBGrid::WidgetEvent(e);
}

QString TVextorDBgrid::ArmarComando(const QString& target, const QString& filtro) {
    // One argument whatever the record holds: quotes escaped, and backslashes
    // before a quote (or the closing one) doubled, as command lines are split.
    QString arg = QStringLiteral("\"");
    // Length of the backslash run not yet written, since what follows decides how many are needed.
    // One backslash stays one before an ordinary character, becomes three before a quote (2 * 1 +
    // 1) and two at the end, where it would otherwise escape the closing quote.
    int backslashes = 0;
    for (QChar c : filtro) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"'))
            arg += QString(backslashes * 2 + 1, QLatin1Char('\\')) + c;
        else
            arg += QString(backslashes, QLatin1Char('\\')) + c;
        backslashes = 0;
    }
    arg += QString(backslashes * 2, QLatin1Char('\\')) + QLatin1Char('"');
    return target + QLatin1Char(' ') + arg;
}

QString TVextorDBgrid::ArmarDireccion(const QString& target, const QString& filtro, const QString& empresa) {
    int pos = target.indexOf(QLatin1String("K="), 0, Qt::CaseInsensitive);
    if (pos < 0) return target;
    const int offset = DesplazamientoParametros();
    QString text = Desencriptar(target.mid(pos + 2), offset);
    QStringList params = text.split(QLatin1Char('&'));
    if (params.size() >= 3) {
        QString& third = params[2];
        int digits = 0;
        while (digits < third.size() && third[digits].isDigit()) ++digits;
        // Only the leading digits are replaced: "12X" with company "7" becomes "7X".
        third = empresa + third.mid(digits);
    }
    text = params.join(QLatin1Char('&'));
    const QString quoted = QLatin1Char('"') + filtro + QLatin1Char('"');
    // Up to six parameters, the filter becomes a new one; from seven on it is joined to the last
    // with a blank.
    if (text.count(QLatin1Char('&')) < 6)
        text += QLatin1Char('&') + quoted;
    else
        text += QLatin1Char(' ') + quoted;
    return target.left(pos + 2) + Encriptar(text, offset);
}

void TVextorDBgrid::AbrirVinculo(TColumn* column) {
    int link = linkIndexOf(column);
    if (link < 0) return;
    TField* field = column->Field();
    QString filtro;
    if (field && !field->DisplayText().isEmpty())
        filtro = QStringLiteral("AND ") + field->FieldName() + QLatin1Char('=') + field->DisplayText();
    const QString target = FPaths.Get(link);
    // "HTTP" anywhere in the target, in any case, makes it a web address; anything else is run as
    // a command.
    if (!target.contains(QLatin1String("HTTP"), Qt::CaseInsensitive)) {
        WinExec(ArmarComando(target, filtro), SW_SHOWNORMAL);
        return;
    }
    QString empresa;
    TDataSet* ds = DataSet();
    // The company of the current record goes before the application's Tag.
    if (TField* emp = ds ? ds->FindField(QStringLiteral("COD_EMPR")) : nullptr)
        empresa = emp->AsString();
    else
        empresa = QString::number(Application()->Tag());
    QString url = ArmarDireccion(target, filtro, empresa);
    if (!m_params) m_params = LoadLibrary(QStringLiteral("VtxParams.dll"));
    if (!m_params)
        throw Exception(
            QStringLiteral("No ha sido posible encontrar la librería de parámetros Vextor Tervane: VtxParams.dll") +
            QLatin1Char('\r') + QStringLiteral("Verifique con el administrador del sistema por favor."));
    using TSetParams = void (*)(const char16_t*);
    if (auto fn = reinterpret_cast<TSetParams>(GetProcAddress(m_params, "SetParams"))) {
        const QString text = QStringLiteral("Vextor by Tervane V14.0");
        fn(reinterpret_cast<const char16_t*>(text.utf16()));
    }
    ShellExecute(QStringLiteral("iexplore.exe"), url, QStringLiteral("open"), QString(), SW_SHOWNORMAL);
}

int TVextorDBgrid::DesplazamientoParametros() {
    if (g_offset < 0) {
        bool ok = false;
        int v = qEnvironmentVariableIntValue("VEXTOR_PARAM_OFFSET", &ok);
        // Values outside 0 to 899, or not numeric, fall back to 100.
        g_offset = ok && v >= 0 && v < 900 ? v : 100;
    }
    return g_offset;
}

// A negative offset makes the next DesplazamientoParametros call read the environment again.
void TVextorDBgrid::SetDesplazamientoParametros(int offset) { g_offset = offset; }

QString TVextorDBgrid::Encriptar(const QString& text, int offset) {
    // Without this return the second loop would start at 0 and read text[0] of an empty string.
    // With offset 100, "ABCDE" is reordered to "BDECA" and becomes 166 168 169 167 165, without
    // the blanks.
    if (text.isEmpty()) return QString();
    QString order;
    for (int i = 1; i < text.size(); i += 2) order += text[i];                // second, fourth, ...
    for (int i = (text.size() - 1) / 2 * 2; i >= 0; i -= 2) order += text[i]; // odd positions from the last back
    QString out;
    for (QChar c : order) {
        int code = c.unicode() + offset;
        // A fourth digit would shift every group after it; with offset 100 the highest character
        // code is 899.
        if (code > 999)
            throw EConvertError(QStringLiteral("El carácter '%1' no se puede codificar en los parámetros").arg(c));
        out += QStringLiteral("%1").arg(code, 3, 10, QLatin1Char('0'));
    }
    return out;
}

QString TVextorDBgrid::Desencriptar(const QString& text, int offset) {
    if (text.size() % 3 != 0)
        throw EConvertError(QStringLiteral("Parámetros no válidos: la longitud no es múltiplo de tres"));
    QString chars;
    for (int i = 0; i < text.size(); i += 3) {
        bool ok = false;
        int code = text.mid(i, 3).toInt(&ok) - offset;
        // The digits are tested one by one because toInt also accepts signs and blanks, as in
        // "+12". A negative code means the group is smaller than the offset.
        if (!ok || !text[i].isDigit() || !text[i + 1].isDigit() || !text[i + 2].isDigit() || code < 0)
            throw EConvertError(QStringLiteral("Parámetros no válidos: '%1' no es un código").arg(text.mid(i, 3)));
        chars += QChar(code);
    }
    // Odd output positions come from the end backwards, even ones from the start.
    const int n = chars.size();
    QString out(n, QChar());
    // "BDECA" is taken from both ends, A, B, C, D, E, which undoes the order of Encriptar.
    int front = 0, back = n - 1;
    for (int pos = 0; pos < n; ++pos) out[pos] = (pos % 2 == 0) ? chars[back--] : chars[front++];
    return out;
}
