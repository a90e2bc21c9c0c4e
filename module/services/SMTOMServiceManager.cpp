#include "module/services/SMTOMServiceManager.h"

#include "module/services/SoapProxyCall.h"
#include "platform/rtl/Exceptions.h"
#include "platform/soap/SoapClient.h"

namespace Smtomservicemanager {

const QStringList& OperationNames() {
    static const QStringList names = {
        QStringLiteral("LoadFileOnNativeStorage"),
        QStringLiteral("LoadFileOnNativeStorageTervane"),
        QStringLiteral("MigrateFileOnNativeStorage"),
        QStringLiteral("ViewListOfAttachments"),
        QStringLiteral("GetFileFromNativeStorage"),
        QStringLiteral("DropFileOnNativeStorage"),
        QStringLiteral("DropAllFilesOnNativeStorage"),
        QStringLiteral("CreateItemsAppSettings"),
        QStringLiteral("SetDBConnectionAppSettings"),
        QStringLiteral("SetImpersonationAppSettings"),
        QStringLiteral("IsServiceOnline"),
        QStringLiteral("VerifyConfigurationSettings"),
        QStringLiteral("LoadFileInServer"),
        QStringLiteral("GetFileUploadFromDataBase"),
        QStringLiteral("DeleteFileOnDataBase"),
        QStringLiteral("DeleteAllFileOnDataBase"),
        QStringLiteral("GetFileNameFromDataBase"),
        QStringLiteral("GetFileNameFromGuidW"),
        QStringLiteral("GetFileNameFromDataBaseW"),
        QStringLiteral("GetFileUploadFromDataBaseW"),
        QStringLiteral("DeleteFileOnDataBaseW"),
        QStringLiteral("DropFileFromStorageGUID"),
        QStringLiteral("DropFileOnNativeStorageW"),
        QStringLiteral("DropAllFilesOnNativeStorageW"),
        QStringLiteral("GetFileFromNativeStorageW"),
        QStringLiteral("GetFileFromStorageGUID"),
        QStringLiteral("ViewListOfAttachmentsW"),
    };
    return names;
}

// ---------------------------------------------------------------- types

int TMtomRemotable::IntField(int index) const {
    const Variant v = Value(index);
    return v.IsClear() ? 0 : v.toInt();
}

qint64 TMtomRemotable::Int64Field(int index) const {
    const Variant v = Value(index);
    return v.IsClear() ? 0 : v.toInt64();
}

QByteArray TMtomRemotable::BytesField(int index) const {
    const Variant v = Value(index);
    return v.IsBytes() ? v.toBytes() : QByteArray();
}

T_SALIDA::T_SALIDA() : TMtomRemotable(QStringLiteral("T_SALIDA"), kDataNamespace) {
    AddField(QStringLiteral("CODIGO_SALIDA"), SoapFieldKind::Int);
    AddField(QStringLiteral("DESCRIPCION_SALIDA"), SoapFieldKind::String);
}

T_KEY_HEADER_ATACHMENT::T_KEY_HEADER_ATACHMENT()
    : TMtomRemotable(QStringLiteral("T_KEY_HEADER_ATACHMENT"), kDataNamespace) {
    AddField(QStringLiteral("EMPRESA"), SoapFieldKind::Int);
    AddField(QStringLiteral("GUID"), SoapFieldKind::String);
}

T_KEY_DETAIL_ATACHMENT::T_KEY_DETAIL_ATACHMENT()
    : TMtomRemotable(QStringLiteral("T_KEY_DETAIL_ATACHMENT"), kDataNamespace) {
    AddField(QStringLiteral("DETAIL"), SoapFieldKind::Int);
    AddField(QStringLiteral("EMPRESA"), SoapFieldKind::Int);
    AddField(QStringLiteral("HEADER"), SoapFieldKind::Int);
}

T_KEY_FILE::T_KEY_FILE() : TMtomRemotable(QStringLiteral("T_KEY_FILE"), kDataNamespace) {
    AddField(QStringLiteral("CODIGO_EMPLEADO"), SoapFieldKind::Int);
    AddField(QStringLiteral("CODIGO_EMPRESA"), SoapFieldKind::Int);
    AddField(QStringLiteral("CODIGO_PROGRAMA"), SoapFieldKind::String);
    AddField(QStringLiteral("IDFLUJO"), SoapFieldKind::Int);
    AddField(QStringLiteral("REGISTRO"), SoapFieldKind::Int);
}

T_FILE_DATABASE::T_FILE_DATABASE() : TMtomRemotable(QStringLiteral("T_FILE_DATABASE"), kDataNamespace) {
    AddField(QStringLiteral("EMPRESA"), SoapFieldKind::Int);
    AddField(QStringLiteral("FILE_"), SoapFieldKind::String, QStringLiteral("FILE"));
    AddField(QStringLiteral("GUID"), SoapFieldKind::String);
    AddField(QStringLiteral("LLAVE"), SoapFieldKind::String);
    AddField(QStringLiteral("PROGRAMA"), SoapFieldKind::String);
    AddField(QStringLiteral("TABLA"), SoapFieldKind::String);
    AddField(QStringLiteral("Tipo"), SoapFieldKind::Int);
}

T_INFO_FILE::T_INFO_FILE() : TMtomRemotable(QStringLiteral("T_INFO_FILE"), kDataNamespace) {
    AddField(QStringLiteral("CODIGO_EMPRESA"), SoapFieldKind::Int);
    AddField(QStringLiteral("CODIGO_MODULO"), SoapFieldKind::String);
    AddField(QStringLiteral("CODIGO_PROGRAMA"), SoapFieldKind::String);
    AddField(QStringLiteral("EXTENSION"), SoapFieldKind::String);
    AddField(QStringLiteral("FECHA_DIGITALIZACION"), SoapFieldKind::String);
    AddField(QStringLiteral("FECHA_PRODUCCION"), SoapFieldKind::String);
    AddField(QStringLiteral("IDENTIFICACION_EMPLEADO"), SoapFieldKind::Int64);
    AddField(QStringLiteral("IP"), SoapFieldKind::String);
    AddField(QStringLiteral("MAQUINA"), SoapFieldKind::String);
    AddField(QStringLiteral("NOMBRE_ARCHIVO"), SoapFieldKind::String);
    AddField(QStringLiteral("NOMBRE_PRESENTACION"), SoapFieldKind::String);
    AddField(QStringLiteral("NUMERO_FOLIOS"), SoapFieldKind::Int);
    AddField(QStringLiteral("REGISTRO"), SoapFieldKind::Int);
    AddField(QStringLiteral("TIPO_DOCUMENTO"), SoapFieldKind::Int);
    AddField(QStringLiteral("USUARIO"), SoapFieldKind::String);
}

namespace {

const QStringList& OptionNames() {
    static const QStringList names = {
        QStringLiteral("SaveAll"),           QStringLiteral("SaveToData"), QStringLiteral("SaveToDataFile"),
        QStringLiteral("SaveToDataService"), QStringLiteral("SaveToFile"), QStringLiteral("SaveToFileService"),
        QStringLiteral("SaveToService"),
    };
    return names;
}

} // namespace

QString T_OPTIONSToText(T_OPTIONS value) { return OptionNames().value(int(value)); }

T_OPTIONS TextToT_OPTIONS(const QString& text) {
    const int index = OptionNames().indexOf(text);
    if (index < 0) throw EConvertError(QStringLiteral("Valor de T_OPTIONS no válido: \"%1\"").arg(text));
    return T_OPTIONS(index);
}

ObjectFileMTOM::ObjectFileMTOM() : TMtomRemotable(QStringLiteral("ObjectFileMTOM"), kServiceNamespace) {
    AddObjectField(QStringLiteral("InfoFile"), [] { return std::make_shared<T_FILE_DATABASE>(); });
    AddObjectField(QStringLiteral("InfoMessage"), [] { return std::make_shared<T_SALIDA>(); });
    AddField(QStringLiteral("ObjectFile"), SoapFieldKind::Bytes);
}

ObjectFileSOAP::ObjectFileSOAP() : TMtomRemotable(QStringLiteral("ObjectFileSOAP"), kServiceNamespace) {
    AddObjectField(QStringLiteral("InfoFile"), [] { return std::make_shared<T_INFO_FILE>(); });
    AddObjectField(QStringLiteral("InfoMessage"), [] { return std::make_shared<T_SALIDA>(); });
    AddField(QStringLiteral("ObjectFile"), SoapFieldKind::Bytes);
    AddField(QStringLiteral("OptionsFile"), SoapFieldKind::Enum);
}

T_OPTIONS ObjectFileSOAP::OptionsFile() const {
    const Variant v = Value(3);
    return v.IsClear() ? T_OPTIONS::SaveAll : TextToT_OPTIONS(v.toString());
}

void ObjectFileSOAP::SetOptionsFile(T_OPTIONS value) { SetValue(3, Variant(T_OPTIONSToText(value))); }

// ---------------------------------------------------------------- proxy

QString DevelopmentEndpoint() {
    return kg::services::DevelopmentBaseUrl("KG_MTOM_DEV_ENDPOINT", QStringLiteral("localhost:8734")) +
           kDevelopmentPath;
}

namespace {

class TServiceManagerProxy final : public IMTOMServiceManager {
public:
    TServiceManagerProxy(const QString& url, std::shared_ptr<SoapHttpClient> http)
        : m_call(url, kServiceNamespace, kManagerActionPattern, std::move(http)) {}

    void SendHeaders(const std::vector<SoapNode>& elements) override { m_call.SendHeaders(elements); }

    void LoadFileOnNativeStorage(ObjectFileMTOM& parameters) override {
        inOut(QStringLiteral("LoadFileOnNativeStorage"), parameters);
    }
    T_SALIDA LoadFileOnNativeStorageTervane(const TByteDynArray& P_ObjectFileSOAP) override {
        return salida(QStringLiteral("LoadFileOnNativeStorageTervane"), bytesArg(P_ObjectFileSOAP));
    }
    T_SALIDA MigrateFileOnNativeStorage(const TByteDynArray& P_ObjectFileSOAP) override {
        return salida(QStringLiteral("MigrateFileOnNativeStorage"), bytesArg(P_ObjectFileSOAP));
    }
    T_SALIDA ViewListOfAttachments() override { return salida(QStringLiteral("ViewListOfAttachments")); }
    TByteDynArray GetFileFromNativeStorage() override {
        return m_call.InvokeBytes(QStringLiteral("GetFileFromNativeStorage"));
    }
    T_SALIDA DropFileOnNativeStorage() override { return salida(QStringLiteral("DropFileOnNativeStorage")); }
    T_SALIDA DropAllFilesOnNativeStorage() override { return salida(QStringLiteral("DropAllFilesOnNativeStorage")); }
    T_SALIDA CreateItemsAppSettings() override { return salida(QStringLiteral("CreateItemsAppSettings")); }
    T_SALIDA SetDBConnectionAppSettings(const QString& pCONN, const QString& pPROVIDER) override {
        return salida(QStringLiteral("SetDBConnectionAppSettings"),
                      {m_call.TextArgument(QStringLiteral("CONN"), pCONN),
                       m_call.TextArgument(QStringLiteral("PROVIDER"), pPROVIDER)});
    }
    T_SALIDA SetImpersonationAppSettings(const QString& pUSER, const QString& pPASSWORD,
                                         const QString& pDOMAIN) override {
        return salida(QStringLiteral("SetImpersonationAppSettings"),
                      {m_call.TextArgument(QStringLiteral("USER"), pUSER),
                       m_call.TextArgument(QStringLiteral("PASSWORD"), pPASSWORD),
                       m_call.TextArgument(QStringLiteral("DOMAIN"), pDOMAIN)});
    }
    T_SALIDA IsServiceOnline() override { return salida(QStringLiteral("IsServiceOnline")); }
    T_SALIDA VerifyConfigurationSettings() override { return salida(QStringLiteral("VerifyConfigurationSettings")); }
    void LoadFileInServer(ObjectFileSOAP& parameters) override {
        inOut(QStringLiteral("LoadFileInServer"), parameters);
    }
    TByteDynArray GetFileUploadFromDataBase() override {
        return m_call.InvokeBytes(QStringLiteral("GetFileUploadFromDataBase"));
    }
    T_SALIDA DeleteFileOnDataBase() override { return salida(QStringLiteral("DeleteFileOnDataBase")); }
    T_SALIDA DeleteAllFileOnDataBase() override { return salida(QStringLiteral("DeleteAllFileOnDataBase")); }
    T_SALIDA GetFileNameFromDataBase() override { return salida(QStringLiteral("GetFileNameFromDataBase")); }
    T_SALIDA GetFileNameFromGuidW(const T_KEY_HEADER_ATACHMENT& P_KEY_FILE) override {
        return salida(QStringLiteral("GetFileNameFromGuidW"), {keyArg(P_KEY_FILE)});
    }
    T_SALIDA GetFileNameFromDataBaseW(const T_KEY_FILE& P_KEY_FILE) override {
        return salida(QStringLiteral("GetFileNameFromDataBaseW"), {keyArg(P_KEY_FILE)});
    }
    TByteDynArray GetFileUploadFromDataBaseW(const T_KEY_FILE& P_KEY_FILE) override {
        return m_call.InvokeBytes(QStringLiteral("GetFileUploadFromDataBaseW"), {keyArg(P_KEY_FILE)});
    }
    T_SALIDA DeleteFileOnDataBaseW(const T_KEY_FILE& P_KEY_FILE) override {
        return salida(QStringLiteral("DeleteFileOnDataBaseW"), {keyArg(P_KEY_FILE)});
    }
    T_SALIDA DropFileFromStorageGUID(const T_KEY_HEADER_ATACHMENT& P_KEY_FILE) override {
        return salida(QStringLiteral("DropFileFromStorageGUID"), {keyArg(P_KEY_FILE)});
    }
    T_SALIDA DropFileOnNativeStorageW(const T_KEY_DETAIL_ATACHMENT& P_KEY_FILE) override {
        return salida(QStringLiteral("DropFileOnNativeStorageW"), {keyArg(P_KEY_FILE)});
    }
    T_SALIDA DropAllFilesOnNativeStorageW(const T_KEY_DETAIL_ATACHMENT& P_KEY_FILE) override {
        return salida(QStringLiteral("DropAllFilesOnNativeStorageW"), {keyArg(P_KEY_FILE)});
    }
    TByteDynArray GetFileFromNativeStorageW(const T_KEY_DETAIL_ATACHMENT& P_KEY_FILE) override {
        return m_call.InvokeBytes(QStringLiteral("GetFileFromNativeStorageW"), {keyArg(P_KEY_FILE)});
    }
    TByteDynArray GetFileFromStorageGUID(const T_KEY_HEADER_ATACHMENT& P_KEY_FILE) override {
        return m_call.InvokeBytes(QStringLiteral("GetFileFromStorageGUID"), {keyArg(P_KEY_FILE)});
    }
    T_SALIDA ViewListOfAttachmentsW(const T_KEY_HEADER_ATACHMENT& P_KEY_FILE) override {
        return salida(QStringLiteral("ViewListOfAttachmentsW"), {keyArg(P_KEY_FILE)});
    }

private:
    std::vector<SoapNode> bytesArg(const QByteArray& bytes) {
        return {m_call.BytesArgument(QStringLiteral("P_ObjectFileSOAP"), bytes)};
    }
    SoapNode keyArg(const TRemotable& key) { return key.ToNode(kServiceNamespace, QStringLiteral("P_KEY_FILE")); }

    T_SALIDA salida(const QString& operation, std::vector<SoapNode> arguments = {}) {
        T_SALIDA result;
        const SoapNode node = m_call.InvokeResult(operation, std::move(arguments));
        if (!node.IsNull()) result.ReadFrom(node);
        return result;
    }

    // Message-contract operations: the parameters object is the body and comes back updated.
    void inOut(const QString& operation, TRemotable& parameters) {
        std::vector<SoapNode> fields;
        SoapNode holder = parameters.ToNode(kServiceNamespace, operation);
        fields = std::move(holder.Children);
        const SoapNode response = m_call.Invoke(operation, std::move(fields));
        if (!response.IsNull()) parameters.ReadFrom(response);
    }

    kg::services::SoapProxyCall m_call;
};

} // namespace

std::unique_ptr<IMTOMServiceManager> GetIMTOMServiceManager(bool useWSDL, const QString& addr,
                                                            std::shared_ptr<SoapHttpClient> httpClient) {
    RegisterTypes();
    QString url = addr;
    if (url.isEmpty()) url = useWSDL ? DevelopmentEndpoint() + QStringLiteral("?singlewsdl") : DevelopmentEndpoint();
    if (useWSDL) url = kg::services::ServiceAddressFromWsdl(url, kServiceName, kPortName, httpClient.get());
    return std::make_unique<TServiceManagerProxy>(url, std::move(httpClient));
}

void RegisterTypes() {
    InvokableInterfaceInfo info;
    info.Name = kManagerInterface;
    info.NamespaceUri = kServiceNamespace;
    info.SoapActionPattern = kManagerActionPattern;
    info.Operations = OperationNames();
    info.ServiceName = kServiceName;
    info.PortName = kPortName;
    InvRegistry().RegisterInterface(info);

    struct TypeEntry {
        const char* name;
        QString ns;
        std::function<TRemotablePtr()> factory;
    };
    const TypeEntry types[] = {
        {"T_SALIDA", kDataNamespace, [] { return std::make_shared<T_SALIDA>(); }},
        {"T_KEY_HEADER_ATACHMENT", kDataNamespace, [] { return std::make_shared<T_KEY_HEADER_ATACHMENT>(); }},
        {"T_KEY_DETAIL_ATACHMENT", kDataNamespace, [] { return std::make_shared<T_KEY_DETAIL_ATACHMENT>(); }},
        {"T_KEY_FILE", kDataNamespace, [] { return std::make_shared<T_KEY_FILE>(); }},
        {"T_FILE_DATABASE", kDataNamespace, [] { return std::make_shared<T_FILE_DATABASE>(); }},
        {"T_INFO_FILE", kDataNamespace, [] { return std::make_shared<T_INFO_FILE>(); }},
        {"T_OPTIONS", kDataNamespace, {}},
        {"ObjectFileMTOM", kServiceNamespace, [] { return std::make_shared<ObjectFileMTOM>(); }},
        {"ObjectFileSOAP", kServiceNamespace, [] { return std::make_shared<ObjectFileSOAP>(); }},
    };
    for (const TypeEntry& t : types) {
        const QString xmlName = QString::fromLatin1(t.name);
        RemClassRegistry().RegisterXSClass(QStringLiteral("Smtomservicemanager::") + xmlName, t.ns, xmlName, t.factory);
    }
}

} // namespace Smtomservicemanager

namespace {
// The attachment store contract is known to the SOAP runtime from start-up.
const bool kRegistered = (Smtomservicemanager::RegisterTypes(), true);
} // namespace
