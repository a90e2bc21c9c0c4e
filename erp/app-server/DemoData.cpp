#include "erp/app-server/DemoData.h"

#include "erp/app-server/DemoReporte.h"

#include "erp/app-server/Mailbox.h"
#include "erp/app-server/SecretBox.h"
#include "erp/app-server/Security.h"

#include <QDateTime>
#include <QStandardPaths>

namespace kg::appserver {
namespace {

using Row = std::vector<std::pair<QString, Variant>>;

// INSERT of one row by column names; values bound.
void insertRow(Database& db, const QString& table, const Row& row) {
    QStringList cols, marks;
    for (const auto& [c, v] : row) {
        cols << c;
        marks << QLatin1Char(':') + c;
    }
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(table, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    db.Execute(sql, [&](const QString& name) {
        for (const auto& [c, v] : row)
            if (c.compare(name, Qt::CaseInsensitive) == 0) return v;
        return Variant::Null();
    });
}

Variant when(int day, int hour, int minute) {
    return Variant::FromDateTime(EncodeDate(2026, 3, day) + EncodeTime(hour, minute, 0, 0));
}

Variant sm(int v) { return Variant(std::int16_t(v)); }

struct LogSample {
    int empr, rmt;
    const char* guid;
    int codResp;
    const char* menResp;
    const char* idfQuib;
    int codReto;
    const char* indRein; // nullptr = null
    int rmtLgre;         // 0 = null
    int day, hour;
    const char* file;
    double empl;
};

const LogSample kLog[] = {
    // Accepted at the first attempt.
    {1, 1, "0b7c1a52-4d1e-4b8e-9a10-000000000001", 200, "Documento cargado correctamente", "50001", 0, nullptr, 0, 2, 9,
     "contrato_1001.pdf", 1001},
    // The call failed: can be re-injected.
    {1, 2, "0b7c1a52-4d1e-4b8e-9a10-000000000002", 0, "Error de comunicación: tiempo de espera agotado", "0", -1,
     nullptr, 0, 2, 10, "cedula_1002.pdf", 1002},
    // Already transferred (409): can be re-injected.
    {1, 3, "0b7c1a52-4d1e-4b8e-9a10-000000000003", 409, "El anexo ya fue transferido. Identificador Quibo 50003",
     "50003", 0, nullptr, 0, 3, 8, "hoja_vida_1003.pdf", 1003},
    // Refused by the server (500): can be re-injected.
    {1, 4, "0b7c1a52-4d1e-4b8e-9a10-000000000004", 500, "Error interno del servidor de integración", "0", 0, nullptr, 0,
     3, 11, "certificado_1001.pdf", 1001},
    // Failed call that was re-injected and accepted as sequence 6.
    {1, 5, "0b7c1a52-4d1e-4b8e-9a10-000000000005", 0, "No se pudo conectar con el servidor", "0", -1, "S", 6, 4, 9,
     "examen_1002.pdf", 1002},
    {1, 6, "0b7c1a52-4d1e-4b8e-9a10-000000000005", 200, "Documento cargado correctamente", "50006", 0, nullptr, 0, 4,
     15, "examen_1002.pdf", 1002},
    // Refused (400), re-injected, then answered "already transferred".
    {1, 7, "0b7c1a52-4d1e-4b8e-9a10-000000000007", 400, "Serie documental no válida", "0", 0, "S", 0, 5, 9,
     "afiliacion_1003.pdf", 1003},
    {1, 8, "0b7c1a52-4d1e-4b8e-9a10-000000000007", 409, "El anexo ya fue transferido. Identificador Quibo 50007",
     "50007", 0, nullptr, 0, 5, 10, "afiliacion_1003.pdf", 1003},
    // Second company.
    {2, 1, "7f3e9d20-55aa-4c61-8d2b-000000000101", 200, "Documento cargado correctamente", "60001", 0, nullptr, 0, 6, 9,
     "contrato_2001.pdf", 2001},
    {2, 2, "7f3e9d20-55aa-4c61-8d2b-000000000102", 0, "Error de comunicación: conexión rechazada", "0", -1, nullptr, 0,
     6, 10, "cedula_2002.pdf", 2002},
};

} // namespace

void SeedDemoData(Database& db, const DemoOptions& o) {
    const Variant now = Variant::FromDateTime(EncodeDate(2026, 3, 1) + EncodeTime(8, 0, 0, 0));
    const QString hash = HashPassword(o.password);
    InTransaction(db, [&] {
        for (const char* t : {"GN_EMPRE", "GN_USUAR", "GN_UEMPR", "GN_PROGR", "GN_UPROG", "GN_DVAN", "GN_VANFL",
                              "Gn_WEBSE", "GN_DEQIB", "GN_SDQIB", "GN_SUQIB", "bi_docum", "bi_emple", "NM_CONTR",
                              "GN_LGQIB", "GN_ADJUN", "GN_NIVEL", "GN_ANIVE", "GN_CWORD"})
            db.Execute(QStringLiteral("DELETE FROM %1").arg(QString::fromLatin1(t)), {});

        struct Empresa {
            int cod;
            const char* ini;
            const char* nom;
            double nit;
            const char* defa;
        };
        for (const Empresa& e : {Empresa{1, "LUNDCOL", "Lunderhal Colombia S.A.S.", 900123456, "S"},
                                 Empresa{2, "LUNDAND", "Lunderhal Andina Ltda.", 900654321, "N"},
                                 Empresa{3, "CORVSER", "Corvanta Servicios S.A.", 800111222, "N"}})
            insertRow(db, "GN_EMPRE",
                      {{"COD_EMPR", sm(e.cod)},
                       {"INI_EMPR", e.ini},
                       {"NOM_EMPR", e.nom},
                       {"NIT_EMPR", e.nit},
                       {"PAI_EMPR", sm(1)},
                       {"EMP_DEFA", e.defa}});

        struct Usuario {
            const char* cod;
            const char* nom;
            const char* tip;
            int defa;
            const char* blq;
            const char* men;
            const char* per;
            std::vector<int> emp;
        };
        const Usuario users[] = {
            {"ADMIN", "Administrador del sistema", "C", 1, "N", "", "SSSSSSSSS", {1, 2, 3}},
            {"CONSULTA", "Usuario de consulta", "C", 1, "N", "", "NNNSSNNNN", {1}},
            {"DIGITA", "Digitador documental", "D", 1, "N", "", "NNNNNSNSN", {1, 2}},
            {"AUDITOR", "Auditoría interna", "A", 1, "N", "", "NNNNNNNNN", {1, 2, 3}},
            {"BLOQUEO", "Usuario bloqueado", "C", 1, "S", "Usuario bloqueado por el administrador", "SSSSSSSSS", {1}},
            {"SINEMPR", "Usuario sin empresas", "C", 1, "N", "", "SSSSSSSSS", {}},
        };
        for (const Usuario& u : users) {
            insertRow(
                db, "GN_USUAR",
                {{"COD_USUA", u.cod},
                 {"NOM_USUA", u.nom},
                 {"TIP_USUA", u.tip},
                 {"CLA_USUA", hash},
                 {"EMP_DEFA", sm(u.defa)},
                 {"BLQ_USUA", u.blq},
                 {"MEN_BLQO", u.men},
                 {"USU_MBOX", QStringLiteral("%1@lunderhal.example").arg(QString::fromLatin1(u.cod).toLower())},
                 // The mailbox password is kept sealed with the server's key, when there is one.
                 {"PAS_MBOX", o.secretKey.isEmpty() ? Variant::Null() : Variant(SealSecret(o.secretKey, o.password))}});
            for (int e : u.emp) insertRow(db, "GN_UEMPR", {{"COD_USUA", u.cod}, {"COD_EMPR", sm(e)}});
            insertRow(db, "GN_UPROG", {{"COD_USUA", u.cod}, {"COD_PROG", "KGnLgqib"}, {"PER_PROG", u.per}});
        }
        insertRow(db, "GN_PROGR", {{"COD_PROG", "KGnLgqib"}, {"NOM_PROG", "Log Integracion Quibo"}, {"BLQ_PROG", "N"}, {"RTF_HELP", "KGnLgqib.rtf"}});
        insertRow(db, "GN_PROGR",
                  {{"COD_PROG", "KGnBloqu"},
                   {"NOM_PROG", "Programa bloqueado"},
                   {"BLQ_PROG", "S"},
                   {"MEN_BLQO", "Programa en mantenimiento"}});
        for (const char* v : {"QBURLINT", "QBTIMEOU"}) {
            insertRow(db, "GN_DVAN", {{"COD_PROG", "KGnLgqib"}, {"COD_VARI", v}});
            insertRow(
                db, "GN_VANFL",
                {{"COD_VARI", v},
                 {"EMP_VARI", sm(0)},
                 {"PAI_VARI", sm(0)},
                 {"DES_VARI", QStringLiteral("Variable %1 de la integración con Quibo").arg(QString::fromLatin1(v))},
                 {"VAL_VARI", QString::fromLatin1(v) == QLatin1String("QBTIMEOU") ? "30" : "S"}});
        }

        // Service addresses: company 3 has no integration-service row.
        auto web = [&](int e, const char* tip, const QString& url, const char* prox) {
            insertRow(db, "Gn_WEBSE",
                      {{"ACT_USUA", "ADMIN"},
                       {"ACT_HORA", now},
                       {"ACT_ESTA", "A"},
                       {"COD_EMPR", sm(e)},
                       {"TIP_SERV", tip},
                       {"WES_URLU", url},
                       {"MAN_PROX", prox}});
        };
        web(1, "M", o.attachmentUrl, "N");
        web(1, "G", o.integrationUrl, "N");
        web(2, "M", o.attachmentUrl, "N");
        web(2, "G", o.integrationUrl, "S");
        web(3, "M", o.attachmentUrl, "N");

        for (int e : {1, 2}) {
            for (auto [d, n] : {std::pair{10, "Gestión Humana"}, std::pair{20, "Jurídica"}})
                insertRow(db, "GN_DEQIB", {{"COD_EMPR", sm(e)}, {"COD_DEPA", d}, {"NOM_DEPA", n}});
            insertRow(db, "GN_SDQIB", {{"COD_EMPR", sm(e)}, {"COD_SEDC", 100}, {"NOM_SEDC", "Historias Laborales"}});
            insertRow(db, "GN_SDQIB", {{"COD_EMPR", sm(e)}, {"COD_SEDC", 200}, {"NOM_SEDC", "Contratos"}});
            insertRow(db, "GN_SUQIB",
                      {{"COD_EMPR", sm(e)}, {"COD_SEDC", 100}, {"COD_SUDC", 1}, {"NOM_SUDC", "Documentos de ingreso"}});
            insertRow(db, "GN_SUQIB",
                      {{"COD_EMPR", sm(e)}, {"COD_SEDC", 200}, {"COD_SUDC", 1}, {"NOM_SUDC", "Contratos laborales"}});
            insertRow(db, "bi_docum", {{"COD_EMPR", sm(e)}, {"COD_DOCU", sm(1)}, {"NOM_DOCU", "Cédula de ciudadanía"}});
            insertRow(db, "bi_docum", {{"COD_EMPR", sm(e)}, {"COD_DOCU", sm(2)}, {"NOM_DOCU", "Contrato de trabajo"}});
            struct Emp {
                double cod;
                const char* nom;
                const char* ape;
            };
            const Emp emps[] = {{1001, "Ana María", "Gómez Ríos"},
                                {1002, "Carlos", "Pérez Muñoz"},
                                {1003, "Lucía", "Zapata Díaz"},
                                {2001, "Jorge", "Ramírez Ortiz"},
                                {2002, "Paula", "Nieto Vargas"}};
            int n = 1;
            for (const Emp& m : emps) {
                insertRow(db, "bi_emple",
                          {{"COD_EMPR", sm(e)},
                           {"COD_EMPL", m.cod},
                           {"NOM_EMPL", m.nom},
                           {"APE_EMPL", m.ape},
                           {"TIP_DOCU", sm(1)},
                           {"SEX_EMPL", n % 2 ? "F" : "M"},
                           {"EST_CIVI", "S"}});
                insertRow(db, "NM_CONTR",
                          {{"COD_EMPR", sm(e)},
                           {"COD_EMPL", m.cod},
                           {"NRO_CONT", n++},
                           {"COD_CARG", "ANALIS"},
                           {"TIP_CONT", "TI"},
                           {"FEC_INGR", when(1, 0, 0)},
                           {"IND_ACTI", "A"}});
            }
            insertRow(db, "GN_NIVEL", {{"COD_EMPR", sm(e)}, {"NUM_NIVE", sm(1)}, {"IDE_NIVE", "Empresa"}});
            insertRow(db, "GN_ANIVE",
                      {{"COD_EMPR", sm(e)},
                       {"RMT_ANIV", 1},
                       {"NUM_NIVE", sm(1)},
                       {"COD_NIVE", "1"},
                       {"NOM_NIVE", "Sede principal"}});
        }

        int rad = 1;
        QStringList seen;
        for (const LogSample& l : kLog) {
            const bool even = l.rmt % 2 == 0;
            insertRow(db, "GN_LGQIB",
                      {{"ACT_USUA", "INTEGRA"},
                       {"ACT_HORA", when(l.day, l.hour, 1)},
                       {"ACT_ESTA", "A"},
                       {"CAS_CONT", 0},
                       {"ADJ_GUID", l.guid},
                       {"COD_EMPR", sm(l.empr)},
                       {"RMT_LOGE", l.rmt},
                       {"SID_RESP", 7000 + l.empr * 100 + l.rmt},
                       {"COD_RESP", l.codResp},
                       {"MEN_RESP", l.menResp},
                       {"IDF_QUIB", l.idfQuib},
                       {"COD_DEPA", even ? 20 : 10},
                       {"COD_SEDC", even ? 200 : 100},
                       {"COD_SUDC", 1},
                       {"COD_DOCU", sm(even ? 2 : 1)},
                       {"COD_USUA", "DIGITA"},
                       {"NOM_FILE", l.file},
                       {"FEC_TRAN", when(l.day, l.hour, 0)},
                       {"IND_REIN", l.indRein ? Variant(l.indRein) : Variant::Null()},
                       {"RMT_LGRE", l.rmtLgre ? Variant(l.rmtLgre) : Variant::Null()},
                       {"COD_EMPL", l.empl},
                       {"COD_RETO", l.codReto}});
            const QString key = QStringLiteral("%1/%2").arg(l.empr).arg(QString::fromLatin1(l.guid));
            if (seen.contains(key)) continue;
            seen << key;
            const bool uploaded = l.codResp == 200 || l.indRein;
            insertRow(db, "GN_ADJUN",
                      {{"ACT_USUA", "DIGITA"},
                       {"ACT_HORA", when(l.day, l.hour, 0)},
                       {"ACT_ESTA", "A"},
                       {"COD_EMPR", sm(l.empr)},
                       {"RAD_CONT", rad++},
                       {"ADJ_CONT", 1},
                       {"ADJ_NOMB", l.file},
                       {"ADJ_TIPO", "P"},
                       {"TIP_DOCU", sm(even ? 2 : 1)},
                       {"ADJ_GUID", l.guid},
                       {"UPL_INTF", uploaded ? "S" : "N"}});
        }

        // Organisation tree of four levels, contracts placed in it, employees in
        // every status, and flags of the program by company and by country.
        struct Nivel {
            int num;
            const char* ide;
        };
        struct Nodo {
            int rmt, ante, num;
            const char* cod;
            const char* nom;
        };
        const Nodo nodos[] = {{2, 1, 2, "10", "Regional Andina"},     {3, 1, 2, "20", "Regional Caribe"},
                              {4, 2, 3, "7", "Sede Medellín"},        {5, 2, 3, "8", "Sede Bogotá"},
                              {6, 3, 3, "3", "Sede Barranquilla"},    {7, 4, 4, "5", "Gestión Humana"},
                              {8, 5, 4, "6", "Nómina y Compensación"}};
        for (int e : {1, 2}) {
            for (const Nivel& v : {Nivel{2, "Regional"}, Nivel{3, "Sede"}, Nivel{4, "Área"}})
                insertRow(db, "GN_NIVEL", {{"COD_EMPR", sm(e)}, {"NUM_NIVE", sm(v.num)}, {"IDE_NIVE", v.ide}});
            for (const Nodo& n : nodos)
                insertRow(db, "GN_ANIVE",
                          {{"COD_EMPR", sm(e)},
                           {"RMT_ANIV", n.rmt},
                           {"RMT_ANTE", n.ante},
                           {"NUM_NIVE", sm(n.num)},
                           {"COD_NIVE", n.cod},
                           {"NOM_NIVE", n.nom}});
        }
        struct Persona {
            double cod;
            const char* nom;
            const char* ape;
            const char* sexo;
            int nacido;
            const char* estado;
        };
        for (const Persona& p : {Persona{1004, "Marta", "Ruiz Castaño", "F", 1961, "I"},
                                 Persona{1005, "Pedro", "Luna Ospina", "M", 1955, "P"},
                                 Persona{1006, "Rosa", "Vélez Arango", "F", 1950, "J"}}) {
            insertRow(db, "bi_emple",
                      {{"COD_EMPR", sm(1)},
                       {"COD_EMPL", p.cod},
                       {"NOM_EMPL", p.nom},
                       {"APE_EMPL", p.ape},
                       {"TIP_DOCU", sm(1)},
                       {"SEX_EMPL", p.sexo},
                       {"EST_CIVI", "C"}});
            insertRow(db, "NM_CONTR",
                      {{"COD_EMPR", sm(1)},
                       {"COD_EMPL", p.cod},
                       {"NRO_CONT", int(p.cod) - 998},
                       {"COD_CARG", "AUXADM"},
                       {"TIP_CONT", "TF"},
                       {"FEC_INGR", when(1, 0, 0)},
                       {"IND_ACTI", p.estado}});
        }
        struct Ubicacion {
            double empl;
            int nodo;
            const char *n2, *n3, *n4;
            const char* ccos;
            int nacido;
        };
        for (const Ubicacion& u :
             {Ubicacion{1001, 7, "10", "7", "5", "CC100", 1985}, Ubicacion{1002, 8, "10", "8", "6", "CC200", 1990},
              Ubicacion{1003, 6, "20", "3", "", "CC300", 1978}, Ubicacion{1004, 4, "10", "7", "", "CC100", 1961},
              Ubicacion{1005, 5, "10", "8", "", "CC200", 1955}, Ubicacion{1006, 3, "20", "", "", "CC300", 1950},
              Ubicacion{2001, 7, "10", "7", "5", "CC100", 1982}, Ubicacion{2002, 6, "20", "3", "", "CC300", 1993}}) {
            const int empresa = u.empl >= 2000 ? 2 : 1;
            db.Execute(QStringLiteral("UPDATE NM_CONTR SET COD_CCOS = :CCOS, COD_CENP = 'CT01', COD_AREA = 'R1', "
                                      "COD_GPRO = 'G1', COD_TNOM = 'QUIN', TIP_SALA = 'BA', FOR_PAGO = 'TR', "
                                      "COD_ARBO = 1, IDE_ARBO = 'ARBOL01', COD_NIV1 = '1', COD_NIV2 = :N2, "
                                      "COD_NIV3 = :N3, COD_NIV4 = :N4, RMT_NIVE = :NODO "
                                      "WHERE COD_EMPR = :E AND COD_EMPL = :EMPL"),
                       [&](const QString& n) -> Variant {
                           const QString k = n.toUpper();
                           if (k == QLatin1String("CCOS")) return Variant(u.ccos);
                           if (k == QLatin1String("N2")) return Variant(u.n2);
                           if (k == QLatin1String("N3")) return *u.n3 ? Variant(u.n3) : Variant::Null();
                           if (k == QLatin1String("N4")) return *u.n4 ? Variant(u.n4) : Variant::Null();
                           if (k == QLatin1String("NODO")) return Variant(u.nodo);
                           if (k == QLatin1String("E")) return sm(empresa);
                           return Variant(u.empl);
                       });
            db.Execute(QStringLiteral("UPDATE bi_emple SET FEC_NACI = :F, NAC_IONA = 'COLOMBIANA' "
                                      "WHERE COD_EMPR = :E AND COD_EMPL = :EMPL"),
                       [&](const QString& n) -> Variant {
                           const QString k = n.toUpper();
                           if (k == QLatin1String("F")) return Variant::FromDateTime(EncodeDate(u.nacido, 6, 15));
                           if (k == QLatin1String("E")) return sm(empresa);
                           return Variant(u.empl);
                       });
        }
        struct Bandera {
            const char* cod;
            int emp, pai;
            const char* des;
            const char* val;
        };
        for (const Bandera& b : {Bandera{"QBURLINT", 1, 0, "Dirección del servidor de integración de la empresa", "S"},
                                 Bandera{"QBTIMEOU", 0, 1, "Segundos de espera del servicio para el país", "45"},
                                 Bandera{"QBTIMEOU", 0, 2, "Segundos de espera del servicio en otro país", "60"},
                                 Bandera{"GNDECIMA", 0, 0, "Decimales de los valores monetarios", "2"}})
            insertRow(db, "GN_VANFL",
                      {{"COD_VARI", b.cod},
                       {"EMP_VARI", sm(b.emp)},
                       {"PAI_VARI", sm(b.pai)},
                       {"DES_VARI", b.des},
                       {"VAL_VARI", b.val}});

        // Saved entries of the log program for the tools menu: a graph and a Word
        // combination; the dynamic report follows with its definition.
        for (const char* sql :
             {"DELETE FROM GN_DGRAF WHERE FOR_DGRA = 'KGnLgqib'",
              "DELETE FROM GN_CWORD WHERE FOR_CWOR = 'KGnLgqib'"})
            db.Execute(QString::fromLatin1(sql), {});
        insertRow(db, "GN_DGRAF",
                  {{"ACT_USUA", "ADMIN"},
                   {"ACT_HORA", now},
                   {"ACT_ESTA", "A"},
                   {"FOR_DGRA", "KGnLgqib"},
                   {"RMT_DGRA", 1},
                   {"NOM_DGRA", "Respuestas por código"},
                   {"DEF_DGRA", "CATEGORIA=COD_RESP\nVALOR=\nTIPO=B\nTITULO=Respuestas por código\n"}});
        // A saved Word combination of the integration log: file, answer and message per row.
        const QString carpeta = o.wordFolder.isEmpty() ? DefaultWordFolder() : o.wordFolder;
        insertRow(db, "GN_CWORD",
                  {{"ACT_USUA", "ADMIN"},
                   {"ACT_HORA", now},
                   {"ACT_ESTA", "A"},
                   {"FOR_CWOR", "KGnLgqib"},
                   {"RMT_CWOR", 1},
                   {"NOM_CWOR", "Respuestas por archivo"},
                   {"RUT_PLAN", carpeta + QStringLiteral("CW_Plan01_FrmGnLgqib.docx")},
                   {"RUT_DATA", carpeta + QStringLiteral("CW_Data01_FrmGnLgqib.txt")},
                   {"CAM_GENE", "RMT_LOGE,NOM_FILE,COD_RESP,MEN_RESP"}});
        SembrarReporteDemo(db, now);
    });
}

QString DefaultWordFolder() {
    const QString escritorio = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return escritorio + QStringLiteral("/Vextor Combinacion Word/");
}

void SeedBulkLog(Database& db, int company, int count, int firstRmt) {
    InTransaction(db, [&] {
        db.Execute(QStringLiteral("DELETE FROM GN_LGQIB WHERE COD_EMPR = :E AND RMT_LOGE >= :R"),
                   [&](const QString& n) { return n == QLatin1String("E") ? sm(company) : Variant(firstRmt); });
        for (const char* t : {"GN_DEQIB", "GN_SDQIB", "GN_SUQIB", "bi_docum", "bi_emple"})
            db.Execute(QStringLiteral("DELETE FROM %1 WHERE COD_EMPR = :E").arg(QString::fromLatin1(t)),
                       [&](const QString&) { return sm(company); });
        // The company itself, so that users linked to it in GN_UEMPR reach its rows.
        if (db.Select(QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE WHERE COD_EMPR = :E"), [&](const QString&) {
                  return sm(company);
              }).rows.empty())
            insertRow(db, "GN_EMPRE",
                      {{"COD_EMPR", sm(company)},
                       {"INI_EMPR", QStringLiteral("EMPR%1").arg(company)},
                       {"NOM_EMPR", QStringLiteral("Empresa de prueba %1").arg(company)},
                       {"PAI_EMPR", sm(1)},
                       {"EMP_DEFA", "N"}});
        insertRow(db, "GN_DEQIB", {{"COD_EMPR", sm(company)}, {"COD_DEPA", 10}, {"NOM_DEPA", "Gestión Humana"}});
        insertRow(db, "GN_SDQIB", {{"COD_EMPR", sm(company)}, {"COD_SEDC", 100}, {"NOM_SEDC", "Historias Laborales"}});
        insertRow(
            db, "GN_SUQIB",
            {{"COD_EMPR", sm(company)}, {"COD_SEDC", 100}, {"COD_SUDC", 1}, {"NOM_SUDC", "Documentos de ingreso"}});
        insertRow(db, "bi_docum",
                  {{"COD_EMPR", sm(company)}, {"COD_DOCU", sm(1)}, {"NOM_DOCU", "Cédula de ciudadanía"}});
        insertRow(
            db, "bi_emple",
            {{"COD_EMPR", sm(company)}, {"COD_EMPL", 1001.0}, {"NOM_EMPL", "Ana María"}, {"APE_EMPL", "Gómez Ríos"}});
        const QString sql = QStringLiteral(
            "INSERT INTO GN_LGQIB (ACT_USUA,ACT_HORA,ACT_ESTA,CAS_CONT,ADJ_GUID,COD_EMPR,RMT_LOGE,SID_RESP,COD_RESP,"
            "MEN_RESP,IDF_QUIB,COD_DEPA,COD_SEDC,COD_SUDC,COD_DOCU,COD_USUA,NOM_FILE,FEC_TRAN,IND_REIN,RMT_LGRE,COD_"
            "EMPL,COD_RETO) "
            "VALUES ('INTEGRA',:H,'A',0,:G,:E,:R,:S,:C,:M,:Q,10,100,1,1,'DIGITA',:F,:H,NULL,NULL,1001,:T)");
        const TDateTime base = EncodeDate(2026, 1, 1);
        for (int i = 0; i < count; ++i) {
            const int rmt = firstRmt + i;
            const int kind = i % 4;
            db.Execute(sql, [&](const QString& n) -> Variant {
                switch (n[0].toLatin1()) {
                case 'H': return Variant::FromDateTime(base + i / 1440.0);
                case 'G': return QStringLiteral("b0000000-0000-4000-8000-%1").arg(rmt, 12, 10, QLatin1Char('0'));
                case 'E': return sm(company);
                case 'R': return rmt;
                case 'S': return 900000 + i;
                case 'C': return kind == 0 ? 200 : kind == 1 ? 409 : kind == 2 ? 500 : 0;
                case 'M': return QStringLiteral("Respuesta del servicio de integración para el envío %1").arg(rmt);
                case 'Q': return kind == 0 ? QString::number(50000 + i) : QStringLiteral("0");
                case 'F': return QStringLiteral("anexo_%1.pdf").arg(rmt);
                case 'T': return kind == 3 ? -1 : 0;
                }
                return Variant::Null();
            });
        }
    });
}

// Notes of the integration log form, their employees and files, and the sealed
// mailbox passwords of the users who send alert mail.
void SeedDemoNotes(Database& db, const DemoOptions& o) {
    InTransaction(db, [&] {
        for (const char* t : {"GN_NOTAS", "GN_CONOT", "GN_NFILE"})
            db.Execute(QStringLiteral("DELETE FROM %1").arg(QString::fromLatin1(t)), {});
        const QString sealed = SealMailboxPassword(o.password);
        for (const char* u : {"ADMIN", "DIGITA"})
            db.Execute(QStringLiteral("UPDATE GN_USUAR SET PAS_MBOX = :P WHERE COD_USUA = :U"), [&](const QString& n) {
                return n.toUpper() == QLatin1String("P") ? Variant(sealed) : Variant(u);
            });

        struct Nota {
            int rmt;
            const char* usuario;
            const char* tipo;  // "U" personal, "G" generic
            const char* campo; // nullptr: the whole form
            const char* valor;
            const char* tema;
            const char* linea1;
            const char* linea2;
            const char* alerta;
            int dia;
        };
        const Nota notas[] = {
            {1, "ADMIN", "U", nullptr, nullptr, "Revisar envíos pendientes",
             "Confirmar con Quibo los rechazos de marzo", nullptr, "N", 6},
            {2, "DIGITA", "G", "RMT_LOGE", "2", "Falla de comunicación", "El servicio no respondió a tiempo",
             "Lo revisa soporte de integración", "S", 7},
            {3, "ADMIN", "U", "RMT_LOGE", "4", "Rechazo 500", "Reinyectar cuando Quibo confirme el arreglo", nullptr,
             "N", 7},
            {4, "CONSULTA", "U", "RMT_LOGE", "2", "Nota personal de consulta", "Sólo la ve su dueño", nullptr, "N", 8},
        };
        for (const Nota& n : notas) {
            const bool alerta = QLatin1String(n.alerta) == QLatin1String("S");
            insertRow(db, "GN_NOTAS",
                      {{"FOR_NOTA", "FrmGnLgqib"},
                       {"RMT_NOTA", n.rmt},
                       {"CAM_NOTA", n.campo ? Variant(n.campo) : Variant::Null()},
                       {"CON_CAMP", n.valor ? Variant(n.valor) : Variant::Null()},
                       {"ALE_NOTA", n.alerta},
                       {"TIP_ALER", n.tipo},
                       {"FEC_ALER", alerta ? when(n.dia + 3, 9, 0) : Variant::Null()},
                       {"CUM_ALER", "N"},
                       {"TEM_NOTA", n.tema},
                       {"PRI_ALER", alerta ? Variant("0") : Variant::Null()},
                       {"COR_ALER", "N"},
                       {"USU_NOTA", n.usuario},
                       {"USU_ALTE", alerta ? Variant("ADMIN") : Variant(n.usuario)},
                       {"FEC_NOTA", when(n.dia, 8, 30)},
                       {"DES_NOT1", n.linea1},
                       {"DES_NOT2", n.linea2 ? Variant(n.linea2) : Variant::Null()},
                       {"MOS_NOTA", alerta ? "S" : "N"},
                       {"ACT_USUA", n.usuario},
                       {"ACT_HORA", when(n.dia, 8, 30)},
                       {"ACT_ESTA", "A"}});
        }
        insertRow(db, "GN_CONOT",
                  {{"ACT_USUA", "DIGITA"},
                   {"ACT_HORA", when(7, 8, 31)},
                   {"ACT_ESTA", "A"},
                   {"FOR_NOTA", "FrmGnLgqib"},
                   {"RMT_NOTA", 2},
                   {"COD_EMPR", sm(1)},
                   {"COD_EMPL", 1002.0}});
        insertRow(db, "GN_NFILE",
                  {{"ACT_USUA", "DIGITA"},
                   {"ACT_HORA", when(7, 8, 32)},
                   {"ACT_ESTA", "A"},
                   {"FOR_NOTA", "FrmGnLgqib"},
                   {"RMT_NOTA", 2},
                   {"RUT_FILE", "/tmp/vextor/soporte/traza_integracion.txt"},
                   {"DES_FILE", "Traza del servicio de integración"}});
    });
}

} // namespace kg::appserver
