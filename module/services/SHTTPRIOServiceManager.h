#pragma once
// Contract of the Quibo integration service (IHTTPRIOServiceManager): result
// type, the two key headers and the proxy factory.
#include "platform/soap/SoapNode.h"
#include "platform/soap/SoapRemotable.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

class SoapHttpClient;

namespace Shttprioservicemanager {

using TByteDynArray = QByteArray;

inline const QString kServiceNamespace = QStringLiteral("Corvanta.HTTPRIO.Documentation");
inline const QString kDataNamespace = QStringLiteral("http://schemas.datacontract.org/2004/07/HTTPRIOServiceManager");
// The key headers are declared in the attachment store's namespace.
inline const QString kHeaderNamespace = QStringLiteral("Corvanta.MTOM.Documentation");
inline const QString kManagerInterface = QStringLiteral("IHTTPRIOServiceManager");
inline const QString kManagerActionPattern =
    QStringLiteral("Corvanta.HTTPRIO.Documentation/IHTTPRIOServiceManager/%operationName%");
inline const QString kServiceName = QStringLiteral("SHTTPRIOServiceManager");
inline const QString kPortName = QStringLiteral("BasicHttpBinding_IHTTPRIOServiceManager");
inline const QString kDevelopmentPath = QStringLiteral("/SHTTPRIOServiceManager.svc");

// Operations in interface order (shared with IHTTPRIOServiceController).
const QStringList& OperationNames();

// Result record of every call.
class T_SALIDA : public TRemotable {
public:
    T_SALIDA();
    int CODIGO_SALIDA() const;
    void SetCODIGO_SALIDA(int value);
    bool CODIGO_SALIDA_Specified() const { return IsSpecified(0); }
    QString DESCRIPCION_SALIDA() const;
    void SetDESCRIPCION_SALIDA(const QString& value);
    bool DESCRIPCION_SALIDA_Specified() const { return IsSpecified(1); }
};

// Document key sent with LoadInIntegrationServer.
class T_KEY_QUIBO {
public:
    int Empresa = 0;
    double Identificacion = 0; // employee identification
    QString Usuario;
    int Flujo = 0;
    QString GUID;
    QString FileName;
    int Tipo = 0;
    int Serie = 0;
    int SubSerie = 0;
    int Departamento = 0;
    QString Nombre;   // employee first names
    QString Apellido; // employee surnames

    // Elements written straight under soap:Header, in the order the service reads them.
    std::vector<SoapNode> HeaderElements() const;
};

// Search key sent with GetFileUploadByKey.
class T_KEY_SEARCH_QUIBO {
public:
    double Documento = 0; // Quibo document identifier
    QString FileName;
    int Serie = 0;
    int SubSerie = 0;
    int Departamento = 0;

    std::vector<SoapNode> HeaderElements() const;
};

// Number text of the running system's format settings (decimal separator included).
QString HeaderFloatText(double value);
SoapNode HeaderElement(const QString& name, const QString& text);

class IHTTPRIOServiceManager {
public:
    virtual ~IHTTPRIOServiceManager() = default;

    // Header elements sent with the next call only.
    virtual void SendHeaders(const std::vector<SoapNode>& elements) = 0;

    virtual T_SALIDA DeleteFileByKey() = 0;
    virtual T_SALIDA GetFileNameByKey() = 0;
    virtual TByteDynArray GetFileUploadByKey() = 0;
    virtual T_SALIDA LoadInSGDServerWithSerial(const TByteDynArray& P_ObjectFileSOAP) = 0;
    virtual T_SALIDA LoadInIntegrationServer(const TByteDynArray& P_ObjectFileSOAP) = 0;
    virtual T_SALIDA GetInfoSerialToUploadFile() = 0;
    virtual int GetInterfaceInstalledOnServer() = 0;
    virtual T_SALIDA GetURLDocumentViewerOnServer() = 0;
    virtual T_SALIDA IsServiceOnline() = 0;
    virtual T_SALIDA ViewListSerialsBySerie() = 0;
    virtual T_SALIDA ViewListSerialsByDependency() = 0;
    virtual T_SALIDA GetInfoDocumentBySerie() = 0;
    virtual T_SALIDA GetInfoExpedienteBySerie() = 0;
};

// Endpoint used for an empty address: host and port come from the setting
// KG_QUIBO_DEV_ENDPOINT ("host:port", default "localhost:8733").
QString DevelopmentEndpoint();

// Proxy for `addr` (without WSDL: the service URL; with WSDL: the WSDL
// location). A given client is used for the calls; else one is created.
std::unique_ptr<IHTTPRIOServiceManager> GetIHTTPRIOServiceManager(bool useWSDL = false, const QString& addr = QString(),
                                                                  std::shared_ptr<SoapHttpClient> httpClient = nullptr);

// Registers the contract and its types with the SOAP runtime; harmless twice.
void RegisterTypes();

} // namespace Shttprioservicemanager
