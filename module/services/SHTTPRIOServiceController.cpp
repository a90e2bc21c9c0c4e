#include "module/services/SHTTPRIOServiceController.h"

namespace Shttprioservicecontroller {

void RegisterTypes() {
    Shttprioservicemanager::RegisterTypes();
    InvokableInterfaceInfo info;
    info.Name = kControllerInterface;
    info.NamespaceUri = Shttprioservicemanager::kServiceNamespace;
    info.SoapActionPattern = kControllerActionPattern;
    info.Operations = Shttprioservicemanager::OperationNames();
    info.ServiceName = QStringLiteral("SHTTPRIOServiceController");
    info.PortName = QStringLiteral("BasicHttpBinding_IHTTPRIOServiceController");
    InvRegistry().RegisterInterface(info);
}

} // namespace Shttprioservicecontroller
