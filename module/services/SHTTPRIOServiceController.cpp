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

namespace {
// Both integration contracts are known to the SOAP runtime from start-up.
const bool kRegistered = (Shttprioservicecontroller::RegisterTypes(), true);
} // namespace
