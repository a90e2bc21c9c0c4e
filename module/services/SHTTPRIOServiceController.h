#pragma once
// Second contract of the integration service (IHTTPRIOServiceController): the
// same operations under their own SOAP actions. Registered, not called.
#include "module/services/SHTTPRIOServiceManager.h"

namespace Shttprioservicecontroller {

using Shttprioservicemanager::T_SALIDA;
using Shttprioservicemanager::TByteDynArray;

inline const QString kControllerInterface = QStringLiteral("IHTTPRIOServiceController");
inline const QString kControllerActionPattern =
    QStringLiteral("Corvanta.HTTPRIO.Documentation/IHTTPRIOServiceController/%operationName%");

class IHTTPRIOServiceController {
public:
    virtual ~IHTTPRIOServiceController() = default;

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

// Registers the contract with the SOAP runtime; harmless twice.
void RegisterTypes();

} // namespace Shttprioservicecontroller
