/*
 * Data module of the integration log: it binds the components of its definition to members, looks
 * up and updates log rows, and supplies the report with data. After construction AsignarConexion
 * must supply the connection the datasets and updates use. Look-ups and updates share the scratch
 * dataset SClntDtSTemporal, so the row a look-up leaves open has to be read before the next one of
 * either. Updates are sent straight to the application server and answer only whether they
 * succeeded.
 */
#include "module/integrationlog/DGnLgqib.h"

#include "module/host/CGnLgqib.h"
#include "module/integrationlog/ReportGnLgqib.h"
#include "platform/ui/FormReader.h"

TDtmGnLgqib* DtmGnLgqib = nullptr;

namespace {

template <class T>
T* componente(TComponent* owner, const char* name) {
    // A missing component and one of another type both give null here, so either mismatch with the
    // definition stops the construction with the component's name.
    T* c = dynamic_cast<T*>(owner->FindComponent(QLatin1String(name)));
    if (!c)
        throw Exception(
            QStringLiteral("La definición de TDtmGnLgqib no tiene el componente %1").arg(QLatin1String(name)));
    return c;
}

} // namespace

void TDtmGnLgqib::RegistrarClases() {
    // Connection, client datasets, fields and data sources of the definition.
    RegisterAppServerClasses();
    RegisterFormClass(StaticClassName(), TDataModule::StaticClassName());
}

TDtmGnLgqib::TDtmGnLgqib(TComponent* owner) : TDataModule(owner) {
    // The classes must be known before InitDataModule reads the definition, and the look-ups below
    // need the components it creates.
    RegistrarClases();
    InitDataModule();
    SClntDtStGnLgqib = componente<SClientDataSet>(this, "SClntDtStGnLgqib");
    SDtsGnLgqib = componente<SDataSource>(this, "SDtsGnLgqib");
    SClntDtStGnWebse = componente<SClientDataSet>(this, "SClntDtStGnWebse");
    SClntDtStReinyeccion = componente<SClientDataSet>(this, "SClntDtStReinyeccion");
    SClntDtSTemporal = componente<SClientDataSet>(this, "SClntDtSTemporal");
    SClntDtStGnAdjunInfo = componente<SClientDataSet>(this, "SClntDtStGnAdjunInfo");
    SClntDtStIntentos = componente<SClientDataSet>(this, "SClntDtStIntentos");
    // A log of any size shows its first rows at once; the rest come as the user reads on.
    SClntDtStGnLgqib->PacketRecords = RegistrosPorPaquete();

    frxDBDGnLgqib = new TfrxDBDataset(this);
    frxDBDGnLgqib->SetName(QStringLiteral("frxDBDGnLgqib"));
    frxDBDGnLgqib->SetUserName(QStringLiteral("QryGnLgqib"));
    frxDBDGnLgqib->SetDataSet(SClntDtStGnLgqib);
    frxDBDGnEmpre = new TfrxDBDataset(this);
    frxDBDGnEmpre->SetName(QStringLiteral("frxDBDGnEmpre"));
    frxDBDGnEmpre->SetUserName(QStringLiteral("QryGnEmpre"));
    // Assigned last, so the global does not point at a module whose construction failed with an
    // exception.
    DtmGnLgqib = this;
}

TDtmGnLgqib::~TDtmGnLgqib() {
    // Runs while the members and owned components still exist; the base destructor comes later.
    DoDestroy();
    // If a newer module has taken over the global, destroying this one leaves that reference
    // alone.
    if (DtmGnLgqib == this) DtmGnLgqib = nullptr;
}

void TDtmGnLgqib::AsignarConexion(SDCOMConnection* pConexion) {
    // Kept besides the datasets' own reference because ejecutar calls the server directly; while
    // it is null, updates return false.
    FConexion = pConexion;
    for (SClientDataSet* ds : {SClntDtStGnLgqib, SClntDtStGnWebse, SClntDtStReinyeccion, SClntDtSTemporal,
                               SClntDtStGnAdjunInfo, SClntDtStIntentos})
        ds->SetRemoteServer(pConexion);
}

// ---------------------------------------------------------------- look-ups

bool TDtmGnLgqib::buscar(const QStringList& pLineas, const QString& pGuid) {
    // The dataset is closed before its statement is replaced, and Open then runs the new text.
    SClntDtSTemporal->Close();
    SClntDtSTemporal->SQL()->Clear();
    for (const QString& l : pLineas) SClntDtSTemporal->SQL()->Add(l);
    TParams& p = SClntDtSTemporal->Params();
    // The parameter may already exist from an earlier look-up, so it is created only when it is
    // not found.
    TParam* guid = p.FindParam(QStringLiteral("P_ADJ_GUID"));
    if (!guid) guid = p.CreateParam(ftString, QStringLiteral("P_ADJ_GUID"), ptInput);
    guid->SetAsString(pGuid);
    SClntDtSTemporal->Open();
    // The dataset stays open on the row found, so the caller can read the selected columns from
    // SClntDtSTemporal.
    return !SClntDtSTemporal->IsEmpty();
}

// True when the GUID has a row with return code 0 and response 200; its RMT_LOGE can then be read
// from the scratch dataset.
bool TDtmGnLgqib::GetSecuencialConsumo(const QString& pGuid) {
    return buscar({QStringLiteral("SELECT RMT_LOGE FROM GN_LGQIB                "),
                   QStringLiteral(" where ADJ_GUID = :P_ADJ_GUID                "),
                   QStringLiteral("   and COD_RETO = 0                          "),
                   QStringLiteral("   and COD_RESP = 200                        ")},
                  pGuid);
}

// Looks for response 409 instead of 200, and also selects MEN_RESP for the caller.
bool TDtmGnLgqib::GetSecuencialReinyectado(const QString& pGuid) {
    return buscar({QStringLiteral("SELECT RMT_LOGE, MEN_RESP FROM GN_LGQIB      "),
                   QStringLiteral(" where ADJ_GUID = :P_ADJ_GUID                "),
                   QStringLiteral("   and COD_RETO = 0                          "),
                   QStringLiteral("   and COD_RESP = 409                        ")},
                  pGuid);
}

int TDtmGnLgqib::AbrirIntentos(std::int16_t pEmpresa, const QString& pGuid) {
    // An open dataset would go on showing the previous GUID's rows, so it is closed before the
    // parameters change.
    if (SClntDtStIntentos->Active()) SClntDtStIntentos->Close();
    SClntDtStIntentos->Params().ParamByName(QStringLiteral("P_COD_EMPR"))->SetAsSmallInt(pEmpresa);
    SClntDtStIntentos->Params().ParamByName(QStringLiteral("P_ADJ_GUID"))->SetAsString(pGuid);
    SClntDtStIntentos->Open();
    return SClntDtStIntentos->RecordCount();
}

TDtmGnLgqib::TEstadoFila TDtmGnLgqib::LeerEstadoFila(const QString& pGuid, std::int32_t pRmtLoge) {
    SClntDtSTemporal->Close();
    SClntDtSTemporal->SQL()->Clear();
    SClntDtSTemporal->SQL()->Add(QStringLiteral("SELECT COD_RETO, COD_RESP, IND_REIN, RMT_LGRE FROM GN_LGQIB"));
    SClntDtSTemporal->SQL()->Add(QStringLiteral(" where ADJ_GUID = :P_ADJ_GUID"));
    SClntDtSTemporal->SQL()->Add(QStringLiteral("   and RMT_LOGE = :P_RMT_LOGE"));
    TParams& p = SClntDtSTemporal->Params();
    // The parameters are rebuilt from nothing because an earlier look-up may have left a different
    // set.
    p.Clear();
    p.CreateParam(ftString, QStringLiteral("P_ADJ_GUID"), ptInput)->SetAsString(pGuid);
    p.CreateParam(ftInteger, QStringLiteral("P_RMT_LOGE"), ptInput)->SetAsInteger(pRmtLoge);
    SClntDtSTemporal->Open();
    TEstadoFila e;
    // Without a row the default state is returned, and Existe is not set.
    if (SClntDtSTemporal->IsEmpty()) return e;
    e.Existe = true;
    TField* reto = SClntDtSTemporal->FieldByName(QStringLiteral("COD_RETO"));
    // Kept apart from CodReto because a null reads as 0 through AsInteger and would look like a
    // real return code 0.
    e.CodRetoNulo = reto->IsNull();
    e.CodReto = reto->AsInteger();
    e.CodResp = SClntDtSTemporal->FieldByName(QStringLiteral("COD_RESP"))->AsInteger();
    // Null, empty and blank all count as not reinjected; the "S" written by the two
    // UpdateIndicador methods makes this false.
    e.SinReinyectar = SClntDtSTemporal->FieldByName(QStringLiteral("IND_REIN"))->AsString().trimmed().isEmpty();
    // RMT_LGRE is the column UpdateSecuencialReinyeccion fills, so a value there means the row is
    // already linked.
    e.Enlazada = !SClntDtSTemporal->FieldByName(QStringLiteral("RMT_LGRE"))->IsNull();
    return e;
}

// ---------------------------------------------------------------- updates

bool TDtmGnLgqib::ejecutar(const QStringList& pLineas, const std::vector<Variant>& pValores) {
    // No connection, an exception and a result other than 0 all come back as false; the caller
    // cannot tell them apart.
    try {
        SClntDtSTemporal->Close();
        SClntDtSTemporal->SQL()->Clear();
        // The dataset only assembles the text here and is not opened, but the result of an earlier
        // look-up is lost.
        for (const QString& l : pLineas) SClntDtSTemporal->SQL()->Add(l);
        std::vector<Variant> in;
        in.push_back(Variant(SClntDtSTemporal->SQL()->Text()));
        // The values follow the statement without names, so callers list them in the order in
        // which the parameters appear in the text.
        in.insert(in.end(), pValores.begin(), pValores.end());
        Variant dataIn = VarArrayOf(in);
        Variant dataOut = VarArrayOf(std::vector<Variant>{});
        Variant error = Variant(QString());
        if (!FConexion) return false;
        const Variant r = FConexion->GetAppServer()->Invoke(QStringLiteral("EjecutarSQL"), {&dataIn, &dataOut, &error});
        // An empty result is tested first so that it is not taken for the success code 0.
        return !r.IsClear() && r.toInt() == 0;
    } catch (...) {
        return false;
    }
}

bool TDtmGnLgqib::UpdateStatusGuidOnDetailTable(const QString& pGuid) {
    return ejecutar({QStringLiteral("UPDATE GN_ADJUN SET UPL_INTF = :P_UTL_INTF   "),
                     QStringLiteral(" where ADJ_GUID = :P_ADJ_GUID                ")},
                    {Variant(QStringLiteral("S")), Variant(pGuid)});
}

// Marks answered rows whose response was not 200, such as 409. In SQL a null COD_RESP does not
// satisfy <>, so such rows stay unmarked.
bool TDtmGnLgqib::UpdateIndicadorWIthResponse(const QString& pGuid) {
    return ejecutar({QStringLiteral("UPDATE GN_LGQIB SET IND_REIN = :P_IND_REIN   "),
                     QStringLiteral(" where ADJ_GUID = :P_ADJ_GUID                "),
                     QStringLiteral("   and COD_RETO =  0                         "),
                     QStringLiteral("   and COD_RESP <> 200                       ")},
                    {Variant(QStringLiteral("S")), Variant(pGuid)});
}

// Counterpart of UpdateIndicadorWIthResponse for rows with return code -1, whatever their response
// code.
bool TDtmGnLgqib::UpdateIndicadorDetailFailed(const QString& pGuid) {
    return ejecutar({QStringLiteral("UPDATE GN_LGQIB SET IND_REIN = :P_IND_REIN   "),
                     QStringLiteral(" where ADJ_GUID = :P_ADJ_GUID                "),
                     QStringLiteral("   and COD_RETO = -1                         ")},
                    {Variant(QStringLiteral("S")), Variant(pGuid)});
}

// Source 10 and target 15 write 15 into RMT_LGRE of row 10. The target comes first in the values
// because SET precedes the conditions.
bool TDtmGnLgqib::UpdateSecuencialReinyeccion(const QString& pGuid, std::int32_t pSource, std::int32_t pTarget) {
    return ejecutar({QStringLiteral("UPDATE GN_LGQIB SET RMT_LGRE = :P_RMT_LGRE   "),
                     QStringLiteral(" where ADJ_GUID = :P_ADJ_GUID                "),
                     QStringLiteral(" and   RMT_LOGE = :P_RMT_LOGE                ")},
                    {Variant(pTarget), Variant(pGuid), Variant(pSource)});
}

// ---------------------------------------------------------------- report

void TDtmGnLgqib::frxRptGnLgqibGetValue(const QString& VarName, Variant& Value) {
    // Filled anew for each variable the report asks for, so it sees the company, user and date
    // format of that moment.
    TValoresReporteGnLgqib valores;
    valores.Empresa = FSmCodEmpr;
    valores.Usuario = FStCodUsua;
    valores.DateFormat = Sesion().gStDateFormat;
    ::frxRptGnLgqibGetValue(valores, VarName, Value);
}

// The lambda captures this and the cursors come from members, so the definition must not be used
// after the data module is destroyed.
std::unique_ptr<report::ReportDefinition> TDtmGnLgqib::CrearReporte() {
    return CrearReporteGnLgqib(frxDBDGnLgqib->Cursor(), frxDBDGnEmpre->Cursor(),
                               [this](const QString& name, Variant& value) { frxRptGnLgqibGetValue(name, value); });
}
