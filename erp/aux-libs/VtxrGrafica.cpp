#include "erp/aux-libs/VtxrGrafica.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPieSeries>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <vector>

namespace {

QString texto(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }

bool registrar(const QStringList& campos) {
    const QByteArray archivo = qgetenv("VTXRGRAFICA_REGISTRO");
    if (archivo.isEmpty()) return false;
    QFile f(QString::fromLocal8Bit(archivo));
    if (f.open(QIODevice::Append)) f.write((campos.join(QLatin1Char('|')) + QLatin1Char('\n')).toUtf8());
    return true;
}

QString puntero(const void* p) { return p ? QStringLiteral("1") : QStringLiteral("0"); }
// A dataset as "<rows>x<fields>", "0" when there is none.
QString tabla(const TVtxrDatos* d) {
    if (!d || !d->Filas || !d->Campos) return QStringLiteral("0");
    return QStringLiteral("%1x%2").arg(d->Filas(d->Contexto)).arg(d->Campos(d->Contexto));
}

// Categories in order of first appearance with their totals.
struct Serie {
    QStringList categorias;
    std::vector<double> valores;
};

Serie agrupar(const TVtxrDatos* d, int categoria, int valor) {
    Serie s;
    if (!d || !d->Filas || !d->Celda) return s;
    std::map<QString, int> indice;
    const int filas = d->Filas(d->Contexto);
    for (int i = 0; i < filas; ++i) {
        const QString c = texto(d->Celda(d->Contexto, i, categoria)).trimmed();
        double v = 1;
        if (valor >= 0) {
            bool ok = false;
            const double n = texto(d->Celda(d->Contexto, i, valor)).trimmed().toDouble(&ok);
            v = ok ? n : 1;
        }
        auto it = indice.find(c);
        if (it == indice.end()) {
            indice.emplace(c, int(s.categorias.size()));
            s.categorias << c;
            s.valores.push_back(v);
        } else {
            s.valores[size_t(it->second)] += v;
        }
    }
    return s;
}

QChart* crearGrafica(const TVtxrDatos* d, int categoria, int valor, char16_t tipo, const QString& titulo) {
    const Serie s = agrupar(d, categoria, valor);
    auto* chart = new QChart;
    chart->setTitle(titulo);
    chart->setAnimationOptions(QChart::NoAnimation);
    const QString nombreValor =
        valor >= 0 && d && d->NombreCampo ? texto(d->NombreCampo(d->Contexto, valor)) : QStringLiteral("Cantidad");
    if (tipo == u'P') {
        auto* pie = new QPieSeries;
        for (size_t i = 0; i < s.valores.size(); ++i) pie->append(s.categorias[int(i)], s.valores[i]);
        pie->setLabelsVisible(true);
        chart->addSeries(pie);
        return chart;
    }
    auto* ejeX = new QBarCategoryAxis;
    ejeX->append(s.categorias);
    auto* ejeY = new QValueAxis;
    double maximo = 0;
    for (double v : s.valores) maximo = std::max(maximo, v);
    ejeY->setRange(0, maximo > 0 ? maximo * 1.1 : 1);
    chart->addAxis(ejeX, Qt::AlignBottom);
    chart->addAxis(ejeY, Qt::AlignLeft);
    if (tipo == u'L') {
        auto* linea = new QLineSeries;
        linea->setName(nombreValor);
        for (size_t i = 0; i < s.valores.size(); ++i) linea->append(double(i), s.valores[i]);
        chart->addSeries(linea);
        linea->attachAxis(ejeY);
        auto* ejeIndice = new QValueAxis;
        ejeIndice->setRange(0, std::max<double>(0, double(s.valores.size()) - 1));
        ejeIndice->setVisible(false);
        chart->addAxis(ejeIndice, Qt::AlignBottom);
        linea->attachAxis(ejeIndice);
    } else {
        auto* set = new QBarSet(nombreValor);
        for (double v : s.valores) *set << v;
        auto* barras = new QBarSeries;
        barras->append(set);
        barras->setLabelsVisible(true);
        chart->addSeries(barras);
        barras->attachAxis(ejeX);
        barras->attachAxis(ejeY);
    }
    return chart;
}

bool guardar(QChartView& vista, const QString& archivo) {
    if (archivo.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        QPdfWriter pdf(archivo);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        QPainter p;
        if (!p.begin(&pdf)) return false;
        vista.render(&p);
        return p.end();
    }
    return vista.grab().save(archivo, "PNG");
}

// The chart window: columns and kind, the chart, save as PNG or PDF.
class VentanaGrafica : public QDialog {
public:
    VentanaGrafica(const TVtxrDatos* d, const QString& programa) : m_datos(d) {
        setWindowTitle(QStringLiteral("Vextor - Gráfica ") + programa);
        auto* raiz = new QVBoxLayout(this);
        auto* fila = new QHBoxLayout;
        m_categoria = new QComboBox;
        m_valor = new QComboBox;
        m_tipo = new QComboBox;
        m_valor->addItem(QStringLiteral("(Cantidad de filas)"), -1);
        const int campos = d && d->Campos ? d->Campos(d->Contexto) : 0;
        for (int i = 0; i < campos; ++i) {
            const QString n = texto(d->NombreCampo(d->Contexto, i));
            m_categoria->addItem(n, i);
            m_valor->addItem(n, i);
        }
        m_tipo->addItem(QStringLiteral("Barras"), int(u'B'));
        m_tipo->addItem(QStringLiteral("Líneas"), int(u'L'));
        m_tipo->addItem(QStringLiteral("Torta"), int(u'P'));
        fila->addWidget(new QLabel(QStringLiteral("Categoría:")));
        fila->addWidget(m_categoria);
        fila->addWidget(new QLabel(QStringLiteral("Valor:")));
        fila->addWidget(m_valor);
        fila->addWidget(new QLabel(QStringLiteral("Tipo:")));
        fila->addWidget(m_tipo);
        raiz->addLayout(fila);
        m_vista = new QChartView;
        m_vista->setMinimumSize(640, 400);
        m_vista->setRenderHint(QPainter::Antialiasing);
        raiz->addWidget(m_vista, 1);
        auto* botones = new QHBoxLayout;
        auto* png = new QPushButton(QStringLiteral("Guardar &PNG"));
        auto* pdf = new QPushButton(QStringLiteral("Guardar P&DF"));
        auto* cerrar = new QPushButton(QStringLiteral("&Cerrar"));
        botones->addStretch();
        botones->addWidget(png);
        botones->addWidget(pdf);
        botones->addWidget(cerrar);
        raiz->addLayout(botones);
        const auto redibujar = [this](int) { dibujar(); };
        connect(m_categoria, &QComboBox::currentIndexChanged, this, redibujar);
        connect(m_valor, &QComboBox::currentIndexChanged, this, redibujar);
        connect(m_tipo, &QComboBox::currentIndexChanged, this, redibujar);
        connect(png, &QPushButton::clicked, this, [this] { exportar(QStringLiteral("Imagen PNG (*.png)"), ".png"); });
        connect(pdf, &QPushButton::clicked, this,
                [this] { exportar(QStringLiteral("Documento PDF (*.pdf)"), ".pdf"); });
        connect(cerrar, &QPushButton::clicked, this, &QDialog::accept);
        dibujar();
    }

private:
    void dibujar() {
        QChart* anterior = m_vista->chart();
        m_vista->setChart(crearGrafica(m_datos, m_categoria->currentData().toInt(), m_valor->currentData().toInt(),
                                       char16_t(m_tipo->currentData().toInt()), m_categoria->currentText()));
        delete anterior;
    }
    void exportar(const QString& filtro, const char* extension) {
        QString archivo = QFileDialog::getSaveFileName(this, QStringLiteral("Guardar gráfica"), QString(), filtro);
        if (archivo.isEmpty()) return;
        if (!archivo.endsWith(QLatin1String(extension), Qt::CaseInsensitive)) archivo += QLatin1String(extension);
        if (!guardar(*m_vista, archivo))
            QMessageBox::warning(this, windowTitle(), QStringLiteral("No se pudo guardar la gráfica en ") + archivo);
    }
    const TVtxrDatos* m_datos;
    QComboBox *m_categoria, *m_valor, *m_tipo;
    QChartView* m_vista;
};

} // namespace

extern "C" {

bool FGenerarGrafica(std::intptr_t pHwAplicacion, void* pServidor, const TVtxrDatos* pDatos, const char16_t* pStCodProg,
                     const char16_t* pStCodUsua) {
    if (registrar({QStringLiteral("FGenerarGrafica"), QString::number(pHwAplicacion), puntero(pServidor), tabla(pDatos),
                   texto(pStCodProg), texto(pStCodUsua)}))
        return true;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    try {
        VentanaGrafica v(pDatos, texto(pStCodProg));
        v.exec();
        return true;
    } catch (...) {
        return false;
    }
}

bool FAbrirGraficaDinamica(std::intptr_t pHwAplicacion, void* pServidor, std::int16_t pSmNumero,
                           const char16_t* pStCodProg, const TVtxrDatos* pDatos) {
    if (registrar({QStringLiteral("FAbrirGraficaDinamica"), QString::number(pHwAplicacion), puntero(pServidor),
                   QString::number(pSmNumero), texto(pStCodProg), tabla(pDatos)}))
        return true;
    return FGenerarGrafica(pHwAplicacion, pServidor, pDatos, pStCodProg, nullptr);
}

bool FEditarGraficaDinamica(std::intptr_t pHwAplicacion, void* pServidor, const char16_t* pStCodProg) {
    return registrar({QStringLiteral("FEditarGraficaDinamica"), QString::number(pHwAplicacion), puntero(pServidor),
                      texto(pStCodProg)});
}

bool FEliminarGraficaDinamica(std::intptr_t pHwAplicacion, void* pServidor, const char16_t* pStCodProg) {
    return registrar({QStringLiteral("FEliminarGraficaDinamica"), QString::number(pHwAplicacion), puntero(pServidor),
                      texto(pStCodProg)});
}

bool VtxrGuardarGrafica(const TVtxrDatos* pDatos, int pInCategoria, int pInValor, char16_t pChTipo,
                        const char16_t* pStTitulo, int pInAncho, int pInAlto, const char16_t* pStArchivo) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !pStArchivo) return false;
    try {
        QChartView vista(crearGrafica(pDatos, pInCategoria, pInValor, pChTipo, texto(pStTitulo)));
        vista.setRenderHint(QPainter::Antialiasing);
        vista.resize(pInAncho, pInAlto);
        return guardar(vista, texto(pStArchivo));
    } catch (...) {
        return false;
    }
}
}
