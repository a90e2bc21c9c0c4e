/*
 * Lists the reports saved for one program and previews, prints or exports the chosen one over the
 * rows of the caller's query. The caller first assigns a session (window, server, program, user,
 * query, parameters), which is kept for the whole process, and then asks for the screen; the
 * screen takes all its context from that session. Every button loads the selected design afresh,
 * binds it to the query's rows and passes it to the preview, the printer or a PDF file. Errors on
 * the way are thrown and end up in the status label.
 */
#include "erp/aux-libs/VtxManRepo.h"

#include "platform/data/ClientDataSet.h"
#include "platform/data/Provider.h"
#include "platform/report/DataSetCursor.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportRender.h"
#include "platform/report/ReportStorage.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <QDateTime>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>

namespace {

QString texto(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }
QString puntero(const void* p) { return p ? QStringLiteral("1") : QStringLiteral("0"); }
QString enUnaLinea(QString s) {
    s.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return s;
}

// True means record mode is on, whether or not the line could be written. MostrarPantalla relies
// on this to stay without a window.
bool registrar(const QStringList& campos) {
    const QByteArray archivo = qgetenv("VTXMANREPO_REGISTRO");
    if (archivo.isEmpty()) return false;
    QFile f(QString::fromLocal8Bit(archivo));
    if (f.open(QIODevice::Append)) f.write((campos.join(QLatin1Char('|')) + QLatin1Char('\n')).toUtf8());
    return true;
}

// What the screen needs to know about its caller. The texts and parameters are held here, but
// Servidor is a borrowed pointer that must stay valid for as long as the screen may be shown.
struct TSesion {
    std::intptr_t Ventana = 0;
    TCustomRemoteServer* Servidor = nullptr;
    QString Programa, Usuario, Sql;
    std::optional<Variant> Parametros;
};
// One session per process: a new assignment replaces the former one, also for a screen that is
// still open.
TSesion& sesion() {
    static TSesion s;
    return s;
}

// Both sides are upper-cased, so the program code matches in any case. The parameter names must
// equal those given to CreateParam.
const QString kSqlReportes = QStringLiteral(
    " SELECT RMT_DREP, NOM_DREP, ACT_HORA, ACT_USUA FROM GN_DREPO  WHERE UPPER(FOR_DREP) = UPPER(:P_FOR_DREP) ");
const QString kSqlPlantilla = QStringLiteral(
    " SELECT REP_PLAN FROM GN_DREPO  WHERE UPPER(FOR_DREP) = UPPER(:P_FOR_DREP) AND RMT_DREP = :P_RMT_DREP ");

QString mensajeError(const std::exception& e) {
    // An Exception carries its text as a QString, which keeps accented letters whatever the
    // locale; other exceptions offer only the bytes of what().
    if (auto* x = dynamic_cast<const Exception*>(&e)) return x->Message;
    return QString::fromLocal8Bit(e.what());
}

// Day first, as the ERP shows dates (the library has no format settings of its own).
QString fecha(TDateTime t) {
    // A TDateTime counts days from 30 December 1899, with the time as a fraction of a day:
    // 45292.75 gives 01/01/2024, and 0.75 * 86400000 = 64800000 ms gives 18:00. Rounding to whole
    // milliseconds keeps a tiny binary error from showing the minute before.
    return QDateTime(QDate(1899, 12, 30).addDays(qint64(std::floor(t))), QTime(0, 0))
        .addMSecs(qint64(std::llround((t - std::floor(t)) * 86400000.0)))
        .toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QPushButton* boton(const QString& t, const char* nombre) {
    auto* b = new QPushButton(t);
    b->setObjectName(QLatin1String(nombre));
    return b;
}

// A saved report prepared over the master query's rows: every dataset of the
// definition reads them.
class TReporteGuardado {
public:
    // Loads the design first and runs the master query only afterwards, so a missing or empty
    // design costs no query. The session must have a server, which MostrarPantalla checks before
    // the form exists.
    explicit TReporteGuardado(int numero) {
        const TSesion& s = sesion();
        TClientDataSet plantilla;
        plantilla.SetProvider(s.Servidor->GetServer());
        plantilla.SetProviderName(QStringLiteral("DtsPDRepo"));
        plantilla.SetCommandText(kSqlPlantilla);
        plantilla.Params().CreateParam(ftString, QStringLiteral("P_FOR_DREP"), ptInput)->SetValue(Variant(s.Programa));
        plantilla.Params().CreateParam(ftInteger, QStringLiteral("P_RMT_DREP"), ptInput)->SetValue(Variant(numero));
        plantilla.Open();
        // The list is read once when the form opens, so a report on it may have been deleted
        // since.
        if (plantilla.IsEmpty()) throw Exception(QStringLiteral("El reporte %1 ya no existe.").arg(numero));
        const QByteArray datos = plantilla.FieldByName(QStringLiteral("REP_PLAN"))->AsBytes();
        if (datos.isEmpty()) throw Exception(QStringLiteral("El reporte %1 no tiene diseño guardado.").arg(numero));
        report::loadReport(m_definicion, datos);
        // With a blank query the datasets are left as loadReport produced them.
        if (!Trim(s.Sql).isEmpty()) {
            m_filas.SetProvider(s.Servidor->GetServer());
            m_filas.SetProviderName(QStringLiteral("DtsPTemporal"));
            m_filas.SetCommandText(s.Sql);
            if (s.Parametros) UnpackParams(*s.Parametros, m_filas.Params());
            m_filas.Open();
            m_cursor.SetDataSet(&m_filas);
            // Datasets that have no cursor yet all get the same one. They keep the address of a
            // member of this object, so it must neither move nor be destroyed while the definition
            // is in use.
            for (report::ReportDataset& d : m_definicion.datasets)
                if (!d.cursor) d.cursor = &m_cursor;
        }
    }
    // Call it while this object is alive, since the datasets read their rows through its cursor.
    report::PreparedReport Preparar() { return report::prepareReport(m_definicion); }

private:
    report::ReportDefinition m_definicion;
    // Declared before the cursor that points to it, so that it is destroyed after it.
    TClientDataSet m_filas;
    TDataSetCursor m_cursor;
};

// The form with the list and its buttons. Preview, print and export go through accion, which loads
// the report and catches the errors, so those three methods can simply throw.
class TFrmManRepo : public QDialog {
public:
    explicit TFrmManRepo(QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("FrmManRepo"));
        setWindowTitle(QStringLiteral("Vextor - Administrador de Reportes ") + sesion().Programa);
        auto* raiz = new QVBoxLayout(this);
        m_lista = new QTreeWidget;
        m_lista->setObjectName(QStringLiteral("LstReportes"));
        m_lista->setHeaderLabels({QStringLiteral("Reporte"), QStringLiteral("Fecha"), QStringLiteral("Autor")});
        m_lista->setRootIsDecorated(false);
        m_lista->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        raiz->addWidget(m_lista, 1);
        m_estado = new QLabel;
        m_estado->setObjectName(QStringLiteral("LblEstado"));
        m_estado->setWordWrap(true);
        raiz->addWidget(m_estado);
        auto* botones = new QHBoxLayout;
        auto* vista = boton(QStringLiteral("&Vista Preliminar"), "BtnPreview");
        auto* imprimir = boton(QStringLiteral("&Imprimir"), "BtnImprimir");
        auto* exportar = boton(QStringLiteral("&Exportar PDF"), "BtnExportar");
        auto* cerrar = boton(QStringLiteral("&Cerrar"), "BtnCerrar");
        botones->addStretch();
        for (QPushButton* b : {vista, imprimir, exportar, cerrar}) botones->addWidget(b);
        raiz->addLayout(botones);
        connect(vista, &QPushButton::clicked, this, [this] { accion([this](TReporteGuardado& r) { preview(r); }); });
        connect(imprimir, &QPushButton::clicked, this,
                [this] { accion([this](TReporteGuardado& r) { imprimirReporte(r); }); });
        connect(exportar, &QPushButton::clicked, this,
                [this] { accion([this](TReporteGuardado& r) { exportarPdf(r); }); });
        connect(cerrar, &QPushButton::clicked, this, &QDialog::accept);
        // Must follow the creation of the list and the status label, as it writes to both. An
        // error of the query leaves the constructor and is caught in MostrarPantalla.
        llenar();
        resize(600, 340);
    }

private:
    void llenar() {
        const TSesion& s = sesion();
        TClientDataSet ds;
        ds.SetProvider(s.Servidor->GetServer());
        ds.SetProviderName(QStringLiteral("DtsPDRepo"));
        ds.SetCommandText(kSqlReportes);
        ds.Params().CreateParam(ftString, QStringLiteral("P_FOR_DREP"), ptInput)->SetValue(Variant(s.Programa));
        ds.Open();
        for (ds.First(); !ds.Eof(); ds.Next()) {
            TField* hora = ds.FieldByName(QStringLiteral("ACT_HORA"));
            // The item has no owner until addTopLevelItem hands it to the list. A null date shows
            // as an empty cell instead of as the day zero of 1899.
            auto* item = new QTreeWidgetItem({Trim(ds.FieldByName(QStringLiteral("NOM_DREP"))->AsString()),
                                              hora->IsNull() ? QString() : fecha(hora->AsDateTime()),
                                              Trim(ds.FieldByName(QStringLiteral("ACT_USUA"))->AsString())});
            // The report number is not shown; it travels with the row, and accion reads it back
            // from the same column and role.
            item->setData(0, Qt::UserRole, ds.FieldByName(QStringLiteral("RMT_DREP"))->AsInteger());
            m_lista->addTopLevelItem(item);
        }
        // Selecting the first row makes the buttons work at once. With an empty list there is no
        // current item and accion returns without doing anything.
        if (m_lista->topLevelItemCount() > 0)
            m_lista->setCurrentItem(m_lista->topLevelItem(0));
        else
            m_estado->setText(QStringLiteral("El programa no tiene reportes guardados."));
    }
    // Builds the report for each click, so a design or data changed on the server since the last
    // one is picked up. The report lives on the stack until f returns, which means f must finish
    // with it and not keep a reference.
    void accion(const std::function<void(TReporteGuardado&)>& f) {
        QTreeWidgetItem* item = m_lista->currentItem();
        if (!item) return;
        m_estado->clear();
        try {
            TReporteGuardado r(item->data(0, Qt::UserRole).toInt());
            f(r);
        } catch (const std::exception& e) {
            m_estado->setText(mensajeError(e));
        } catch (...) {
            m_estado->setText(QStringLiteral("No se pudo preparar el reporte."));
        }
    }
    void preview(TReporteGuardado& r) {
        report::ReportPreview v(r.Preparar(), this);
        v.setObjectName(QStringLiteral("VistaPreliminar"));
        // exec waits until the preview is closed, so the report and its rows stay alive behind it.
        v.exec();
    }
    void imprimirReporte(TReporteGuardado& r) {
        QPrinter impresora;
        QString error;
        // A false result without an error text is taken as an ending that needs no message; with a
        // text it is thrown, and accion shows it.
        if (!report::printReport(r.Preparar(), impresora, true, this, &error) && !error.isEmpty())
            throw Exception(error);
    }
    void exportarPdf(TReporteGuardado& r) {
        QFileDialog dlg(this, QStringLiteral("Exportar reporte"), QString(), QStringLiteral("Documento PDF (*.pdf)"));
        dlg.setObjectName(QStringLiteral("DlgExportar"));
        // Qt's own dialog is used in place of the desktop's, so it behaves the same on every
        // desktop and can be found by its object name.
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        // Typing "ventas" saves "ventas.pdf"; a name that already has a suffix is left alone.
        dlg.setDefaultSuffix(QStringLiteral("pdf"));
        // Leaving here on cancel comes before Preparar, so no report is prepared for nothing.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
        const QString archivo = dlg.selectedFiles().first();
        QString error;
        if (!report::exportPdf(r.Preparar(), archivo, &error))
            throw Exception(error.isEmpty() ? QStringLiteral("No se pudo escribir ") + archivo : error);
        m_estado->setText(QStringLiteral("Reporte exportado a ") + archivo);
    }
    QTreeWidget* m_lista;
    QLabel* m_estado;
};

} // namespace

extern "C" {

// Has to be called before MostrarPantalla, which does nothing without a server. The texts are
// copied, so the caller's buffers may be released on return.
void PAsignarSesionReportes(std::intptr_t pHwAplicacion, TCustomRemoteServer* pServidor, const char16_t* pStCodProg,
                            const char16_t* pStCodUsua, const char16_t* pStSql, const Variant* pParams) {
    TSesion& s = sesion();
    s.Ventana = pHwAplicacion;
    s.Servidor = pServidor;
    s.Programa = texto(pStCodProg);
    s.Usuario = texto(pStCodUsua);
    s.Sql = texto(pStSql);
    // Cleared first so that a null pParams does not leave the parameters of an earlier query in
    // place.
    s.Parametros.reset();
    if (pParams) s.Parametros = *pParams;
    // The result is ignored on purpose: the session is set in record mode too.
    registrar({QStringLiteral("PAsignarSesionReportes"), QString::number(pHwAplicacion), puntero(pServidor), s.Programa,
               s.Usuario, enUnaLinea(s.Sql)});
}

void MostrarPantalla() {
    // Recording comes before the checks, so the call is noted even without a server or a user
    // interface.
    if (registrar({QStringLiteral("MostrarPantalla")})) return;
    if (!sesion().Servidor || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // Nothing escapes into the caller: it is another module.
    try {
        // An id that is not a Qt window of this process gives null, and the form then opens
        // without a parent.
        TFrmManRepo dlg(sesion().Ventana ? QWidget::find(static_cast<WId>(sesion().Ventana)) : nullptr);
        dlg.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "VtxManRepo: %s\n", mensajeError(e).toLocal8Bit().constData());
    } catch (...) {
        std::fprintf(stderr, "VtxManRepo: no se pudo mostrar el administrador de reportes\n");
    }
}
}
