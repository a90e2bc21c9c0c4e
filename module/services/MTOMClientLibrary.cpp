#include "module/services/MTOMClientLibrary.h"

#include "module/services/IntegrationClientLibrary.h"
#include "platform/rtl/Exceptions.h"
#include "platform/soap/SoapClient.h"

namespace Mtomclientlibrary {

using Smtomservicemanager::IMTOMServiceManager;
using Smtomservicemanager::T_SALIDA;

namespace {

SoapNode HeaderElement(const QString& name, const QString& text) {
    SoapNode node(Smtomservicemanager::kServiceNamespace, name, text);
    node.DeclareDefaultNamespace = true;
    return node;
}

QString ErrorText(const std::exception& e) {
    if (const auto* ex = dynamic_cast<const Exception*>(&e)) return ex->Message;
    return QString::fromLocal8Bit(e.what());
}

} // namespace

std::vector<SoapNode> T_KEY_HEADER_ATACHMENT::HeaderElements() const {
    return {
        HeaderElement(QStringLiteral("EMPRESA"), QString::number(EMPRESA)),
        HeaderElement(QStringLiteral("GUID"), GUID),
    };
}

std::vector<SoapNode> T_KEY_DETAIL_ATACHMENT::HeaderElements() const {
    return {
        HeaderElement(QStringLiteral("EMPRESA"), QString::number(EMPRESA)),
        HeaderElement(QStringLiteral("KEY"), QString::number(KEY)),
        HeaderElement(QStringLiteral("CURRENT"), QString::number(static_cast<quint32>(CURRENT))),
    };
}

std::vector<SoapNode> T_KEY_ATACHINFO::HeaderElements() const {
    return {
        HeaderElement(QStringLiteral("EMPRESA"), QString::number(EMPRESA)),
        HeaderElement(QStringLiteral("TABLA"), TABLA),
        HeaderElement(QStringLiteral("PROGRAMA"), PROGRAMA),
        HeaderElement(QStringLiteral("LLAVE"), LLAVE),
        HeaderElement(QStringLiteral("FILE"), ARCHIVO),
        HeaderElement(QStringLiteral("TIPO"), QString::number(TIPO)),
        HeaderElement(QStringLiteral("GUID"), GUID),
    };
}

// ---------------------------------------------------------------- TMTOMCustomObject

TMTOMCustomObject::TMTOMCustomObject() { TMTOMCustomObject::RegisterInterfaceService(); }

TByteDynArray TMTOMCustomObject::FileToByteArray(const QString& pFileName) const {
    return Integrationclientlibrary::TIntegrationClientCustomObject().FileToByteArray(pFileName);
}

void TMTOMCustomObject::ByteArrayToFile(const TByteDynArray& pBytes, const QString& pFileName) const {
    Integrationclientlibrary::TIntegrationClientCustomObject().ByteArrayToFile(pBytes, pFileName);
}

void TMTOMCustomObject::RegisterInterfaceService() { Smtomservicemanager::RegisterTypes(); }

// ---------------------------------------------------------------- TMTOMDBStoreNativeObject

TMTOMDBStoreNativeObject::TMTOMDBStoreNativeObject() = default;

template <typename Call>
T_SALIDA TMTOMDBStoreNativeObject::Guarded(Call&& call) {
    T_SALIDA result;
    try {
        auto service = Smtomservicemanager::GetIMTOMServiceManager(false, URL, HTTPClient);
        result = call(*service);
    } catch (const std::exception& e) {
        result = T_SALIDA();
        result.SetCODIGO_SALIDA(-1);
        result.SetDESCRIPCION_SALIDA(ErrorText(e));
    } catch (...) {
        result = T_SALIDA();
        result.SetCODIGO_SALIDA(-1);
        result.SetDESCRIPCION_SALIDA(QStringLiteral("Error desconocido llamando al servicio de anexos"));
    }
    SALIDA.SetCODIGO_SALIDA(result.CODIGO_SALIDA());
    SALIDA.SetDESCRIPCION_SALIDA(result.DESCRIPCION_SALIDA());
    return result;
}

T_SALIDA TMTOMDBStoreNativeObject::IsServiceOnline() {
    return Guarded([](IMTOMServiceManager& s) { return s.IsServiceOnline(); });
}

TByteDynArray TMTOMDBStoreNativeObject::GetFileFromNativeStorage() {
    // SALIDA keeps what the last call left in it; the error is kept apart.
    ErrorArchivo.clear();
    try {
        auto service = Smtomservicemanager::GetIMTOMServiceManager(false, URL, HTTPClient);
        service->SendHeaders(INFO.HeaderElements());
        return service->GetFileFromNativeStorage();
    } catch (const std::exception& e) {
        ErrorArchivo = ErrorText(e);
        if (ErrorArchivo.isEmpty()) ErrorArchivo = QStringLiteral("Error desconocido llamando al servicio de anexos");
    } catch (...) {
        ErrorArchivo = QStringLiteral("Error desconocido llamando al servicio de anexos");
    }
    return TByteDynArray();
}

T_SALIDA TMTOMDBStoreNativeObject::LoadFileOnNativeStorage(const TByteDynArray& pBytes) {
    return Guarded([&](IMTOMServiceManager& s) {
        s.SendHeaders(DATA.HeaderElements());
        return s.LoadFileOnNativeStorageTervane(pBytes);
    });
}

T_SALIDA TMTOMDBStoreNativeObject::MigrateFileOnNativeStorage(const TByteDynArray& pBytes) {
    return Guarded([&](IMTOMServiceManager& s) {
        s.SendHeaders(DATA.HeaderElements());
        return s.MigrateFileOnNativeStorage(pBytes);
    });
}

T_SALIDA TMTOMDBStoreNativeObject::ViewListOfAttachments() {
    return Guarded([&](IMTOMServiceManager& s) {
        s.SendHeaders(KEY.HeaderElements());
        return s.ViewListOfAttachments();
    });
}

T_SALIDA TMTOMDBStoreNativeObject::DropFileOnNativeStorage() {
    return Guarded([&](IMTOMServiceManager& s) {
        s.SendHeaders(INFO.HeaderElements());
        return s.DropFileOnNativeStorage();
    });
}

T_SALIDA TMTOMDBStoreNativeObject::DropAllFilesOnNativeStorage() {
    return Guarded([&](IMTOMServiceManager& s) {
        s.SendHeaders(INFO.HeaderElements());
        return s.DropAllFilesOnNativeStorage();
    });
}

} // namespace Mtomclientlibrary
