// kgnlgqib: the integration log from a script. Lists the log, shows the
// attempts of a GUID, fetches a transferred file and re-injects failed rows
// through the module's own engine, over the application server the host uses.
#include "module/connection/UCliAncestro.h"
#include "module/connection/USDCOMConnection.h"
#include "module/host/CGnLgqib.h"
#include "module/integrationlog/DGnLgqib.h"
#include "module/integrationlog/KReinyeccion.h"
#include "module/services/HTTPRIOControllerLibrary.h"
#include "module/services/MTOMClientLibrary.h"
#include "platform/rtl/Exceptions.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>
#include <cstdio>
#include <map>

namespace {

const char* const kAyuda = R"(Uso: kgnlgqib [opciones] ORDEN [argumentos]

Log de integración Tervane/Quibo desde la línea de órdenes, con la misma
conexión, inicio de sesión y reglas de empresa que el programa anfitrión.

Órdenes:
  list                      filas del log de la empresa
      --estado E            fallidos | aceptados | reinyectados | todos (por defecto todos)
      --desde AAAA-MM-DD    desde esa fecha de transacción (incluida)
      --hasta AAAA-MM-DD    hasta esa fecha de transacción (incluida)
      --guid GUID           solo las filas de ese anexo
      --formato F           tabla | csv | json (por defecto tabla)
  history GUID              todos los intentos del anexo, en orden (admite --formato)
  fetch GUID --out ARCHIVO  el archivo transferido, como lo obtiene la vista previa
  reinject GUID...          reinyecta las filas fallidas de esos anexos
  reinject --all-failed [--since AAAA-MM-DD] [--dry-run]
                            reinyecta todas las filas fallidas (desde esa fecha);
                            con --dry-run solo dice qué haría, sin cambiar nada

Opciones de conexión:
  --servidor HOST           servidor de aplicación (por defecto 127.0.0.1)
  --usuario USUARIO         usuario (o la variable KGNLGQIB_USUARIO)
  --clave-archivo ARCHIVO   archivo cuya primera línea es la clave
                            (sin él, la variable KGNLGQIB_CLAVE)
  --empresa N               empresa (por defecto la primera del usuario)
  --espera SEGUNDOS         espera de la respuesta del servicio de integración
                            (por defecto EsperaSegundos de [REINYECCION] en vextor.ini, 120)
  --concurrencia N          transferencias de reinject en curso a la vez
                            (por defecto Concurrencia de [REINYECCION] en vextor.ini, 4)
  --help                    esta ayuda

La clave nunca se da en la línea de órdenes.

Estado de salida: 0 todo aceptado (o sin nada que hacer), 1 alguna fila
rechazada o fallida, 2 uso incorrecto o falla de conexión o de inicio de sesión.
)";

enum { kOk = 0, kFallo = 1, kUso = 2 };

struct TUsoIncorrecto {
    QString Mensaje;
};

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}
void error(const QString& m) {
    QTextStream e(stderr);
    e << "kgnlgqib: " << m << Qt::endl;
}

struct TArgs {
    QStringList Libres;
    std::map<QString, QString> Valores;
    QStringList Banderas;
    bool Tiene(const QString& b) const { return Banderas.contains(b); }
    QString Valor(const QString& k, const QString& def = QString()) const {
        auto it = Valores.find(k);
        return it == Valores.end() ? def : it->second;
    }
};

TArgs analizar(const QStringList& a) {
    static const QStringList conValor = {"--servidor", "--usuario", "--clave-archivo", "--empresa", "--espera",
                                         "--estado",   "--desde",   "--hasta",         "--guid",    "--formato",
                                         "--out",      "--since",   "--concurrencia"};
    static const QStringList banderas = {"--help", "--all-failed", "--dry-run"};
    TArgs r;
    for (int i = 0; i < a.size(); ++i) {
        const QString& s = a[i];
        if (s == QLatin1String("--clave") || s.startsWith(QLatin1String("--clave=")) ||
            s == QLatin1String("--password"))
            throw TUsoIncorrecto{QStringLiteral("la clave no se acepta en la línea de órdenes; use --clave-archivo o "
                                                "KGNLGQIB_CLAVE")};
        if (conValor.contains(s)) {
            if (i + 1 >= a.size()) throw TUsoIncorrecto{QStringLiteral("falta el valor de %1").arg(s)};
            r.Valores[s] = a[++i];
        } else if (banderas.contains(s)) {
            r.Banderas << s;
        } else if (s.startsWith(QLatin1String("--"))) {
            throw TUsoIncorrecto{QStringLiteral("opción desconocida %1").arg(s)};
        } else {
            r.Libres << s;
        }
    }
    return r;
}

bool guidValido(const QString& g) {
    static const QRegularExpression re(QStringLiteral("^\\{?[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-"
                                                      "[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}?$"));
    return re.match(g).hasMatch();
}

QDate fecha(const TArgs& a, const QString& k) {
    const QString v = a.Valor(k);
    if (v.isEmpty()) return QDate();
    const QDate d = QDate::fromString(v, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) throw TUsoIncorrecto{QStringLiteral("fecha no válida en %1: %2 (AAAA-MM-DD)").arg(k, v)};
    return d;
}

// The session: a connection logged in as the host logs in, and the company.
class TSesion {
public:
    TComponent Dueno;
    SDCOMConnection* Conexion = nullptr;
    TDtmGnLgqib* Dtm = nullptr;
    int Empresa = 0;
    // ProgramLogin's request as sent; the bulk run's workers log in with it.
    Variant Solicitud;

    // Returns an empty text or the reason the session could not start.
    QString Iniciar(const TArgs& a) {
        const QString usuario = a.Valor(QStringLiteral("--usuario"), qEnvironmentVariable("KGNLGQIB_USUARIO"));
        if (usuario.isEmpty()) return QStringLiteral("falta el usuario (--usuario o KGNLGQIB_USUARIO)");
        QString clave;
        if (a.Valores.count(QStringLiteral("--clave-archivo"))) {
            QFile f(a.Valor(QStringLiteral("--clave-archivo")));
            if (!f.open(QIODevice::ReadOnly))
                return QStringLiteral("no se pudo leer el archivo de la clave %1").arg(f.fileName());
            clave = QString::fromUtf8(f.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        } else {
            clave = qEnvironmentVariable("KGNLGQIB_CLAVE");
        }
        if (clave.isEmpty()) return QStringLiteral("falta la clave (--clave-archivo o KGNLGQIB_CLAVE)");
        bool ok = true;
        const int pedida =
            a.Valores.count(QStringLiteral("--empresa")) ? a.Valor(QStringLiteral("--empresa")).toInt(&ok) : 0;
        if (!ok || pedida < 0) throw TUsoIncorrecto{QStringLiteral("empresa no válida")};

        Conexion = new SDCOMConnection(&Dueno);
        Conexion->SetName(QStringLiteral("DCOMCnction"));
        Conexion->SetComputerName(a.Valor(QStringLiteral("--servidor"), QStringLiteral("127.0.0.1")));
        Conexion->SetServerGUID(kStServerGUID);
        Conexion->SetServerName(kStServerName);
        try {
            Variant in = VarArrayOf({QStringLiteral("kgnlgqib"), usuario, clave, QStringLiteral("C"), Variant(pedida),
                                     QStringLiteral("KGnLgqib"), QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")});
            Solicitud = in;
            Variant resp, err;
            const Variant r = Conexion->GetAppServer()->Invoke(QStringLiteral("ProgramLogin"), {&in, &resp, &err});
            if (r.IsClear() || r.toInt() != 0) return QStringLiteral("Error al iniciar sesión: ") + VarToStr(err);
            const Variant bloqueo = TFrmCliAncestro::ValOfVarArray(resp, 4, Variant());
            if (!bloqueo.IsClear() && bloqueo.toBool())
                return VarToStr(TFrmCliAncestro::ValOfVarArray(resp, 3, Variant()));
            const QStringList empresas = VarToStr(TFrmCliAncestro::ValOfVarArray(resp, 7, Variant()))
                                             .split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (empresas.isEmpty())
                return QStringLiteral("El Usuario \"%1\" no tiene permisos para la(s) empresa(s) del sistema.")
                    .arg(usuario);
            if (pedida == 0) {
                Empresa = empresas.first().trimmed().toInt();
            } else {
                bool esta = false;
                for (const QString& e : empresas) esta = esta || e.trimmed().toInt() == pedida;
                if (!esta)
                    return QStringLiteral("El Usuario \"%1\" no tiene permisos para la empresa %2.")
                        .arg(usuario)
                        .arg(pedida);
                Empresa = pedida;
            }
        } catch (const Exception& e) {
            return QStringLiteral("No se pudo conectar con el servidor de aplicación: ") + e.Message;
        } catch (const std::exception& e) {
            return QStringLiteral("No se pudo conectar con el servidor de aplicación: ") +
                   QString::fromLocal8Bit(e.what());
        }
        Dtm = new TDtmGnLgqib(&Dueno);
        Dtm->AsignarConexion(Conexion);
        return QString();
    }

    // The address of a service of the company ("M" or "G") and its proxy flag.
    QString Direccion(const QString& tipo, bool* proxy = nullptr) {
        SClientDataSet* w = Dtm->SClntDtStGnWebse;
        if (w->Active()) w->Close();
        w->SetSQL(QStringList{QStringLiteral("Select * from Gn_WEBSE                                     "),
                              QStringLiteral("where  COD_EMPR = :P_COD_EMPR                              "),
                              QStringLiteral("and    TIP_SERV = :P_TIP_SERV                              ")});
        w->Params().ParamByName(QStringLiteral("P_COD_EMPR"))->SetAsSmallInt(std::int16_t(Empresa));
        w->Params().ParamByName(QStringLiteral("P_TIP_SERV"))->SetAsString(tipo);
        w->Open();
        if (w->IsEmpty()) return QString();
        if (proxy) *proxy = w->FieldByName(QStringLiteral("MAN_PROX"))->AsString().trimmed() == QLatin1String("S");
        return w->FieldByName(QStringLiteral("WES_URLU"))->AsString().trimmed();
    }
};

// ---------------------------------------------------------------- rows

const QStringList kColumnas = {"RMT_LOGE", "ADJ_GUID", "FEC_TRAN", "COD_RETO", "COD_RESP",
                               "IDF_QUIB", "NOM_FILE", "IND_REIN", "RMT_LGRE", "MEN_RESP"};

struct TFiltro {
    QString Estado = QStringLiteral("todos");
    QDate Desde, Hasta;
    QString Guid;
};

QString condicionEstado(const QString& e) {
    if (e == QLatin1String("fallidos"))
        return QStringLiteral("  and (a.IND_REIN is null or a.IND_REIN = '') and (a.COD_RETO = -1 or "
                              "(a.COD_RETO = 0 and a.COD_RESP <> 0 and a.COD_RESP <> 200))");
    if (e == QLatin1String("aceptados")) return QStringLiteral("  and a.COD_RETO = 0 and a.COD_RESP = 200");
    if (e == QLatin1String("reinyectados")) return QStringLiteral("  and a.IND_REIN = 'S'");
    if (e == QLatin1String("todos")) return QString();
    throw TUsoIncorrecto{QStringLiteral("estado desconocido %1 (fallidos, aceptados, reinyectados, todos)").arg(e)};
}

// Opens the log of the session's company with the filter; the rows in RMT_LOGE order.
SClientDataSet* abrirLog(TSesion& s, const TFiltro& f, const QStringList& sqlBase) {
    SClientDataSet* log = s.Dtm->SClntDtStGnLgqib;
    if (log->Active()) log->Close();
    QStringList sql = sqlBase;
    sql << QStringLiteral("  and a.COD_EMPR = :P_COD_EMPR");
    const QString estado = condicionEstado(f.Estado);
    if (!estado.isEmpty()) sql << estado;
    if (!f.Guid.isEmpty()) sql << QStringLiteral("  and a.ADJ_GUID = :P_ADJ_GUID");
    if (f.Desde.isValid()) sql << QStringLiteral("  and a.FEC_TRAN >= :P_DESDE");
    if (f.Hasta.isValid()) sql << QStringLiteral("  and a.FEC_TRAN < :P_HASTA");
    sql << QStringLiteral(" order by a.RMT_LOGE");
    log->SetSQL(sql);
    TParams& p = log->Params();
    p.Clear();
    p.CreateParam(ftSmallint, QStringLiteral("P_COD_EMPR"), ptInput)->SetAsSmallInt(std::int16_t(s.Empresa));
    if (!f.Guid.isEmpty()) p.CreateParam(ftString, QStringLiteral("P_ADJ_GUID"), ptInput)->SetAsString(f.Guid);
    if (f.Desde.isValid())
        p.CreateParam(ftDateTime, QStringLiteral("P_DESDE"), ptInput)
            ->SetAsDateTime(EncodeDate(f.Desde.year(), f.Desde.month(), f.Desde.day()));
    if (f.Hasta.isValid()) {
        const QDate d = f.Hasta.addDays(1);
        p.CreateParam(ftDateTime, QStringLiteral("P_HASTA"), ptInput)
            ->SetAsDateTime(EncodeDate(d.year(), d.month(), d.day()));
    }
    log->Open();
    return log;
}

QString valor(TDataSet* ds, const QString& c) {
    TField* f = ds->FieldByName(c);
    if (f->IsNull()) return QString();
    if (c == QLatin1String("FEC_TRAN"))
        return QDateTime(QDate(1899, 12, 30), QTime(0, 0))
            .addMSecs(qint64(f->AsFloat() * 86400000.0 + 0.5))
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return f->AsString().trimmed();
}

std::vector<QStringList> filas(TDataSet* ds) {
    std::vector<QStringList> r;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        QStringList fila;
        for (const QString& c : kColumnas) fila << valor(ds, c);
        r.push_back(fila);
    }
    return r;
}

QString csv(const QString& v) {
    if (!v.contains(QLatin1Char(',')) && !v.contains(QLatin1Char('"')) && !v.contains(QLatin1Char('\n'))) return v;
    return QLatin1Char('"') + QString(v).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

void imprimir(const std::vector<QStringList>& rs, const QString& formato, const QString& intentoDe = QString()) {
    if (formato == QLatin1String("json")) {
        QJsonArray arr;
        int k = 0;
        for (const QStringList& f : rs) {
            QJsonObject o;
            for (int i = 0; i < kColumnas.size(); ++i) {
                bool num = false;
                const qint64 n = f[i].toLongLong(&num);
                const bool numerica =
                    kColumnas[i] != QLatin1String("ADJ_GUID") && kColumnas[i] != QLatin1String("IDF_QUIB") && num;
                if (f[i].isEmpty())
                    o.insert(kColumnas[i], QJsonValue::Null);
                else
                    o.insert(kColumnas[i], numerica ? QJsonValue(n) : QJsonValue(f[i]));
            }
            if (!intentoDe.isEmpty()) o.insert(QStringLiteral("INTENTO"), ++k);
            arr.append(o);
        }
        out() << QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Indented));
    } else if (formato == QLatin1String("csv")) {
        out() << kColumnas.join(QLatin1Char(',')) << '\n';
        for (const QStringList& f : rs) {
            QStringList c;
            for (const QString& v : f) c << csv(v);
            out() << c.join(QLatin1Char(',')) << '\n';
        }
    } else if (formato == QLatin1String("tabla")) {
        std::vector<int> ancho;
        for (const QString& c : kColumnas) ancho.push_back(int(c.size()));
        for (const QStringList& f : rs)
            for (int i = 0; i < f.size(); ++i) ancho[i] = std::max(ancho[i], int(std::min<qsizetype>(f[i].size(), 60)));
        auto linea = [&](const QStringList& f) {
            QStringList c;
            for (int i = 0; i < f.size(); ++i) c << f[i].left(60).leftJustified(ancho[i]);
            out() << c.join(QStringLiteral("  ")).trimmed() << '\n';
        };
        linea(kColumnas);
        for (const QStringList& f : rs) linea(f);
    } else {
        throw TUsoIncorrecto{QStringLiteral("formato desconocido %1 (tabla, csv, json)").arg(formato)};
    }
    out().flush();
}

// ---------------------------------------------------------------- commands

int ordenList(TSesion& s, const TArgs& a, const QStringList& sqlBase) {
    TFiltro f;
    f.Estado = a.Valor(QStringLiteral("--estado"), QStringLiteral("todos"));
    f.Desde = fecha(a, QStringLiteral("--desde"));
    f.Hasta = fecha(a, QStringLiteral("--hasta"));
    f.Guid = a.Valor(QStringLiteral("--guid"));
    if (!f.Guid.isEmpty() && !guidValido(f.Guid)) throw TUsoIncorrecto{QStringLiteral("GUID no válido")};
    const QString formato = a.Valor(QStringLiteral("--formato"), QStringLiteral("tabla"));
    condicionEstado(f.Estado);
    imprimir(filas(abrirLog(s, f, sqlBase)), formato);
    return kOk;
}

int ordenHistory(TSesion& s, const TArgs& a, const QStringList& sqlBase) {
    if (a.Libres.size() != 2 || !guidValido(a.Libres[1]))
        throw TUsoIncorrecto{QStringLiteral("history necesita un GUID")};
    TFiltro f;
    f.Guid = a.Libres[1];
    const auto rs = filas(abrirLog(s, f, sqlBase));
    imprimir(rs, a.Valor(QStringLiteral("--formato"), QStringLiteral("tabla")), QStringLiteral("intento"));
    return rs.empty() ? kFallo : kOk;
}

int ordenFetch(TSesion& s, const TArgs& a, const QStringList& sqlBase) {
    if (a.Libres.size() != 2 || !guidValido(a.Libres[1]) || a.Valor(QStringLiteral("--out")).isEmpty())
        throw TUsoIncorrecto{QStringLiteral("fetch necesita un GUID y --out ARCHIVO")};
    TFiltro f;
    f.Guid = a.Libres[1];
    SClientDataSet* log = abrirLog(s, f, sqlBase);
    if (log->IsEmpty()) {
        error(QStringLiteral("no hay filas del anexo %1").arg(f.Guid));
        return kFallo;
    }
    // The newest attempt with a Quibo identifier, as the preview button reads it.
    QByteArray bytes;
    bool proxy = false;
    const QString urlG = s.Direccion(QStringLiteral("G"), &proxy);
    const QString urlM = s.Direccion(QStringLiteral("M"));
    for (log->Last(); !log->Bof() && bytes.isEmpty(); log->Prior()) {
        bool ok = false;
        const double doc = log->FieldByName(QStringLiteral("IDF_QUIB"))->AsString().trimmed().toDouble(&ok);
        if (!ok || doc == 0) continue;
        Httpriocontrollerlibrary::THTTPrioQuiboClientObject c;
        c.URL = urlG;
        c.UsaProxy = proxy;
        c.SKEY.FileName = log->FieldByName(QStringLiteral("NOM_FILE"))->AsString().trimmed();
        c.SKEY.Serie = log->FieldByName(QStringLiteral("COD_SEDC"))->AsInteger();
        c.SKEY.SubSerie = log->FieldByName(QStringLiteral("COD_SUDC"))->AsInteger();
        c.SKEY.Departamento = log->FieldByName(QStringLiteral("COD_DEPA"))->AsInteger();
        c.SKEY.Documento = doc;
        bytes = c.GetFileUploadByKey();
    }
    if (bytes.isEmpty()) {
        SClientDataSet* info = s.Dtm->SClntDtStGnAdjunInfo;
        if (info->Active()) info->Close();
        info->Params().ParamByName(QStringLiteral("P_ADJ_GUID"))->SetAsString(f.Guid);
        info->Open();
        if (!info->IsEmpty()) {
            Mtomclientlibrary::TMTOMDBStoreNativeObject m;
            m.URL = urlM;
            m.INFO.EMPRESA = info->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger();
            m.INFO.CURRENT = info->FieldByName(QStringLiteral("ADJ_CONT"))->AsInteger();
            m.INFO.KEY = info->FieldByName(QStringLiteral("RAD_CONT"))->AsInteger();
            bytes = m.GetFileFromNativeStorage();
        }
    }
    if (bytes.isEmpty()) {
        error(QStringLiteral("ningún servicio devolvió el archivo del anexo %1").arg(f.Guid));
        return kFallo;
    }
    QFile o(a.Valor(QStringLiteral("--out")));
    if (!o.open(QIODevice::WriteOnly | QIODevice::Truncate) || o.write(bytes) != bytes.size()) {
        error(QStringLiteral("no se pudo escribir %1").arg(o.fileName()));
        return kFallo;
    }
    out() << QStringLiteral("%1 bytes escritos en %2").arg(bytes.size()).arg(o.fileName()) << Qt::endl;
    return kOk;
}

int ordenReinject(TSesion& s, const TArgs& a, const QStringList& sqlBase) {
    const bool todas = a.Tiene(QStringLiteral("--all-failed"));
    const QStringList guids = a.Libres.mid(1);
    if (todas == !guids.isEmpty())
        throw TUsoIncorrecto{QStringLiteral("reinject necesita GUIDs o --all-failed (no ambos)")};
    for (const QString& g : guids)
        if (!guidValido(g)) throw TUsoIncorrecto{QStringLiteral("GUID no válido: %1").arg(g)};
    if (!todas && a.Valores.count(QStringLiteral("--since")))
        throw TUsoIncorrecto{QStringLiteral("--since va con --all-failed")};

    // The failed rows to handle, read before any of them changes.
    std::vector<reinyeccion::TFilaReinyeccion> pendientes;
    auto leer = [&](const TFiltro& f) {
        SClientDataSet* log = abrirLog(s, f, sqlBase);
        for (log->First(); !log->Eof(); log->Next())
            pendientes.push_back(reinyeccion::TFilaReinyeccion::DesdeDataSet(log));
        log->Close();
    };
    TFiltro f;
    f.Estado = QStringLiteral("fallidos");
    if (todas) {
        f.Desde = fecha(a, QStringLiteral("--since"));
        leer(f);
    } else {
        for (const QString& g : guids) {
            f.Guid = g;
            const size_t antes = pendientes.size();
            leer(f);
            if (pendientes.size() == antes) out() << g << "\t-\tsin filas por reinyectar" << Qt::endl;
        }
    }

    if (a.Tiene(QStringLiteral("--dry-run"))) {
        for (const auto& p : pendientes)
            out() << p.AdjGuid << '\t' << p.RmtLoge << '\t' << "se reinyectaría" << '\t' << p.NomFile << Qt::endl;
        return kOk;
    }

    reinyeccion::TOpciones o;
    o.URLService = s.Direccion(QStringLiteral("M"));
    o.URLHTTPRIO = s.Direccion(QStringLiteral("G"), &o.UsaProxy);
    o.AtenderInterfaz = false;
    const reinyeccion::TAjustes ajustes = reinyeccion::LeerAjustes();
    bool ok = false;
    const int espera = a.Valor(QStringLiteral("--espera"), QString::number(ajustes.TiempoEsperaMs / 1000)).toInt(&ok);
    if (!ok || espera <= 0 || espera > 3600) throw TUsoIncorrecto{QStringLiteral("--espera necesita segundos")};
    o.TiempoEsperaMs = espera * 1000;
    const int concurrencia =
        a.Valor(QStringLiteral("--concurrencia"), QString::number(ajustes.Concurrencia)).toInt(&ok);
    if (!ok || concurrencia <= 0 || concurrencia > 32)
        throw TUsoIncorrecto{QStringLiteral("--concurrencia necesita un número de 1 a 32")};
    o.Concurrencia = concurrencia;
    reinyeccion::KReinyeccionMasiva masiva(*s.Dtm, o);
    masiva.AbrirSesion = [&s] { return reinyeccion::AbrirSesionComo(*s.Conexion, s.Solicitud); };
    int fallidas = 0;
    masiva.AlTerminarFila = [&](const reinyeccion::TFilaInforme& r) {
        // A row another run handled meanwhile is no failure.
        if (!r.Aceptada() && r.Resultado != reinyeccion::TResultado::YaProcesada) ++fallidas;
        const QString detalle = r.Aceptada() ? QStringLiteral("secuencial %1").arg(r.NuevoSecuencial) : r.Mensaje;
        out() << r.Guid << '\t' << r.RmtLoge << '\t' << reinyeccion::NombreResultado(r.Resultado) << '\t'
              << detalle.simplified() << Qt::endl;
    };
    masiva.Ejecutar(pendientes);
    return fallidas ? kFallo : kOk;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        const TArgs a = analizar(app.arguments().mid(1));
        if (a.Tiene(QStringLiteral("--help"))) {
            out() << QString::fromUtf8(kAyuda);
            out().flush();
            return kOk;
        }
        if (a.Libres.isEmpty()) throw TUsoIncorrecto{QStringLiteral("falta la orden (list, history, fetch, reinject)")};
        const QString orden = a.Libres[0];
        static const QStringList ordenes = {"list", "history", "fetch", "reinject"};
        if (!ordenes.contains(orden)) throw TUsoIncorrecto{QStringLiteral("orden desconocida %1").arg(orden)};
        TSesion s;
        const QString fallo = s.Iniciar(a);
        if (!fallo.isEmpty()) {
            error(fallo);
            return kUso;
        }
        const QStringList sqlBase = s.Dtm->SClntDtStGnLgqib->SQL()->ToStringList();
        if (orden == QLatin1String("list")) return ordenList(s, a, sqlBase);
        if (orden == QLatin1String("history")) return ordenHistory(s, a, sqlBase);
        if (orden == QLatin1String("fetch")) return ordenFetch(s, a, sqlBase);
        return ordenReinject(s, a, sqlBase);
    } catch (const TUsoIncorrecto& u) {
        error(u.Mensaje);
        QTextStream(stderr) << "Use kgnlgqib --help para ver las órdenes." << Qt::endl;
        return kUso;
    } catch (const Exception& e) {
        error(e.Message);
        return kFallo;
    } catch (const std::exception& e) {
        error(QString::fromLocal8Bit(e.what()));
        return kFallo;
    }
}
