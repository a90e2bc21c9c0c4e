/*
 * Prints the notes that a query returns. PImprimirNota converts the caller's texts and passes them
 * to imprimir, which runs the query over the caller's connection and flattens each note, with its
 * alert and attached files, into one in-memory row of six texts. A page is then laid out whose
 * master band is bound to those rows. The prepared pages go either to the file named by
 * VTXNOTA_REGISTRO or to the preview window.
 */
#include "erp/aux-libs/VtxNota.h"

#include "platform/data/ClientDataSet.h"
#include "platform/data/Provider.h"
#include "platform/report/ReportDefinition.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportPreview.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QWidget>
#include <exception>
#include <memory>

using namespace report;

namespace {

QString text(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }

const QString kSqlArchivos = QStringLiteral(" SELECT RUT_FILE, DES_FILE FROM GN_NFILE "
                                            " WHERE FOR_NOTA = :P_FOR_NOTA AND RMT_NOTA = :P_RMT_NOTA ");

// An unknown code gives an empty text, and imprimir then leaves the priority out of the alert line
// instead of printing a bare label.
QString prioridad(const QString& code) {
    if (code == QLatin1String("0")) return QStringLiteral("Alta");
    if (code == QLatin1String("1")) return QStringLiteral("Media");
    if (code == QLatin1String("2")) return QStringLiteral("Baja");
    return QString();
}

// Creates one input parameter per distinct :NAME in the command text, ignoring case, so
// :p_for_nota and :P_FOR_NOTA share one. Values are looked up by the upper-cased name, so the keys
// of the hash must be upper case; a name without a value is bound as null. Must run before Open.
void bind(TClientDataSet& ds, const QString& sql, const QHash<QString, Variant>& values) {
    static const QRegularExpression re(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
    QStringList seen;
    for (auto it = re.globalMatch(sql); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (seen.contains(name, Qt::CaseInsensitive)) continue;
        seen << name;
        TParam* p = ds.Params().CreateParam(ftString, name, ptInput);
        p->SetValue(values.value(name.toUpper(), Variant::Null()));
    }
}

// The band takes ownership of the new text object; the returned pointer is borrowed, for setting
// further properties such as stretch.
ReportText* texto(ReportBand* band, const QString& name, const QString& t, double left, double top, double width,
                  double height, double size = 9, bool bold = false) {
    auto o = std::make_unique<ReportText>();
    o->name = name;
    o->text = t;
    o->left = left;
    o->top = top;
    o->width = width;
    o->height = height;
    o->fontSize = size;
    o->bold = bold;
    return static_cast<ReportText*>(band->add(std::move(o)));
}

// The width is read from the page at this moment, so paper and margins must be set before the
// first band is made.
ReportBand* banda(ReportPage* page, const QString& name, BandKind kind, double height) {
    auto b = std::make_unique<ReportBand>();
    b->name = name;
    b->bandKind = kind;
    b->height = height;
    b->width = page->printableWidth();
    return static_cast<ReportBand*>(page->add(std::move(b)));
}

void imprimir(std::uintptr_t hw, TCustomRemoteServer* servidor, const QString& usuario, const QString& forma,
              const QString& campo, const QString& tema, const QString& sql) {
    IAppServer* app = servidor->GetServer();
    // No server interface or a blank command text ends the call silently: no preview and no record
    // file.
    if (!app || sql.trimmed().isEmpty()) return;
    // The P_ values go in upper case, while FOR_NOTA keeps the form name as the caller wrote it.
    const QHash<QString, Variant> valores = {{QStringLiteral("P_FOR_NOTA"), Variant(forma.toUpper())},
                                             {QStringLiteral("P_USU_NOTA"), Variant(usuario.toUpper())},
                                             {QStringLiteral("P_CAM_NOTA"), Variant(campo.toUpper())},
                                             {QStringLiteral("P_CON_CAMP"), Variant(tema.toUpper())},
                                             {QStringLiteral("FOR_NOTA"), Variant(forma)}};

    TClientDataSet notas;
    notas.SetProvider(app);
    notas.SetProviderName(QStringLiteral("DtsPGnNotas"));
    notas.SetCommandText(sql);
    bind(notas, sql, valores);
    notas.Open();

    // The order of these names is the order in which AddRow receives its values below; the report
    // finds the columns by these names, so a change here must be made in the layout too.
    TMemoryReportCursor filas({QStringLiteral("TEMA"), QStringLiteral("ENCABEZADO"), QStringLiteral("LINEAS"),
                               QStringLiteral("TEXTO"), QStringLiteral("ALERTA"), QStringLiteral("ARCHIVOS")});
    auto valor = [&](const char* n) { return notas.FieldByName(QLatin1String(n)); };
    for (notas.First(); !notas.Eof(); notas.Next()) {
        QStringList lineas;
        for (int i = 1; i <= 5; ++i) {
            TField* f = notas.FieldByName(QStringLiteral("DES_NOT%1").arg(i));
            if (!f->IsNull()) lineas << QStringLiteral("%1: ").arg(i) + f->AsString();
        }
        QString alerta;
        if (valor("ALE_NOTA")->AsString() == QLatin1String("S")) {
            alerta = QStringLiteral("Alerta");
            if (!valor("FEC_ALER")->IsNull())
                alerta += QStringLiteral("  Fecha: ") + DateTimeToStr(valor("FEC_ALER")->AsDateTime());
            // Trimmed first, because prioridad compares the whole text and a padded "1 " would
            // match nothing.
            const QString pri = prioridad(Trim(valor("PRI_ALER")->AsString()));
            if (!pri.isEmpty()) alerta += QStringLiteral("  Prioridad: ") + pri;
            alerta += QStringLiteral("  Cumplida: ") + valor("CUM_ALER")->AsString();
            alerta += QStringLiteral("  Correo: ") + valor("COR_ALER")->AsString();
        } else {
            alerta = QStringLiteral("Sin alerta");
        }
        // A second query per note, keyed by the note's form and number. The parameters are created
        // by hand rather than with bind because the number is an integer and bind makes string
        // parameters only.
        TClientDataSet archivos;
        archivos.SetProvider(app);
        archivos.SetProviderName(QStringLiteral("DtsPGnNfile"));
        archivos.SetCommandText(kSqlArchivos);
        archivos.Params()
            .CreateParam(ftString, QStringLiteral("P_FOR_NOTA"), ptInput)
            ->SetValue(valor("FOR_NOTA")->Value());
        archivos.Params()
            .CreateParam(ftInteger, QStringLiteral("P_RMT_NOTA"), ptInput)
            ->SetValue(valor("RMT_NOTA")->Value());
        archivos.Open();
        QStringList files;
        for (archivos.First(); !archivos.Eof(); archivos.Next())
            files << Trim(archivos.FieldByName(QStringLiteral("RUT_FILE"))->AsString()) + QStringLiteral(" — ") +
                         Trim(archivos.FieldByName(QStringLiteral("DES_FILE"))->AsString());
        // The three values are replaced in one arg call, so a percent sign followed by a digit
        // inside a user name is not taken for a placeholder.
        const QString encabezado =
            QStringLiteral("Nota %1 de %2, %3")
                .arg(valor("RMT_NOTA")->AsString(), Trim(valor("USU_NOTA")->AsString()),
                     valor("FEC_NOTA")->IsNull() ? QString() : DateTimeToStr(valor("FEC_NOTA")->AsDateTime()));
        filas.AddRow({Variant(valor("TEM_NOTA")->AsString()), Variant(encabezado),
                      Variant(lineas.join(QLatin1Char('\n'))), Variant(valor("LIT_NOTA")->AsString()), Variant(alerta),
                      Variant(files.isEmpty() ? QStringLiteral("Sin archivos")
                                              : QStringLiteral("Archivos:\n") + files.join(QLatin1Char('\n')))});
    }

    ReportDefinition r;
    r.name = QStringLiteral("frxRptNotas");
    r.title = QStringLiteral("Notas");
    // The report gets the address of filas, so the cursor has to stay alive until prepareReport
    // has read it. QryNotas is the name that the band and the field expressions below refer to.
    r.addDataset(QStringLiteral("frxDBDNotas"), QStringLiteral("QryNotas"), &filas);
    ReportPage* page = r.addPage();
    page->setPaper(ReportPage::Letter);
    page->leftMargin = page->topMargin = page->rightMargin = page->bottomMargin = 10;
    const double w = page->printableWidth();
    ReportBand* cab = banda(page, QStringLiteral("PageHeader1"), BandKind::PageHeader, 44);
    texto(cab, QStringLiteral("MemTitulo"), QStringLiteral("Notas Vextor"), 0, 0, w, 20, 13, true);
    QString origen = QStringLiteral("Forma: ") + forma;
    if (!campo.isEmpty()) origen += QStringLiteral("   ") + campo + QStringLiteral(": ") + tema;
    texto(cab, QStringLiteral("MemOrigen"), origen, 0, 22, w, 16, 9);
    ReportBand* det = banda(page, QStringLiteral("MasterData1"), BandKind::MasterData, 120);
    det->dataSet = QStringLiteral("QryNotas");
    det->stretch = true;
    const QString c = QStringLiteral("[QryNotas.\"%1\"]");
    texto(det, QStringLiteral("MemTema"), c.arg(QStringLiteral("TEMA")), 0, 4, w, 16, 11, true);
    texto(det, QStringLiteral("MemEncabezado"), c.arg(QStringLiteral("ENCABEZADO")), 0, 20, w, 14, 8);
    int top = 36;
    // Four boxes 16 high start at 36, 56, 76 and 96, so the last ends at 112, inside the band's
    // 120. Each may stretch with its text, which is why the band is set to stretch as well.
    for (const char* n : {"LINEAS", "TEXTO", "ALERTA", "ARCHIVOS"}) {
        ReportText* t = texto(det, QStringLiteral("Mem") + QLatin1String(n), c.arg(QLatin1String(n)), 0, top, w, 16);
        t->stretch = StretchMode::Stretch;
        top += 20;
    }

    // Prepared before choosing the output, so the recorded texts come from the same pages the
    // preview would show.
    PreparedReport prepared = prepareReport(r);
    const QString registro = qEnvironmentVariable("VTXNOTA_REGISTRO");
    if (!registro.isEmpty()) {
        QFile f(registro);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(prepared.texts().join(QLatin1Char('\n')).toUtf8());
        return;
    }
    // Widgets need a QApplication; in a process with a plain QCoreApplication, or none, nothing is
    // shown.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QWidget* parent = hw ? QWidget::find(static_cast<WId>(hw)) : nullptr;
    showPreview(prepared, parent);
}

} // namespace

// Called through a pointer of type TPImprimirNota found by name, so name and parameter list must
// stay in step with that type. A null server returns at once; null texts become empty strings.
void PImprimirNota(std::uintptr_t pHwAplicacion, TCustomRemoteServer* pServidor, const char16_t* pCodUsua,
                   const char16_t* pForma, const char16_t* pCampo, const char16_t* pTema, const char16_t*,
                   const char16_t* pSql) {
    if (!pServidor) return;
    // Nothing escapes into the caller: it is another module.
    try {
        imprimir(pHwAplicacion, pServidor, text(pCodUsua), text(pForma), text(pCampo), text(pTema), text(pSql));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "VtxNota: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "VtxNota: no se pudo imprimir la nota\n");
    }
}
