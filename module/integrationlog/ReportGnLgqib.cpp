/*
 * Builds the integration log report as a tree of objects in memory: a page that owns three bands,
 * which own the texts, lines and logo. The texts carry bracketed expressions rather than values;
 * fields are found through the two cursors registered under their user names, and the session
 * values come from the get-value callback. Small helpers create an object, fill it and pass its
 * ownership to its band or page. Paper and margins have to be set before the bands, whose widths
 * are taken from the printable area.
 */
#include "module/integrationlog/ReportGnLgqib.h"

using namespace report;

// With no else between the tests, a name that contains two of the keys ends with the value of the
// later one, and a name that contains none leaves Value as the caller passed it.
void frxRptGnLgqibGetValue(const TValoresReporteGnLgqib& v, const QString& VarName, Variant& Value) {
    if (VarName.contains(QLatin1String("gSmCodEmpr"))) Value = Variant(std::int16_t(v.Empresa));
    if (VarName.contains(QLatin1String("gStNomProg"))) Value = Variant(QStringLiteral("KGnLgqib"));
    if (VarName.contains(QLatin1String("gStCodUsua"))) Value = Variant(v.Usuario);
    if (VarName.contains(QLatin1String("gStDateFormat"))) Value = Variant(v.DateFormat);
}

namespace {

// The band becomes the owner; the pointer returned is borrowed, for callers that still change
// alignment, style or stretching. The cast counts on add giving back the very object it received.
ReportText* texto(ReportBand* band, const QString& name, const QString& text, double left, double top, double width,
                  double height, double size = 8, bool bold = false) {
    auto t = std::make_unique<ReportText>();
    t->name = name;
    t->text = text;
    t->left = left;
    t->top = top;
    t->width = width;
    t->height = height;
    t->fontName = QStringLiteral("Arial");
    t->fontSize = size;
    t->bold = bold;
    return static_cast<ReportText*>(band->add(std::move(t)));
}

// Takes its width from the page at the moment of the call, so a later change of paper or margins
// would not reach the band.
ReportBand* banda(ReportPage* page, const QString& name, BandKind kind, double height) {
    auto b = std::make_unique<ReportBand>();
    b->name = name;
    b->bandKind = kind;
    b->height = height;
    b->width = page->printableWidth();
    return static_cast<ReportBand*>(page->add(std::move(b)));
}

void linea(ReportBand* band, const QString& name, double top, double width) {
    auto l = std::make_unique<ReportLine>();
    l->name = name;
    l->top = top;
    l->width = width;
    l->height = 0;
    band->add(std::move(l));
}

} // namespace

std::unique_ptr<ReportDefinition> CrearReporteGnLgqib(IReportCursor* pLog, IReportCursor* pEmpresa,
                                                      std::function<void(const QString&, Variant&)> pGetValue) {
    auto r = std::make_unique<ReportDefinition>();
    r->name = QStringLiteral("frxRptGnLgqib");
    r->title = QStringLiteral("Log Integracion");
    r->previewEditable = false;
    r->pdf.author = QStringLiteral("FastReport");
    r->pdf.quality = 95;
    r->pdf.title = QStringLiteral("Log Integracion");
    r->addDataset(QStringLiteral("frxDBDGnEmpre"), QStringLiteral("QryGnEmpre"), pEmpresa);
    // QryGnLgqib is the name the detail band and its field expressions use, so a change here has
    // to be made in those strings too.
    r->addDataset(QStringLiteral("frxDBDGnLgqib"), QStringLiteral("QryGnLgqib"), pLog);
    r->setVariable(QStringLiteral(" Globales"), QStringLiteral("gStCodUsua"));
    r->setVariable(QStringLiteral(" Globales"), QStringLiteral("gStDateFormat"));
    r->setVariable(QStringLiteral(" Globales"), QStringLiteral("gStNomProg"));
    r->setVariable(QStringLiteral(" Reporte"), QStringLiteral("gSmCodEmpr"));
    r->onGetValue = std::move(pGetValue);

    ReportPage* page = r->addPage();
    page->setPaper(ReportPage::Letter);
    page->leftMargin = page->topMargin = page->rightMargin = page->bottomMargin = 10;
    // Letter is 215.9 mm wide; less two margins of 10 mm that leaves 195.9 mm, or 740.4 at 96
    // units per inch.
    const double w = page->printableWidth(); // 740.4 units

    ReportBand* cab = banda(page, QStringLiteral("PageHeader1"), BandKind::PageHeader, 90);
    {
        auto logo = std::make_unique<ReportPicture>();
        logo->name = QStringLiteral("PicLogo");
        logo->dataSet = QStringLiteral("QryGnEmpre");
        logo->dataField = QStringLiteral("BMP_REPO");
        logo->width = 110;
        logo->height = 75;
        cab->add(std::move(logo));
        texto(cab, QStringLiteral("MemNomEmpr"), QStringLiteral("[QryGnEmpre.\"NOM_EMPR\"]"), 120, 0, 420, 20, 12,
              true);
        texto(cab, QStringLiteral("MemNitEmpr"), QStringLiteral("NIT: [QryGnEmpre.\"NIT_EMPR\"]"), 120, 21, 420, 16, 9);
        texto(cab, QStringLiteral("MemTitulo1"), QStringLiteral("Generales -Integracion Tervane/Quibo Lunderhal"), 120,
              40, 420, 18, 10, true);
        texto(cab, QStringLiteral("MemTitulo2"), QStringLiteral("Log Integracion"), 120, 58, 420, 18, 10, true);
        // The right column starts at w - 180 = 560.4, past the titles, which end at 120 + 420 =
        // 540. The captions go through fromUtf8 because of the accent in Página.
        for (auto [n, s, top] :
             {std::tuple{"MemPagina", "Página: [PAGE#]", 0.0}, std::tuple{"MemFecha", "Fecha: [DATE]", 16.0},
              std::tuple{"MemHora", "Hora: [TIME]", 32.0}}) {
            ReportText* t = texto(cab, QString::fromLatin1(n), QString::fromUtf8(s), w - 180, top, 180, 16, 8);
            t->hAlign = HAlign::Right;
        }
        linea(cab, QStringLiteral("LinCabecera"), 84, w);
    }

    ReportBand* det = banda(page, QStringLiteral("MasterData1"), BandKind::MasterData, 92);
    det->dataSet = QStringLiteral("QryGnLgqib");
    det->stretch = true;
    det->printIfDetailEmpty = true;
    {
        // Template for a field expression: with RMT_LOGE it gives [QryGnLgqib."RMT_LOGE"].
        const QString ds = QStringLiteral("[QryGnLgqib.\"%1\"]");
        texto(det, QStringLiteral("MemLblSecuencial"), QStringLiteral("Secuencial"), 0, 4, 90, 16, 8, true);
        texto(det, QStringLiteral("MemRmtLoge"), ds.arg(QStringLiteral("RMT_LOGE")), 92, 4, 110, 16);
        texto(det, QStringLiteral("MemLblIdfQuib"), QStringLiteral("Identificador Quibo"), 220, 4, 110, 16, 8, true);
        texto(det, QStringLiteral("MemIdfQuib"), ds.arg(QStringLiteral("IDF_QUIB")), 332, 4, w - 332, 16);
        texto(det, QStringLiteral("MemLblSerie"), QStringLiteral("Serie:"), 0, 20, 90, 16, 8, true);
        texto(det, QStringLiteral("MemCodSedc"), ds.arg(QStringLiteral("COD_SEDC")), 92, 20, 80, 16);
        texto(det, QStringLiteral("MemNomSedc"), ds.arg(QStringLiteral("NOM_SEDC")), 176, 20, w - 176, 16);
        texto(det, QStringLiteral("MemLblSubSerie"), QStringLiteral("SubSerie:"), 0, 36, 90, 16, 8, true);
        texto(det, QStringLiteral("MemCodSudc"), ds.arg(QStringLiteral("COD_SUDC")), 92, 36, 80, 16);
        texto(det, QStringLiteral("MemNomSudc"), ds.arg(QStringLiteral("NOM_SUDC")), 176, 36, w - 176, 16);
        texto(det, QStringLiteral("MemLblMensaje"), QStringLiteral("Mensaje:"), 0, 52, 90, 16, 8, true);
        // The message gets the full width below its label and may grow downwards, which the band's
        // own stretch setting allows for.
        ReportText* men = texto(det, QStringLiteral("MemMenResp"), ds.arg(QStringLiteral("MEN_RESP")), 0, 68, w, 16);
        men->stretch = StretchMode::Stretch;
        linea(det, QStringLiteral("LinDetalle"), 88, w);
    }

    ReportBand* pie = banda(page, QStringLiteral("PageFooter1"), BandKind::PageFooter, 40);
    {
        linea(pie, QStringLiteral("LinPie"), 2, w);
        texto(pie, QStringLiteral("MemNomProg"), QStringLiteral("Vextor: [gStNomProg]"), 0, 6, 300, 16);
        texto(pie, QStringLiteral("MemCodUsua"), QStringLiteral("Usuario: [gStCodUsua]"), 0, 22, 300, 16);
        // Starts at w - 300 = 440.4, clear of the left column, which ends at 300.
        ReportText* by =
            texto(pie, QStringLiteral("MemVextorBy"), QStringLiteral("Vextor by Tervane"), w - 300, 6, 300, 16);
        by->hAlign = HAlign::Right;
        ReportText* corv = texto(pie, QStringLiteral("MemCorvanta"), QStringLiteral("Corvanta"), w - 300, 22, 300, 16);
        corv->hAlign = HAlign::Right;
        corv->italic = true;
    }
    return r;
}

// The lambda holds its own copy of pValores, so the report can still ask for the values after this
// call has returned and the caller's structure is gone.
std::unique_ptr<ReportDefinition> CrearReporteGnLgqib(IReportCursor* pLog, IReportCursor* pEmpresa,
                                                      const TValoresReporteGnLgqib& pValores) {
    return CrearReporteGnLgqib(pLog, pEmpresa,
                               [pValores](const QString& n, Variant& v) { frxRptGnLgqibGetValue(pValores, n, v); });
}
