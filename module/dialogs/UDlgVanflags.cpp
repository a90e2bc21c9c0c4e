/*
 * Shows the configuration flags that match a list of codes, for one company and its country. Both
 * constructors go through iniciar, which creates the code list, reads the form and hands the
 * connection to the two datasets; only then is the list filled. Showing the form runs
 * PCargarVanflags, which needs the country from CdsGnEmpre before it can query CdsGnVanfl.
 */
#include "module/dialogs/UDlgVanflags.h"

#include "module/connection/USDCOMConnection.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

namespace {

const QString kSqlEmpresa = QStringLiteral("SELECT * FROM GN_EMPRE WHERE COD_EMPR = :CODEMPR");
// A row with 0 as company or country applies to all of them. The text ends after a closed
// condition, so SqlVanflags can append another AND.
const QString kSqlVanflags =
    QStringLiteral(" SELECT COD_VARI, DES_VARI, VAL_VARI  FROM GN_VANFL  WHERE ((EMP_VARI = :EMPVARI) OR "
                   "(EMP_VARI = 0)) AND        ((PAI_VARI = :PAIVARI) OR (PAI_VARI = 0))");

void asignar(TClientDataSet* cds, const QString& nombre, std::int16_t valor) {
    TParam* p = cds->Params().FindParam(nombre);
    // Created only when missing, so loading again reuses the parameter instead of adding a second
    // one.
    if (!p) p = cds->Params().CreateParam(ftSmallint, nombre, ptInput);
    p->SetAsSmallInt(valor);
}


} // namespace

void TDlgVanflags::RegistrarClases() {
    static const bool done = [] {
        RegisterAppServerClasses();
        RegisterFormClass(QStringLiteral("TDlgVanflags"), QStringLiteral("TForm"));
        KG_REGISTER_HANDLER(TDlgVanflags, FormShow);
        KG_REGISTER_HANDLER(TDlgVanflags, CdsGnVanflCalcFields);
        return true;
    }();
    (void)done;
}

TDlgVanflags::TDlgVanflags(TComponent* owner, const TStrings* pSlCodDigi, TCustomRemoteServer* pConexionDcom)
    : TForm(owner) {
    iniciar(pConexionDcom);
    // With a null list the codes stay empty and the query is not limited by code.
    if (pSlCodDigi) fArCodVari->Assign(pSlCodDigi);
}

TDlgVanflags::TDlgVanflags(TComponent* owner, const QStringList& pArCodDigi, TCustomRemoteServer* pConexionDcom)
    : TForm(owner) {
    iniciar(pConexionDcom);
    fArCodVari->Clear();
    for (const QString& c : pArCodDigi) fArCodVari->Add(c);
}

TDlgVanflags::~TDlgVanflags() {
    DoDestroy();
    // Freed after DoDestroy; the connection is the caller's and is not deleted here.
    delete fArCodVari;
}

void TDlgVanflags::iniciar(TCustomRemoteServer* conexion) {
    RegistrarClases();
    fArCodVari = new TStringList;
    InitForm();
    CdsGnVanfl = HallarComponente<TClientDataSet>(this, "CdsGnVanfl");
    DtsGnVanfl = HallarComponente<TDataSource>(this, "DtsGnVanfl");
    DBGrdVanfl = HallarComponente<TDBGrid>(this, "DBGrdVanfl");
    CdsGnEmpre = HallarComponente<TClientDataSet>(this, "CdsGnEmpre");
    fDcomConnection = conexion;
    CdsGnVanfl->SetRemoteServer(conexion);
    CdsGnEmpre->SetRemoteServer(conexion);
}

// Codes A, B and C add AND (COD_VARI = 'A' OR COD_VARI = 'B' OR COD_VARI = 'C'). The parentheses
// matter: AND binds tighter than OR, so without them B and C would escape the company and country
// conditions. A single code opens and closes the parenthesis in the same piece, and a null or
// empty list adds nothing.
QString TDlgVanflags::SqlVanflags(const TStrings* pSlCodigos) {
    QString sql = kSqlVanflags;
    const int n = pSlCodigos ? pSlCodigos->Count() : 0;
    for (int i = 0; i < n; ++i) {
        const Variant codigo(QuotedStr(pSlCodigos->Strings(i)));
        if (i == 0)
            sql += Format(n == 1 ? QStringLiteral(" AND (COD_VARI = %s )") : QStringLiteral(" AND (COD_VARI = %s "),
                          {codigo});
        else if (i < n - 1)
            sql += Format(QStringLiteral(" OR COD_VARI = %s "), {codigo});
        else
            sql += Format(QStringLiteral(" OR COD_VARI = %s)"), {codigo});
    }
    return sql;
}

void TDlgVanflags::PCargarVanflags() {
    const auto empresa = std::int16_t(Application()->Tag());
    // 1.
    CdsGnEmpre->Close();
    CdsGnEmpre->SetCommandText(kSqlEmpresa);
    asignar(CdsGnEmpre, QStringLiteral("CODEMPR"), empresa);
    CdsGnEmpre->Open();
    // A company without a row is treated as country 1.
    fSmPaiEmpr = CdsGnEmpre->IsEmpty() ? std::int16_t(1)
                                       : std::int16_t(CdsGnEmpre->FieldByName(QStringLiteral("PAI_EMPR"))->AsInteger());
    CdsGnEmpre->Close();
    // 2. and 3.
    CdsGnVanfl->Close();
    CdsGnVanfl->SetCommandText(SqlVanflags(fArCodVari));
    asignar(CdsGnVanfl, QStringLiteral("EMPVARI"), empresa);
    asignar(CdsGnVanfl, QStringLiteral("PAIVARI"), fSmPaiEmpr);
    // Clears any filter left on the dataset, which would hide flags the query returns.
    CdsGnVanfl->SetFiltered(false);
    CdsGnVanfl->SetFilter(QString());
    CdsGnVanfl->Open();
}

void TDlgVanflags::FormShow(TObject*) { PCargarVanflags(); }

void TDlgVanflags::CdsGnVanflCalcFields(TDataSet* DataSet) {
    // Copies at most the first 4000 characters of the description into the calculated field;
    // shorter texts pass whole.
    DataSet->FieldByName(QStringLiteral("DtfDesVari"))
        ->SetAsString(DataSet->FieldByName(QStringLiteral("DES_VARI"))->AsString().left(4000));
}
