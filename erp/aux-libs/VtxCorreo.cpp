/*
 * Sends the rows of a query as an attached file, from a modal form that another module opens
 * through a C function. The caller may first leave the query's parameters in a process-wide slot;
 * the form then gathers recipients, subject, body and format and hands them to one sending
 * routine. That routine checks its input, reads the mail settings, asks the application server for
 * the user's mailbox, runs the query, writes a temporary CSV or .xlsx file and mails it. Each
 * failure along that path is an exception whose text the form shows, leaving it open for another
 * try. In record mode the call is written to a file and no form appears.
 */
#include "erp/aux-libs/VtxCorreo.h"

#include "platform/data/ClientDataSet.h"
#include "platform/data/Provider.h"
#include "platform/mail/SmtpClient.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ProductPaths.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <exception>
#include <optional>
#include <xlsxwriter.h>

namespace {

// fromUtf16 copies the text, so the result does not depend on the caller's buffer afterwards.
QString texto(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }
// Records whether a pointer was given and not its address, which would change from run to run.
QString puntero(const void* p) { return p ? QStringLiteral("1") : QStringLiteral("0"); }

// Parameters of the next query (PParametrosCorreo).
std::optional<Variant>& parametros() {
    // Both exported functions share this value. It stays set after a mail, so a caller whose next
    // query has no parameters clears it with a null pointer.
    static std::optional<Variant> p;
    return p;
}

// Line breaks of a text written as \r and \n, so that a record stays one line.
QString enUnaLinea(QString s) {
    s.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return s;
}

// The result tells whether record mode is on, not whether the line was written: with the variable
// set it is true even if the file can't be opened, so the caller shows no form.
bool registrar(const QStringList& campos) {
    const QByteArray archivo = qgetenv("VTXCORREO_REGISTRO");
    if (archivo.isEmpty()) return false;
    QFile f(QString::fromLocal8Bit(archivo));
    if (f.open(QIODevice::Append)) f.write((campos.join(QLatin1Char('|')) + QLatin1Char('\n')).toUtf8());
    return true;
}

// The alert mail's settings.
struct TConfigCorreo {
    QString Servidor;
    int Puerto = 0;
    bool UseSSL = false;
    bool UseExchange = false;
    bool UseTLS = false;
    QString ArchivoCA;
    static TConfigCorreo Leer() {
        TIniFile ini(ProductPath(QStringLiteral("C:\\VEXTOR\\Version\\Textos.ini")));
        const QString s = QStringLiteral("CORREO");
        // Exactly "S" means yes. A missing key reads as "N", and any other value, a lower-case "s"
        // included, also counts as no.
        auto si = [&](const char* clave) {
            return ini.ReadString(s, QLatin1String(clave), QStringLiteral("N")) == QLatin1String("S");
        };
        TConfigCorreo c;
        c.Servidor = ini.ReadString(s, QStringLiteral("SERVIDOR"), QString());
        c.Puerto = ini.ReadInteger(s, QStringLiteral("PORT"), 0);
        c.UseSSL = si("USEASSL");
        c.UseExchange = si("USEAEXCHANGE");
        c.UseTLS = si("USETLS");
        c.ArchivoCA = ini.ReadString(s, QStringLiteral("CAFILE"), QString());
        // An empty name is kept empty instead of being turned into a path, so that "no CA file"
        // stays recognisable.
        if (!c.ArchivoCA.isEmpty()) c.ArchivoCA = ProductPath(c.ArchivoCA);
        return c;
    }
};

// The rows of the query as texts.
struct TFilas {
    QStringList Campos;
    std::vector<QStringList> Filas;
};

TFilas leerFilas(TCustomRemoteServer* servidor, const QString& sql) {
    TFilas t;
    // A blank command is not an error: it yields no columns and no rows, and a CSV made from it
    // holds the UTF-8 mark and one empty line.
    if (Trim(sql).isEmpty()) return t;
    TClientDataSet ds;
    ds.SetProvider(servidor->GetServer());
    ds.SetProviderName(QStringLiteral("DtsPTemporal"));
    ds.SetCommandText(sql);
    // The parameters go in after the command text and before Open, which runs the query with them.
    if (parametros()) UnpackParams(*parametros(), ds.Params());
    ds.Open();
    for (TField* f : ds.Fields()) t.Campos << f->FieldName();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QStringList fila;
        for (TField* f : ds.Fields()) fila << f->AsString();
        t.Filas.push_back(fila);
    }
    return t;
}

// RFC 4180: fields with separators, quotes or line breaks go quoted.
QString campoCsv(const QString& v) {
    // The separator is ';' and not a comma, so a value such as 1,5 needs no quotes.
    if (!v.contains(QLatin1Char(';')) && !v.contains(QLatin1Char('"')) && !v.contains(QLatin1Char('\n')) &&
        !v.contains(QLatin1Char('\r')))
        return v;
    // Inner quotes are doubled before the outer ones are added; the other way round the outer ones
    // would be doubled too. The value a;"b" becomes "a;""b""" in the file.
    QString q = v;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

void escribirCsv(const TFilas& t, const QString& archivo) {
    QFile f(archivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EInOutError(QStringLiteral("No se pudo escribir el archivo ") + archivo);
    auto linea = [&](const QStringList& valores) {
        QStringList c;
        for (const QString& v : valores) c << campoCsv(v);
        f.write((c.join(QLatin1Char(';')) + QStringLiteral("\r\n")).toUtf8());
    };
    f.write("\xEF\xBB\xBF"); // spreadsheet programs read UTF-8 by its mark
    linea(t.Campos);
    for (const QStringList& fila : t.Filas) linea(fila);
    // Writes are buffered, so an error such as a full disk may show up only here. Checking it
    // keeps a truncated file from being mailed.
    if (!f.flush()) throw EInOutError(QStringLiteral("No se pudo escribir el archivo ") + archivo);
}

// Writes each value as a text cell, so a code such as 007 keeps its zeros and numbers arrive as
// text. Column names take row 0 in bold, which is why data row r goes to sheet row r + 1.
void escribirXlsx(const TFilas& t, const QString& archivo) {
    lxw_workbook* libro = workbook_new(QFile::encodeName(archivo).constData());
    if (!libro) throw EInOutError(QStringLiteral("No se pudo escribir el archivo ") + archivo);
    lxw_worksheet* hoja = workbook_add_worksheet(libro, "Datos");
    lxw_format* negrita = workbook_add_format(libro);
    format_set_bold(negrita);
    for (int c = 0; c < t.Campos.size(); ++c)
        worksheet_write_string(hoja, 0, lxw_col_t(c), t.Campos[c].toUtf8().constData(), negrita);
    for (size_t r = 0; r < t.Filas.size(); ++r)
        for (int c = 0; c < t.Filas[r].size(); ++c)
            worksheet_write_string(hoja, lxw_row_t(r + 1), lxw_col_t(c), t.Filas[r][c].toUtf8().constData(), nullptr);
    // The calls above build the workbook in memory or in temporary files; closing it writes the
    // .xlsx and frees the workbook with its sheet and format. The pointers must not be used after
    // this.
    if (workbook_close(libro) != LXW_NO_ERROR)
        throw EInOutError(QStringLiteral("No se pudo escribir el archivo ") + archivo);
}

// Sends the rows; raises with the text the form shows.
void enviar(TCustomRemoteServer* servidor, const QString& programa, const QString& usuario, const QString& sql,
            const QString& para, const QString& asunto, const QString& cuerpo, bool excel) {
    // The checks that need no server come first, so a mistyped address or a missing configuration
    // is reported before any request is made or any query runs.
    if (mail::ParseAddressList(para).isEmpty()) throw Exception(QStringLiteral("Indique al menos un destinatario."));
    for (const QString& d : mail::ParseAddressList(para))
        if (!mail::IsValidAddress(d)) throw Exception(QStringLiteral("Dirección de correo no válida: ") + d);
    const TConfigCorreo cfg = TConfigCorreo::Leer();
    if (Trim(cfg.Servidor).isEmpty())
        throw Exception(QStringLiteral("No hay servidor de correo configurado (sección CORREO de Textos.ini)."));
    // The session user's own mailbox, as for the alert mail.
    Variant out;
    // On 0 the answer is an array with the sender's name at index 1, the mailbox at 2 and its
    // password at 3. On any other code, index 0 holds the error text.
    const int r = servidor->Generic(VarArrayOf({Variant(QStringLiteral("MailboxCredentials")), Variant(usuario)}), out);
    // Gives an empty text when the answer is not an array or is too short, so a partial reply ends
    // in one of the messages below and not in an index error.
    auto valor = [&](int i) {
        return Trim(VarIsArray(out) && i <= VarArrayHighBound(out, 1) ? VarToStr(out[i]) : QString());
    };
    if (r != 0) {
        const QString error = valor(0);
        throw Exception(error.isEmpty() ? QStringLiteral("El servidor de aplicaciones no entregó el buzón del usuario.")
                                        : error);
    }
    const QString nombre = valor(1), buzon = valor(2), clave = valor(3);
    if (buzon.isEmpty()) throw Exception(QStringLiteral("El usuario no tiene buzón de correo."));

    // The folder and the file in it are deleted when this object goes out of scope, also when an
    // exception leaves the function. It therefore has to outlive the Send below.
    QTemporaryDir carpeta;
    if (!carpeta.isValid()) throw EInOutError(QStringLiteral("No se pudo crear una carpeta temporal"));
    // The program code names the attachment, with "datos" for a blank one. A slash would be taken
    // as a subfolder that doesn't exist, so "GN/01" gives "GN_01.csv".
    QString base = Trim(programa).isEmpty() ? QStringLiteral("datos") : Trim(programa);
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString archivo = carpeta.filePath(base + (excel ? QStringLiteral(".xlsx") : QStringLiteral(".csv")));
    // The query runs before the SMTP connection is opened: if it fails nothing is sent, and a slow
    // one does not keep the mail server waiting.
    const TFilas filas = leerFilas(servidor, sql);
    if (excel)
        escribirXlsx(filas, archivo);
    else
        escribirCsv(filas, archivo);

    mail::SmtpClient smtp;
    smtp.Settings.Host = cfg.Servidor;
    smtp.Settings.Port = cfg.Puerto;
    // Implicit TLS wins when both settings are on; with neither, the connection is plain.
    smtp.Settings.Security = cfg.UseSSL   ? mail::SmtpSecurity::ImplicitTls
                             : cfg.UseTLS ? mail::SmtpSecurity::StartTls
                                          : mail::SmtpSecurity::Plain;
    // The Exchange setting switches the SMTP login off. The user name and password are filled in
    // all the same.
    smtp.Settings.Authenticate = !cfg.UseExchange;
    smtp.Settings.CaFile = cfg.ArchivoCA;
    smtp.Settings.UserName = buzon;
    smtp.Settings.Password = clave;
    mail::MailMessage m;
    m.Subject = asunto;
    m.FromAddress = buzon;
    m.FromName = nombre;
    m.Recipients = para;
    // The form's text separates its lines with '\n', so this split gives one entry per line typed.
    m.Body = cuerpo.split(QLatin1Char('\n'));
    m.Attachments << archivo;
    try {
        smtp.Connect();
        smtp.Send(m);
    } catch (const mail::ESmtpConnectError& e) {
        // A failed connection is told apart from other errors so that the text can name the
        // configured server, which is what the user needs to check.
        throw Exception(QStringLiteral("Imposible conectar con el servidor \"") + cfg.Servidor +
                        QStringLiteral("\"\r") + e.Message);
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("Error enviando correo electrónico. \r\n") + e.ClassName() +
                        QStringLiteral(": ") + e.Message);
    }
    smtp.Disconnect();
}

// The mail form: recipients, subject, body and the attachment's format. Errors
// stay on the form (LblEstado); a sent mail closes it.
class TFrmCorreo : public QDialog {
public:
    // The subject starts as the program code and can be edited. The widgets are created without a
    // parent; adding the layouts to the form makes it their owner, and it deletes them.
    TFrmCorreo(QWidget* parent, TCustomRemoteServer* servidor, QString programa, QString usuario, QString sql)
        : QDialog(parent), m_servidor(servidor), m_programa(std::move(programa)), m_usuario(std::move(usuario)),
          m_sql(std::move(sql)) {
        setObjectName(QStringLiteral("FrmCorreo"));
        setWindowTitle(QStringLiteral("Vextor - Correo Electrónico"));
        auto* raiz = new QVBoxLayout(this);
        auto* campos = new QFormLayout;
        m_para = new QLineEdit;
        m_para->setObjectName(QStringLiteral("EdtPara"));
        m_asunto = new QLineEdit(m_programa);
        m_asunto->setObjectName(QStringLiteral("EdtAsunto"));
        m_cuerpo = new QPlainTextEdit;
        m_cuerpo->setObjectName(QStringLiteral("MemCuerpo"));
        m_formato = new QComboBox;
        m_formato->setObjectName(QStringLiteral("CmbFormato"));
        // The order of these two entries matters: pulsarEnviar takes index 1 as Excel and anything
        // else as CSV.
        m_formato->addItem(QStringLiteral("Texto separado (CSV)"));
        m_formato->addItem(QStringLiteral("Libro de Excel (.xlsx)"));
        campos->addRow(QStringLiteral("&Para:"), m_para);
        campos->addRow(QStringLiteral("&Asunto:"), m_asunto);
        campos->addRow(QStringLiteral("&Mensaje:"), m_cuerpo);
        campos->addRow(QStringLiteral("A&djunto:"), m_formato);
        raiz->addLayout(campos);
        m_estado = new QLabel;
        m_estado->setObjectName(QStringLiteral("LblEstado"));
        m_estado->setWordWrap(true);
        raiz->addWidget(m_estado);
        auto* botones = new QHBoxLayout;
        auto* enviarBtn = new QPushButton(QStringLiteral("&Enviar"));
        enviarBtn->setObjectName(QStringLiteral("BtnEnviar"));
        auto* cancelar = new QPushButton(QStringLiteral("&Cancelar"));
        cancelar->setObjectName(QStringLiteral("BtnCancelar"));
        botones->addStretch();
        botones->addWidget(enviarBtn);
        botones->addWidget(cancelar);
        raiz->addLayout(botones);
        connect(enviarBtn, &QPushButton::clicked, this, [this] { pulsarEnviar(); });
        connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
        resize(520, 380);
    }

private:
    // Sends in the user interface thread, so the form does not respond until enviar returns.
    // accept is reached only when nothing was thrown. The last handler catches everything because
    // an exception must not pass from a slot into Qt's event loop.
    void pulsarEnviar() {
        m_estado->clear();
        try {
            enviar(m_servidor, m_programa, m_usuario, m_sql, m_para->text(), m_asunto->text(), m_cuerpo->toPlainText(),
                   m_formato->currentIndex() == 1);
            accept();
        } catch (const Exception& e) {
            m_estado->setText(e.Message);
        } catch (const std::exception& e) {
            m_estado->setText(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            m_estado->setText(QStringLiteral("No se pudo enviar el correo."));
        }
    }
    // Borrowed from the caller, who must keep it alive until the modal form closes.
    TCustomRemoteServer* m_servidor;
    QString m_programa, m_usuario, m_sql;
    QLineEdit *m_para, *m_asunto;
    QPlainTextEdit* m_cuerpo;
    QComboBox* m_formato;
    QLabel* m_estado;
};

} // namespace

extern "C" {

// Keeps a Variant of its own and not the pointer, so the caller's variable may go out of scope
// before the mail is sent.
void PParametrosCorreo(const Variant* pParams) {
    if (pParams)
        parametros() = *pParams;
    else
        parametros().reset();
}

bool FGenerarCorreo(std::intptr_t pHwAplicacion, TCustomRemoteServer* pServidor, const char16_t* pStCodProg,
                    const char16_t* pStCodUsua, const char16_t* pStClave, const char16_t* pStSql) {
    // Used for nothing but the digest in the record line; the form never receives it.
    const QString clave = texto(pStClave);
    if (registrar(
            {QStringLiteral("FGenerarCorreo"), QString::number(pHwAplicacion), puntero(pServidor), texto(pStCodProg),
             texto(pStCodUsua),
             QString::fromLatin1(QCryptographicHash::hash(clave.toUtf8(), QCryptographicHash::Sha256).toHex().left(16)),
             enUnaLinea(texto(pStSql))}))
        return true;
    // A QApplication is required, not just a QCoreApplication, because the form is made of
    // widgets. The test comes after the record branch, so recording works without a server or a
    // user interface.
    if (!pServidor || !qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    // Nothing escapes into the caller: it is another module.
    try {
        // find knows only the windows of this process's Qt; for any other id it returns null and
        // the form opens without a parent.
        QWidget* padre = pHwAplicacion ? QWidget::find(static_cast<WId>(pHwAplicacion)) : nullptr;
        TFrmCorreo forma(padre, pServidor, texto(pStCodProg), texto(pStCodUsua), texto(pStSql));
        return forma.exec() == QDialog::Accepted;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "VtxCorreo: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "VtxCorreo: no se pudo enviar el correo\n");
    }
    return false;
}
}
