#pragma once
// The attachment store on SOAP over HTTP(S): GetFileFromNativeStorage (answered
// in MTOM) and IsServiceOnline; the rest of the contract answers the fault
// "Operación no soportada: <operación>". Requests are checked against the
// contract (namespaces, SOAP action, headers, types); its WSDL, written from the
// same contract, is at ?wsdl and ?singlewsdl. The contract carries no
// authentication: callers are this machine only unless the options allow more.
#include "erp/attachment-store/AttachmentFileStore.h"
#include "erp/common/PeerAllowList.h"
#include "platform/soap/SoapServer.h"

#include <memory>

namespace kg::attachments {

inline const QString kServicePath = QStringLiteral("/SMTOMServiceManager.svc");

struct AttachmentServiceOptions {
    SoapServerOptions Server;
    AttachmentServiceOptions() { Server.CompressResponses = false; } // files travel as they are
    QString FileFolder;
    QString DatabaseFile; // the application server's database (recorded, read by no operation yet)
    kg::erp::PeerAllowList Allow = kg::erp::PeerAllowList::LoopbackOnly();
    QString PublicUrl; // the address the WSDL names; empty: the one it listens on
};

class AttachmentSoapService {
public:
    explicit AttachmentSoapService(const AttachmentServiceOptions& options);
    ~AttachmentSoapService();

    void Start();
    void Stop();
    quint16 Port() const;
    QString Url() const; // http://127.0.0.1:<port>/SMTOMServiceManager.svc

    AttachmentFileStore& Files() { return m_files; }
    SoapResponse Handle(const SoapRequest& request);

private:
    AttachmentFileStore m_files;
    std::unique_ptr<SoapHttpServer> m_http;
    SoapOperationDispatcher m_dispatch;
    QString m_publicUrl;
};

// The contract IMTOMServiceManager as the store serves it.
const SoapContract& AttachmentStoreContract();
QByteArray AttachmentServiceWsdl(const QString& address);

} // namespace kg::attachments
