/*
 * Draws charts from a table that the caller exposes through callbacks, and keeps their definitions
 * in GN_DGRAF. The exported functions first offer the call to registrar, then open a modal window:
 * one draws and saves, one edits saved definitions, one deletes them. The windows reach the table
 * through TGraficasPrograma, whose cursor decides which entry is read or changed, and definitions
 * travel as the text that TDefinicion writes and reads. VtxrGuardarGrafica draws straight to a
 * file without a dialog. Exceptions are caught before they reach the caller.
 */
#include "erp/aux-libs/VtxrGrafica.h"

#include "platform/data/ClientDataSet.h"
#include "platform/data/Provider.h"
#include "platform/rtl/SysUtils.h"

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
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPieSeries>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <vector>

namespace {

QString texto(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }

// Returns false when the variable is unset, and the exported function goes on normally. When it is
// set the result is true even if the file cannot be opened, so a recorded run does not open a
// window by accident. Lines are appended, so one file collects several calls.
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

// ---------------------------------------------------------------- saved graphs

const QString kSqlGraficas = QStringLiteral(" SELECT * FROM GN_DGRAF  WHERE FOR_DGRA = :P_FOR_DGRA ");

// What DEF_DGRA holds, one "KEY=value" line each: the category and value
// columns by name (no value column: the rows are counted), the kind and the title.
struct TDefinicion {
    QString Categoria;
    QString Valor;
    char16_t Tipo = u'B';
    QString Titulo;
    QString Texto() const {
        // All four values are filled in by a single arg call, so a title such as "100 %1" is
        // stored as typed and not expanded by a later replacement.
        return QStringLiteral("CATEGORIA=%1\nVALOR=%2\nTIPO=%3\nTITULO=%4\n")
            .arg(Categoria, Valor, QString(QChar(Tipo)), Titulo);
    }
    // Tolerant reader: line order does not matter, unknown keys are ignored and missing ones keep
    // their defaults, so an empty text gives a bar chart that counts rows, with no category name.
    static TDefinicion Leer(const QString& texto) {
        TDefinicion d;
        for (const QString& linea : texto.split(QLatin1Char('\n'))) {
            const int igual = linea.indexOf(QLatin1Char('='));
            // Drops lines without an equals sign and lines that begin with one. Only the first
            // sign splits, so "TITULO=A=B" gives the title "A=B".
            if (igual <= 0) continue;
            const QString clave = linea.left(igual).trimmed().toUpper();
            const QString valor = linea.mid(igual + 1).trimmed();
            if (clave == QLatin1String("CATEGORIA")) d.Categoria = valor;
            if (clave == QLatin1String("VALOR")) d.Valor = valor;
            // Only the first character counts and case matters: "L" selects lines, while "l" or
            // "X" leaves the default B.
            if (clave == QLatin1String("TIPO") && !valor.isEmpty() && QStringLiteral("BLP").contains(valor.at(0)))
                d.Tipo = char16_t(valor.at(0).unicode());
            if (clave == QLatin1String("TITULO")) d.Titulo = valor;
        }
        return d;
    }
};

// The program's graphs in GN_DGRAF, through the connection the module passes.
class TGraficasPrograma {
public:
    // Loads the program's entries at construction and works on that set until destroyed. The
    // untyped pointer must really be a TCustomRemoteServer, since the cast cannot check it.
    // Opening may throw, which the exported functions and the save handler of the chart window
    // catch.
    TGraficasPrograma(void* servidor, QString programa) : m_programa(std::move(programa)) {
        auto* remoto = static_cast<TCustomRemoteServer*>(servidor);
        m_ds.SetProvider(remoto->GetServer());
        m_ds.SetProviderName(QStringLiteral("DtsPDGraf"));
        m_ds.SetCommandText(kSqlGraficas);
        m_ds.Params().CreateParam(ftString, QStringLiteral("P_FOR_DGRA"), ptInput)->SetValue(Variant(m_programa));
        // The handler keeps the server's message and aborts; aplicar turns it into an exception
        // once ApplyUpdates has returned. It captures this, so the object must not change its
        // address while the dataset is in use.
        m_ds.OnReconcileError = [this](TCustomClientDataSet*, EReconcileError& e, TUpdateKind, TReconcileAction& a) {
            m_error = e.Message;
            a = raAbort;
        };
        m_ds.Open();
    }
    TClientDataSet& Datos() { return m_ds; }
    // Moves the cursor as well as answering: on true it rests on the entry, which is what Nombre,
    // Numero, Definicion, Actualizar and Eliminar then work on. On false it has run to the end, so
    // none of them should follow.
    bool Buscar(int numero) {
        for (m_ds.First(); !m_ds.Eof(); m_ds.Next())
            if (m_ds.FieldByName(QStringLiteral("RMT_DGRA"))->AsInteger() == numero) return true;
        return false;
    }
    QString Nombre() { return Trim(m_ds.FieldByName(QStringLiteral("NOM_DGRA"))->AsString()); }
    int Numero() { return m_ds.FieldByName(QStringLiteral("RMT_DGRA"))->AsInteger(); }
    TDefinicion Definicion() { return TDefinicion::Leer(m_ds.FieldByName(QStringLiteral("DEF_DGRA"))->AsString()); }
    // A new entry numbered after the highest; returns its number.
    int Insertar(const QString& nombre, const TDefinicion& d, const QString& usuario) {
        // Numbers come from the loaded rows: with 1 and 3 present the new one is 4, gaps are not
        // refilled, and an empty set starts at 1.
        int numero = 0;
        for (m_ds.First(); !m_ds.Eof(); m_ds.Next()) numero = std::max(numero, Numero());
        ++numero;
        m_ds.Append();
        // The two key fields are set here because escribir posts the record; an edit leaves them
        // untouched.
        m_ds.FieldByName(QStringLiteral("FOR_DGRA"))->SetAsString(m_programa);
        m_ds.FieldByName(QStringLiteral("RMT_DGRA"))->SetValue(Variant(numero));
        escribir(nombre, d, usuario, QStringLiteral("A"));
        return numero;
    }
    // The current entry.
    void Actualizar(const QString& nombre, const TDefinicion& d, const QString& usuario) {
        // The cursor must already be on the entry, so call Buscar first and go on only if it
        // returned true.
        m_ds.Edit();
        escribir(nombre, d, usuario, QStringLiteral("M"));
    }
    // Deletes the record under the cursor and sends the deletion at once, so a successful Buscar
    // must come right before it.
    void Eliminar() {
        m_ds.Delete();
        aplicar();
    }

private:
    // Shared end of insert and edit: the dataset must already be in one of those states. Name and
    // user code are cut to 50 and 8 characters, while the definition keeps the title in full. The
    // state letter is A for a new entry and M for a changed one.
    void escribir(const QString& nombre, const TDefinicion& d, const QString& usuario, const QString& estado) {
        m_ds.FieldByName(QStringLiteral("NOM_DGRA"))->SetAsString(nombre.left(50));
        m_ds.FieldByName(QStringLiteral("DEF_DGRA"))->SetAsString(d.Texto());
        // Without a user code (edit) the author stays.
        if (!usuario.isEmpty()) m_ds.FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(usuario.left(8));
        m_ds.FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(Now());
        m_ds.FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(estado);
        m_ds.Post();
        aplicar();
    }
    // Sends the pending change with no errors tolerated. The message is cleared first so that an
    // earlier failure is not reported again.
    void aplicar() {
        m_error.clear();
        if (m_ds.ApplyUpdates(0) > 0 || !m_error.isEmpty()) {
            // Takes the refused change out of the local set before throwing; otherwise it would
            // stay pending and be sent again with the next save or deletion.
            m_ds.CancelUpdates();
            throw Exception(m_error.isEmpty() ? QStringLiteral("No se pudo guardar la gráfica") : m_error);
        }
    }
    QString m_programa;
    QString m_error;
    TClientDataSet m_ds;
};

// Exception carries its text as a QString, which keeps accented letters intact; other exceptions
// only offer what(), read in the local encoding.
QString mensajeError(const std::exception& e) {
    if (auto* x = dynamic_cast<const Exception*>(&e)) return x->Message;
    return QString::fromLocal8Bit(e.what());
}

// Categories in order of first appearance with their totals.
struct Serie {
    QStringList categorias;
    std::vector<double> valores;
};

// Adds up the value column per trimmed category text; a negative valor counts rows instead. The
// map gives each category its position in the two parallel lists, which keeps the order of
// appearance that the map itself would lose. Without row or cell callbacks the result is empty.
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
            // A cell that is not a number adds 1, as a counted row does: rows A 10, A "x" and B 5
            // give A 11 and B 5.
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

// The caller owns the returned chart until it gives it to a view; the chart owns the series and
// axes added to it. Kind P gives a pie and L a line; any other value gives bars.
QChart* crearGrafica(const TVtxrDatos* d, int categoria, int valor, char16_t tipo, const QString& titulo) {
    const Serie s = agrupar(d, categoria, valor);
    auto* chart = new QChart;
    chart->setTitle(titulo);
    chart->setAnimationOptions(QChart::NoAnimation);
    const QString nombreValor =
        valor >= 0 && d && d->NombreCampo ? texto(d->NombreCampo(d->Contexto, valor)) : QStringLiteral("Cantidad");
    // A pie has no axes, so it is finished here, before any axis is created.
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
    if (valor < 0) {
        // Counted rows: whole numbers on the axis.
        const int tope = int(std::ceil(maximo)) + 1;
        ejeY->setRange(0, tope);
        if (tope <= 10)
            ejeY->setTickCount(tope + 1);
        else
            ejeY->applyNiceNumbers();
        ejeY->setLabelFormat(QStringLiteral("%d"));
    } else {
        // Leaves a tenth of headroom: a maximum of 200 gives a top of about 220. When no total is
        // above zero the range is 0 to 1, so that it never collapses to nothing.
        ejeY->setRange(0, maximo > 0 ? maximo * 1.1 : 1);
    }
    // Axes and series must both belong to the chart before attachAxis can join them, which fixes
    // the order of the calls from here on.
    chart->addAxis(ejeX, Qt::AlignBottom);
    chart->addAxis(ejeY, Qt::AlignLeft);
    if (tipo == u'L') {
        auto* linea = new QLineSeries;
        linea->setName(nombreValor);
        for (size_t i = 0; i < s.valores.size(); ++i) linea->append(double(i), s.valores[i]);
        chart->addSeries(linea);
        linea->attachAxis(ejeY);
        // Line points are placed by position, not by category name, so they need a numeric axis of
        // their own. Three categories give x values 0, 1 and 2 on a hidden axis from 0 to 2, while
        // the category axis supplies the visible labels.
        auto* ejeIndice = new QValueAxis;
        // The size is converted to double before subtracting, so an empty series gives -1, raised
        // to 0, instead of wrapping round as an unsigned number.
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

// The extension decides the format: .pdf in any case is painted on a landscape A4 page, and
// anything else is written as a PNG picture of the view at its current size. False means the file
// could not be written.
bool guardar(QChartView& vista, const QString& archivo) {
    if (archivo.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        QPdfWriter pdf(archivo);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        QPainter p;
        // Starting the painter is what opens the PDF, so a path that cannot be written shows up
        // here.
        if (!p.begin(&pdf)) return false;
        vista.render(&p);
        return p.end();
    }
    return vista.grab().save(archivo, "PNG");
}

// Each entry carries its kind letter as an integer. The windows read and select by that data, so
// the order and the visible texts can change without touching stored definitions.
QComboBox* comboTipos(QWidget* parent = nullptr) {
    auto* tipo = new QComboBox(parent);
    tipo->setObjectName(QStringLiteral("CmbTipo"));
    tipo->addItem(QStringLiteral("Barras"), int(u'B'));
    tipo->addItem(QStringLiteral("Líneas"), int(u'L'));
    tipo->addItem(QStringLiteral("Torta"), int(u'P'));
    return tipo;
}

QPushButton* boton(const QString& texto, const char* nombre) {
    auto* b = new QPushButton(texto);
    b->setObjectName(QLatin1String(nombre));
    return b;
}

// QWidget::find knows only the widgets of this process; for another id, or 0, the result is null
// and the dialog opens without a parent.
QWidget* ventanaPadre(std::intptr_t hw) { return hw ? QWidget::find(static_cast<WId>(hw)) : nullptr; }

// The chart window: columns, kind and title, the chart, save as PNG or PDF, and
// save in the program's graphs (when a connection was given).
class VentanaGrafica : public QDialog {
public:
    // Builds the controls, then applies the initial definition, if there is one, and draws once.
    // The data and server pointers are borrowed and used again on each redraw or save, so both
    // must stay valid until the window closes.
    VentanaGrafica(QWidget* parent, const TVtxrDatos* d, void* servidor, QString programa, QString usuario,
                   const TDefinicion* inicial)
        : QDialog(parent), m_datos(d), m_servidor(servidor), m_programa(std::move(programa)),
          m_usuario(std::move(usuario)) {
        setObjectName(QStringLiteral("FrmGrafica"));
        setWindowTitle(QStringLiteral("Vextor - Gráfica ") + m_programa);
        auto* raiz = new QVBoxLayout(this);
        auto* fila = new QHBoxLayout;
        m_categoria = new QComboBox;
        m_categoria->setObjectName(QStringLiteral("CmbCategoria"));
        m_valor = new QComboBox;
        m_valor->setObjectName(QStringLiteral("CmbValor"));
        m_tipo = comboTipos();
        // The count entry comes first with -1 as data, so column i sits at index i + 1 here but at
        // i in the category list. That is why the code reads the column from the item data and not
        // from the index.
        m_valor->addItem(QStringLiteral("(Cantidad de filas)"), -1);
        const int campos = d && d->Campos ? d->Campos(d->Contexto) : 0;
        for (int i = 0; i < campos; ++i) {
            // A source that supplies Campos must supply NombreCampo as well. Without a source both
            // lists get no columns and the window opens with an empty chart.
            const QString n = texto(d->NombreCampo(d->Contexto, i));
            m_categoria->addItem(n, i);
            m_valor->addItem(n, i);
        }
        fila->addWidget(new QLabel(QStringLiteral("Categoría:")));
        fila->addWidget(m_categoria);
        fila->addWidget(new QLabel(QStringLiteral("Valor:")));
        fila->addWidget(m_valor);
        fila->addWidget(new QLabel(QStringLiteral("Tipo:")));
        fila->addWidget(m_tipo);
        raiz->addLayout(fila);
        auto* filaTitulo = new QHBoxLayout;
        m_titulo = new QLineEdit;
        m_titulo->setObjectName(QStringLiteral("EdtTitulo"));
        m_titulo->setMaxLength(50);
        filaTitulo->addWidget(new QLabel(QStringLiteral("Título:")));
        filaTitulo->addWidget(m_titulo, 1);
        raiz->addLayout(filaTitulo);
        m_vista = new QChartView;
        m_vista->setObjectName(QStringLiteral("VistaGrafica"));
        m_vista->setMinimumSize(640, 400);
        m_vista->setRenderHint(QPainter::Antialiasing);
        raiz->addWidget(m_vista, 1);
        m_estado = new QLabel;
        m_estado->setObjectName(QStringLiteral("LblEstado"));
        raiz->addWidget(m_estado);
        auto* botones = new QHBoxLayout;
        auto* guardarBtn = boton(QStringLiteral("&Guardar en el programa"), "BtnGuardar");
        // Without a connection there is nowhere to store the definition, but export to PNG and PDF
        // still works.
        guardarBtn->setEnabled(m_servidor != nullptr);
        auto* png = boton(QStringLiteral("Guardar &PNG"), "BtnPng");
        auto* pdf = boton(QStringLiteral("Guardar P&DF"), "BtnPdf");
        auto* cerrar = boton(QStringLiteral("&Cerrar"), "BtnCerrar");
        botones->addWidget(guardarBtn);
        botones->addStretch();
        botones->addWidget(png);
        botones->addWidget(pdf);
        botones->addWidget(cerrar);
        raiz->addLayout(botones);
        if (inicial) {
            // Columns are matched by name, since positions may differ from when the graph was
            // saved. A name no longer present leaves the list on its first entry: the first column
            // for the category, the row count for the value.
            const int c = m_categoria->findText(inicial->Categoria);
            if (c >= 0) m_categoria->setCurrentIndex(c);
            const int v = inicial->Valor.isEmpty() ? 0 : m_valor->findText(inicial->Valor);
            if (v >= 0) m_valor->setCurrentIndex(v);
            const int t = m_tipo->findData(int(inicial->Tipo));
            if (t >= 0) m_tipo->setCurrentIndex(t);
            m_titulo->setText(inicial->Titulo);
        } else {
            m_titulo->setText(m_categoria->currentText());
        }
        // Connected only after the initial values are in place, so filling the controls does not
        // redraw the chart several times; the call at the end of the constructor draws it once.
        const auto redibujar = [this](int) { dibujar(); };
        connect(m_categoria, &QComboBox::currentIndexChanged, this, redibujar);
        connect(m_valor, &QComboBox::currentIndexChanged, this, redibujar);
        connect(m_tipo, &QComboBox::currentIndexChanged, this, redibujar);
        connect(m_titulo, &QLineEdit::textChanged, this, [this](const QString&) { dibujar(); });
        connect(guardarBtn, &QPushButton::clicked, this, [this] { guardarEnPrograma(); });
        connect(png, &QPushButton::clicked, this, [this] { exportar(QStringLiteral("Imagen PNG (*.png)"), ".png"); });
        connect(pdf, &QPushButton::clicked, this,
                [this] { exportar(QStringLiteral("Documento PDF (*.pdf)"), ".pdf"); });
        connect(cerrar, &QPushButton::clicked, this, &QDialog::accept);
        dibujar();
    }
    // Number of the entry saved from this window (0: none).
    int Guardada() const { return m_guardada; }

private:
    // Stores column names rather than positions. The row count is written as an empty value name,
    // which is how the constructor recognises it when the graph is opened again.
    TDefinicion definicion() const {
        TDefinicion d;
        d.Categoria = m_categoria->currentText();
        d.Valor = m_valor->currentData().toInt() >= 0 ? m_valor->currentText() : QString();
        d.Tipo = char16_t(m_tipo->currentData().toInt());
        d.Titulo = m_titulo->text().trimmed();
        return d;
    }
    void dibujar() {
        // setChart takes the new chart but gives up the old one, so the old one must be deleted
        // here, or each keystroke in the title would leave a chart behind. It goes after the
        // switch, when the view no longer uses it.
        QChart* anterior = m_vista->chart();
        m_vista->setChart(crearGrafica(m_datos, m_categoria->currentData().toInt(), m_valor->currentData().toInt(),
                                       char16_t(m_tipo->currentData().toInt()), m_titulo->text()));
        delete anterior;
    }
    // Each press inserts a new entry, also when the window was opened from a saved graph. The
    // entries are loaded afresh for each save, so the new number takes into account what was
    // stored since the window opened.
    void guardarEnPrograma() {
        const TDefinicion d = definicion();
        if (d.Titulo.isEmpty()) {
            m_estado->setText(QStringLiteral("Indique el título de la gráfica."));
            return;
        }
        try {
            TGraficasPrograma graficas(m_servidor, m_programa);
            m_guardada = graficas.Insertar(d.Titulo, d, m_usuario);
            m_estado->setText(QStringLiteral("Gráfica guardada como %1 %2.").arg(m_guardada).arg(d.Titulo));
        } catch (const std::exception& e) {
            m_estado->setText(QStringLiteral("No se pudo guardar la gráfica: ") + mensajeError(e));
        } catch (...) {
            m_estado->setText(QStringLiteral("No se pudo guardar la gráfica: ") + QStringLiteral("error desconocido"));
        }
    }
    void exportar(const QString& filtro, const char* extension) {
        QString archivo = QFileDialog::getSaveFileName(this, QStringLiteral("Guardar gráfica"), QString(), filtro);
        if (archivo.isEmpty()) return;
        // guardar chooses the format by the extension, so it must be present: "ventas" becomes
        // "ventas.pdf" from the PDF button, while "ventas.PDF" stays as it is.
        if (!archivo.endsWith(QLatin1String(extension), Qt::CaseInsensitive)) archivo += QLatin1String(extension);
        if (!guardar(*m_vista, archivo))
            QMessageBox::warning(this, windowTitle(), QStringLiteral("No se pudo guardar la gráfica en ") + archivo);
    }
    const TVtxrDatos* m_datos;
    void* m_servidor;
    QString m_programa, m_usuario;
    QComboBox *m_categoria, *m_valor, *m_tipo;
    QLineEdit* m_titulo;
    QChartView* m_vista;
    QLabel* m_estado;
    int m_guardada = 0;
};

// Edits the saved graphs: name, columns (by name) and kind of the selected one.
class VentanaEditar : public QDialog {
public:
    // One TGraficasPrograma stays open for the whole life of the window. It is built in the
    // initializer list, so a failed load throws before any control exists and the exported
    // function reports it.
    VentanaEditar(QWidget* parent, void* servidor, const QString& programa)
        : QDialog(parent), m_graficas(servidor, programa) {
        setObjectName(QStringLiteral("FrmEditarGraficas"));
        setWindowTitle(QStringLiteral("Vextor - Editar Gráficas ") + programa);
        auto* raiz = new QHBoxLayout(this);
        m_lista = new QListWidget;
        m_lista->setObjectName(QStringLiteral("LstGraficas"));
        raiz->addWidget(m_lista, 1);
        auto* derecha = new QVBoxLayout;
        auto* campos = new QFormLayout;
        m_nombre = new QLineEdit;
        m_nombre->setObjectName(QStringLiteral("EdtNombre"));
        m_nombre->setMaxLength(50);
        m_categoria = new QLineEdit;
        m_categoria->setObjectName(QStringLiteral("EdtCategoria"));
        m_valor = new QLineEdit;
        m_valor->setObjectName(QStringLiteral("EdtValor"));
        m_valor->setPlaceholderText(QStringLiteral("(Cantidad de filas)"));
        m_tipo = comboTipos();
        campos->addRow(QStringLiteral("&Nombre:"), m_nombre);
        campos->addRow(QStringLiteral("C&ategoría:"), m_categoria);
        campos->addRow(QStringLiteral("&Valor:"), m_valor);
        campos->addRow(QStringLiteral("&Tipo:"), m_tipo);
        derecha->addLayout(campos);
        m_estado = new QLabel;
        m_estado->setObjectName(QStringLiteral("LblEstado"));
        m_estado->setWordWrap(true);
        derecha->addWidget(m_estado);
        derecha->addStretch();
        auto* guardarBtn = boton(QStringLiteral("&Guardar"), "BtnGuardar");
        auto* cerrar = boton(QStringLiteral("&Cerrar"), "BtnCerrar");
        derecha->addWidget(guardarBtn);
        derecha->addWidget(cerrar);
        raiz->addLayout(derecha);
        llenar();
        connect(m_lista, &QListWidget::currentRowChanged, this, [this](int) { mostrar(); });
        connect(guardarBtn, &QPushButton::clicked, this, [this] { guardarActual(); });
        connect(cerrar, &QPushButton::clicked, this, &QDialog::accept);
        // Selected after the signal is connected, so the change of row calls mostrar and fills the
        // fields with the first graph.
        if (m_lista->count() > 0) m_lista->setCurrentRow(0);
        resize(560, 300);
    }
    bool Cambio() const { return m_cambio; }

private:
    void llenar() {
        TClientDataSet& ds = m_graficas.Datos();
        for (ds.First(); !ds.Eof(); ds.Next()) {
            // The number goes in first and the name last, so placeholder characters in a name are
            // not replaced.
            auto* item = new QListWidgetItem(QStringLiteral("%1 %2").arg(m_graficas.Numero()).arg(m_graficas.Nombre()));
            // The entry number is kept as item data, so the visible text can be rewritten after a
            // rename without losing the link to the record.
            item->setData(Qt::UserRole, m_graficas.Numero());
            m_lista->addItem(item);
        }
    }
    // 0 stands for no selection; Insertar numbers from 1, so it does not collide with the entries
    // it creates.
    int actual() const { return m_lista->currentItem() ? m_lista->currentItem()->data(Qt::UserRole).toInt() : 0; }
    // Brings the cursor to the selected entry before reading it. If the entry is not found the
    // fields keep their previous content.
    void mostrar() {
        if (!m_graficas.Buscar(actual())) return;
        const TDefinicion d = m_graficas.Definicion();
        m_nombre->setText(m_graficas.Nombre());
        m_categoria->setText(d.Categoria);
        m_valor->setText(d.Valor);
        m_tipo->setCurrentIndex(std::max(0, m_tipo->findData(int(d.Tipo))));
    }
    // Positions the cursor again before editing, checks that name and category are filled, and
    // then rewrites the definition. The column names are stored as typed, with no check against a
    // table; an empty value column means counting rows.
    void guardarActual() {
        const int numero = actual();
        if (!numero || !m_graficas.Buscar(numero)) return;
        const QString nombre = m_nombre->text().trimmed();
        if (nombre.isEmpty() || m_categoria->text().trimmed().isEmpty()) {
            m_estado->setText(QStringLiteral("Indique el nombre y la columna de categoría."));
            return;
        }
        TDefinicion d = m_graficas.Definicion();
        d.Categoria = m_categoria->text().trimmed();
        d.Valor = m_valor->text().trimmed();
        d.Tipo = char16_t(m_tipo->currentData().toInt());
        // The title follows the name, so the list and the drawn chart show the same text after an
        // edit.
        d.Titulo = nombre;
        try {
            m_graficas.Actualizar(nombre, d, QString());
            // Reached only if the change was stored: on a refusal Actualizar throws, and the list
            // text and the change flag stay as they were.
            m_lista->currentItem()->setText(QStringLiteral("%1 %2").arg(numero).arg(nombre));
            m_estado->setText(QStringLiteral("Gráfica guardada."));
            m_cambio = true;
        } catch (const std::exception& e) {
            m_estado->setText(QStringLiteral("No se pudo guardar la gráfica: ") + mensajeError(e));
        } catch (...) {
            m_estado->setText(QStringLiteral("No se pudo guardar la gráfica: ") + QStringLiteral("error desconocido"));
        }
    }
    TGraficasPrograma m_graficas;
    QListWidget* m_lista;
    QLineEdit *m_nombre, *m_categoria, *m_valor;
    QComboBox* m_tipo;
    QLabel* m_estado;
    bool m_cambio = false;
};

// Deletes the checked graphs.
class VentanaEliminar : public QDialog {
public:
    // Lists the saved graphs, all unchecked. The flag makes the box clickable, and setting a check
    // state is what makes it appear.
    VentanaEliminar(QWidget* parent, void* servidor, const QString& programa)
        : QDialog(parent), m_graficas(servidor, programa) {
        setObjectName(QStringLiteral("FrmEliminarGraficas"));
        setWindowTitle(QStringLiteral("Vextor - Eliminar Gráficas ") + programa);
        auto* raiz = new QVBoxLayout(this);
        m_lista = new QListWidget;
        m_lista->setObjectName(QStringLiteral("LstGraficas"));
        TClientDataSet& ds = m_graficas.Datos();
        for (ds.First(); !ds.Eof(); ds.Next()) {
            auto* item = new QListWidgetItem(QStringLiteral("%1 %2").arg(m_graficas.Numero()).arg(m_graficas.Nombre()));
            item->setData(Qt::UserRole, m_graficas.Numero());
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
            m_lista->addItem(item);
        }
        raiz->addWidget(m_lista, 1);
        m_estado = new QLabel;
        m_estado->setObjectName(QStringLiteral("LblEstado"));
        raiz->addWidget(m_estado);
        auto* botones = new QHBoxLayout;
        auto* eliminar = boton(QStringLiteral("&Eliminar"), "BtnEliminar");
        auto* cancelar = boton(QStringLiteral("&Cancelar"), "BtnCancelar");
        botones->addStretch();
        botones->addWidget(eliminar);
        botones->addWidget(cancelar);
        raiz->addLayout(botones);
        connect(eliminar, &QPushButton::clicked, this, [this] { eliminarMarcadas(); });
        connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
        resize(400, 300);
    }
    int Eliminadas() const { return m_eliminadas; }

private:
    // Deletions are sent one by one, so a failure stops the loop but does not undo the earlier
    // ones. With 2, 5 and 7 checked and 5 refused, 2 is gone, the count is 1 and the window stays
    // open with the message.
    void eliminarMarcadas() {
        try {
            for (int i = 0; i < m_lista->count(); ++i) {
                QListWidgetItem* item = m_lista->item(i);
                if (item->checkState() != Qt::Checked) continue;
                // On a second attempt the entries already deleted are still checked in the list;
                // they are no longer found, so they are skipped and not counted twice.
                if (!m_graficas.Buscar(item->data(Qt::UserRole).toInt())) continue;
                m_graficas.Eliminar();
                ++m_eliminadas;
            }
            accept();
        } catch (const std::exception& e) {
            m_estado->setText(QStringLiteral("No se pudo eliminar la gráfica: ") + mensajeError(e));
        } catch (...) {
            m_estado->setText(QStringLiteral("No se pudo eliminar la gráfica: ") + QStringLiteral("error desconocido"));
        }
    }
    TGraficasPrograma m_graficas;
    QListWidget* m_lista;
    QLabel* m_estado;
    int m_eliminadas = 0;
};

// The cast fails for a plain QCoreApplication and for no application at all; widgets can be
// created in neither case.
bool hayVentanas() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

void informar(const char* funcion, const std::exception& e) {
    std::fprintf(stderr, "VtxrGrafica %s: %s\n", funcion, mensajeError(e).toLocal8Bit().constData());
}

} // namespace

extern "C" {

// True means that at least one graph was stored from the window, not merely that it was shown;
// exports to a file do not count. The recording comes before the window check, so a test needs no
// graphical application.
bool FGenerarGrafica(std::intptr_t pHwAplicacion, void* pServidor, const TVtxrDatos* pDatos, const char16_t* pStCodProg,
                     const char16_t* pStCodUsua) {
    if (registrar({QStringLiteral("FGenerarGrafica"), QString::number(pHwAplicacion), puntero(pServidor), tabla(pDatos),
                   texto(pStCodProg), texto(pStCodUsua)}))
        return true;
    if (!hayVentanas()) return false;
    try {
        VentanaGrafica v(ventanaPadre(pHwAplicacion), pDatos, pServidor, texto(pStCodProg), texto(pStCodUsua), nullptr);
        v.exec();
        return v.Guardada() > 0;
    } catch (const std::exception& e) {
        informar("FGenerarGrafica", e);
    } catch (...) {
        std::fprintf(stderr, "VtxrGrafica FGenerarGrafica: error\n");
    }
    return false;
}

// True means that the graph was found and its window shown, whatever the user did there. An
// unknown number, a missing connection or an error gives false.
bool FAbrirGraficaDinamica(std::intptr_t pHwAplicacion, void* pServidor, std::int16_t pSmNumero,
                           const char16_t* pStCodProg, const TVtxrDatos* pDatos) {
    if (registrar({QStringLiteral("FAbrirGraficaDinamica"), QString::number(pHwAplicacion), puntero(pServidor),
                   QString::number(pSmNumero), texto(pStCodProg), tabla(pDatos)}))
        return true;
    if (!pServidor || !hayVentanas()) return false;
    try {
        TDefinicion d;
        {
            TGraficasPrograma graficas(pServidor, texto(pStCodProg));
            if (!graficas.Buscar(pSmNumero)) return false;
            d = graficas.Definicion();
            // A definition without a title takes the name of the entry, so the window does not
            // start with an empty title, which it would refuse to save.
            if (d.Titulo.isEmpty()) d.Titulo = graficas.Nombre();
        }
        VentanaGrafica v(ventanaPadre(pHwAplicacion), pDatos, pServidor, texto(pStCodProg), QString(), &d);
        v.exec();
        return true;
    } catch (const std::exception& e) {
        informar("FAbrirGraficaDinamica", e);
    } catch (...) {
        std::fprintf(stderr, "VtxrGrafica FAbrirGraficaDinamica: error\n");
    }
    return false;
}

bool FEditarGraficaDinamica(std::intptr_t pHwAplicacion, void* pServidor, const char16_t* pStCodProg) {
    if (registrar({QStringLiteral("FEditarGraficaDinamica"), QString::number(pHwAplicacion), puntero(pServidor),
                   texto(pStCodProg)}))
        return true;
    if (!pServidor || !hayVentanas()) return false;
    try {
        VentanaEditar v(ventanaPadre(pHwAplicacion), pServidor, texto(pStCodProg));
        v.exec();
        // Tells the caller whether any change was stored, for example to reload its list of
        // graphs.
        return v.Cambio();
    } catch (const std::exception& e) {
        informar("FEditarGraficaDinamica", e);
    } catch (...) {
        std::fprintf(stderr, "VtxrGrafica FEditarGraficaDinamica: error\n");
    }
    return false;
}

bool FEliminarGraficaDinamica(std::intptr_t pHwAplicacion, void* pServidor, const char16_t* pStCodProg) {
    if (registrar({QStringLiteral("FEliminarGraficaDinamica"), QString::number(pHwAplicacion), puntero(pServidor),
                   texto(pStCodProg)}))
        return true;
    if (!pServidor || !hayVentanas()) return false;
    try {
        VentanaEliminar v(ventanaPadre(pHwAplicacion), pServidor, texto(pStCodProg));
        v.exec();
        // Tested on the count and not on how the dialog was closed: after a partial failure
        // followed by Cancel some graphs are already gone, and the result is still true.
        return v.Eliminadas() > 0;
    } catch (const std::exception& e) {
        informar("FEliminarGraficaDinamica", e);
    } catch (...) {
        std::fprintf(stderr, "VtxrGrafica FEliminarGraficaDinamica: error\n");
    }
    return false;
}

// Draws without a dialog and without recording the call. Columns are given by position, and a
// negative value column counts rows. A null path, no QApplication or an exception gives false.
bool VtxrGuardarGrafica(const TVtxrDatos* pDatos, int pInCategoria, int pInValor, char16_t pChTipo,
                        const char16_t* pStTitulo, int pInAncho, int pInAlto, const char16_t* pStArchivo) {
    if (!hayVentanas() || !pStArchivo) return false;
    try {
        QChartView vista(crearGrafica(pDatos, pInCategoria, pInValor, pChTipo, texto(pStTitulo)));
        vista.setRenderHint(QPainter::Antialiasing);
        // The size must be set before saving, because the PNG is a picture of the view at its
        // current size. The view takes over the chart and frees it on return.
        vista.resize(pInAncho, pInAlto);
        return guardar(vista, texto(pStArchivo));
    } catch (...) {
        return false;
    }
}
}
