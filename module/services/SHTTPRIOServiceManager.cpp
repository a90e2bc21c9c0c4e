#include "module/services/SHTTPRIOServiceManager.h"

#include "module/services/SHTTPRIOServiceController.h"
#include "module/services/SoapProxyCall.h"
#include "platform/rtl/SysUtils.h"
#include "platform/soap/SoapClient.h"

namespace Shttprioservicemanager {

const QStringList& OperationNames() {
    static const QStringList names = {
        QStringLiteral("DeleteFileByKey"),
        QStringLiteral("GetFileNameByKey"),
        QStringLiteral("GetFileUploadByKey"),
        QStringLiteral("LoadInSGDServerWithSerial"),
        QStringLiteral("LoadInIntegrationServer"),
        QStringLiteral("GetInfoSerialToUploadFile"),
        QStringLiteral("GetInterfaceInstalledOnServer"),
        QStringLiteral("GetURLDocumentViewerOnServer"),
        QStringLiteral("IsServiceOnline"),
        QStringLiteral("ViewListSerialsBySerie"),
        QStringLiteral("ViewListSerialsByDependency"),
        QStringLiteral("GetInfoDocumentBySerie"),
        QStringLiteral("GetInfoExpedienteBySerie"),
    };
    return names;
}

// ---------------------------------------------------------------- T_SALIDA

T_SALIDA::T_SALIDA() : TRemotable(QStringLiteral("T_SALIDA"), kDataNamespace) {
    AddField(QStringLiteral("CODIGO_SALIDA"), SoapFieldKind::Int);
    AddField(QStringLiteral("DESCRIPCION_SALIDA"), SoapFieldKind::String);
}

int T_SALIDA::CODIGO_SALIDA() const {
    const Variant v = Value(0);
    return v.IsClear() ? 0 : v.toInt();
}

void T_SALIDA::SetCODIGO_SALIDA(int value) { SetValue(0, Variant(value)); }

QString T_SALIDA::DESCRIPCION_SALIDA() const { return VarToStr(Value(1)); }

void T_SALIDA::SetDESCRIPCION_SALIDA(const QString& value) { SetValue(1, Variant(value)); }

// ---------------------------------------------------------------- headers

QString HeaderFloatText(double value) { return FloatToStr(value); }

SoapNode HeaderElement(const QString& name, const QString& text) {
    SoapNode node(kHeaderNamespace, name, text);
    node.DeclareDefaultNamespace = true;
    return node;
}

std::vector<SoapNode> T_KEY_QUIBO::HeaderElements() const {
    return {
        HeaderElement(QStringLiteral("EMPRESA"), QString::number(Empresa)),
        HeaderElement(QStringLiteral("USUARIO"), Usuario),
        HeaderElement(QStringLiteral("DOCUMENTO"), HeaderFloatText(Identificacion)),
        HeaderElement(QStringLiteral("GUID"), GUID),
        HeaderElement(QStringLiteral("FLUJO"), QString::number(Flujo)),
        HeaderElement(QStringLiteral("NOMBRE"), FileName),
        HeaderElement(QStringLiteral("TIPO"), QString::number(Tipo)),
        HeaderElement(QStringLiteral("DEPARTAMENTO"), QString::number(Departamento)),
        HeaderElement(QStringLiteral("SERIE"), QString::number(Serie)),
        HeaderElement(QStringLiteral("SUBSERIE"), QString::number(SubSerie)),
        HeaderElement(QStringLiteral("APELLIDO"), Apellido),
        HeaderElement(QStringLiteral("ENOMBRE"), Nombre),
    };
}

std::vector<SoapNode> T_KEY_SEARCH_QUIBO::HeaderElements() const {
    return {
        HeaderElement(QStringLiteral("DOCUMENTO"), HeaderFloatText(Documento)),
        HeaderElement(QStringLiteral("NOMBRE"), FileName),
        HeaderElement(QStringLiteral("DEPARTAMENTO"), QString::number(Departamento)),
        HeaderElement(QStringLiteral("SERIE"), QString::number(Serie)),
        HeaderElement(QStringLiteral("SUBSERIE"), QString::number(SubSerie)),
    };
}

// ---------------------------------------------------------------- proxy

QString DevelopmentEndpoint() {
    return kg::services::DevelopmentBaseUrl("KG_QUIBO_DEV_ENDPOINT", QStringLiteral("localhost:8733")) +
           kDevelopmentPath;
}

namespace {

class TServiceManagerProxy final : public IHTTPRIOServiceManager {
public:
    TServiceManagerProxy(const QString& url, std::shared_ptr<SoapHttpClient> http)
        : m_call(url, kServiceNamespace, kManagerActionPattern, std::move(http)) {}

    void SendHeaders(const std::vector<SoapNode>& elements) override { m_call.SendHeaders(elements); }

    T_SALIDA DeleteFileByKey() override { return salida(QStringLiteral("DeleteFileByKey")); }
    T_SALIDA GetFileNameByKey() override { return salida(QStringLiteral("GetFileNameByKey")); }
    TByteDynArray GetFileUploadByKey() override { return m_call.InvokeBytes(QStringLiteral("GetFileUploadByKey")); }
    T_SALIDA LoadInSGDServerWithSerial(const TByteDynArray& P_ObjectFileSOAP) override {
        return salida(QStringLiteral("LoadInSGDServerWithSerial"), P_ObjectFileSOAP);
    }
    T_SALIDA LoadInIntegrationServer(const TByteDynArray& P_ObjectFileSOAP) override {
        return salida(QStringLiteral("LoadInIntegrationServer"), P_ObjectFileSOAP);
    }
    T_SALIDA GetInfoSerialToUploadFile() override { return salida(QStringLiteral("GetInfoSerialToUploadFile")); }
    int GetInterfaceInstalledOnServer() override {
        const SoapNode result = m_call.InvokeResult(QStringLiteral("GetInterfaceInstalledOnServer"));
        return result.IsNull() || result.Text.isEmpty() ? 0 : result.AsInt();
    }
    T_SALIDA GetURLDocumentViewerOnServer() override { return salida(QStringLiteral("GetURLDocumentViewerOnServer")); }
    T_SALIDA IsServiceOnline() override { return salida(QStringLiteral("IsServiceOnline")); }
    T_SALIDA ViewListSerialsBySerie() override { return salida(QStringLiteral("ViewListSerialsBySerie")); }
    T_SALIDA ViewListSerialsByDependency() override { return salida(QStringLiteral("ViewListSerialsByDependency")); }
    T_SALIDA GetInfoDocumentBySerie() override { return salida(QStringLiteral("GetInfoDocumentBySerie")); }
    T_SALIDA GetInfoExpedienteBySerie() override { return salida(QStringLiteral("GetInfoExpedienteBySerie")); }

private:
    T_SALIDA salida(const QString& operation, std::vector<SoapNode> arguments = {}) {
        T_SALIDA result;
        const SoapNode node = m_call.InvokeResult(operation, std::move(arguments));
        if (!node.IsNull()) result.ReadFrom(node);
        return result;
    }
    T_SALIDA salida(const QString& operation, const QByteArray& bytes) {
        return salida(operation, {m_call.BytesArgument(QStringLiteral("P_ObjectFileSOAP"), bytes)});
    }

    kg::services::SoapProxyCall m_call;
};

} // namespace

std::unique_ptr<IHTTPRIOServiceManager> GetIHTTPRIOServiceManager(bool useWSDL, const QString& addr,
                                                                  std::shared_ptr<SoapHttpClient> httpClient) {
    RegisterTypes();
    QString url = addr;
    if (url.isEmpty()) url = useWSDL ? DevelopmentEndpoint() + QStringLiteral("?wsdl") : DevelopmentEndpoint();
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
    RemClassRegistry().RegisterXSClass(QStringLiteral("Shttprioservicemanager::T_SALIDA"), kDataNamespace,
                                       QStringLiteral("T_SALIDA"), [] { return std::make_shared<T_SALIDA>(); });
}

} // namespace Shttprioservicemanager

namespace {
// Both integration contracts are known to the SOAP runtime from start-up.
const bool kRegistered = (Shttprioservicecontroller::RegisterTypes(), true);
} // namespace
