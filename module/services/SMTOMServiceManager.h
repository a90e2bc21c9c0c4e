/*
 * Declares the calling side of a SOAP attachment service: data classes for keys, file details and
 * results, an abstract interface with one method per remote operation, and the factory that hands
 * out a proxy for it. Each data class keeps its values in the indexed fields of TRemotable, and
 * the accessor macros put typed getters, setters and _Specified tests over those indices. A caller
 * gets the proxy from GetIMTOMServiceManager, fills a key or file object, optionally queues
 * headers with SendHeaders, and then calls one operation, whose outcome comes back as a T_SALIDA,
 * as bytes or through the object passed in.
 */
#pragma once
// Contract of the attachment store (IMTOMServiceManager): its types and the
// proxy factory.
#include "platform/soap/SoapNode.h"
#include "platform/soap/SoapRemotable.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

// Declared at global scope, outside the namespace below. A std::shared_ptr parameter accepts an
// incomplete type, so users of this header do not need the HTTP client's own header.
class SoapHttpClient;

namespace Smtomservicemanager {

using TByteDynArray = QByteArray;

inline const QString kServiceNamespace = QStringLiteral("Corvanta.MTOM.Documentation");
inline const QString kDataNamespace = QStringLiteral("http://schemas.datacontract.org/2004/07/MTOMServiceManager");
inline const QString kManagerInterface = QStringLiteral("IMTOMServiceManager");
// SoapProxyCall::Invoke replaces %operationName% in a pattern of this form by the operation name,
// so IsServiceOnline gives Corvanta.MTOM.Documentation/IMTOMServiceManager/IsServiceOnline. The
// placeholder must keep this exact spelling, or the text would go out unreplaced.
inline const QString kManagerActionPattern =
    QStringLiteral("Corvanta.MTOM.Documentation/IMTOMServiceManager/%operationName%");
inline const QString kServiceName = QStringLiteral("SMTOMServiceManager");
inline const QString kPortName = QStringLiteral("BasicHttpBinding_IMTOMServiceManager");
inline const QString kDevelopmentPath = QStringLiteral("/SMTOMServiceManager.svc");

const QStringList& OperationNames();

// Typed accessors over the generic fields of TRemotable.
#define KG_REM_INT(Name, Index)                                                                                        \
    int Name() const { return IntField(Index); }                                                                       \
    void Set##Name(int value) { SetValue(Index, Variant(value)); }                                                     \
    bool Name##_Specified() const { return IsSpecified(Index); }
// The cast settles on one integer type for Variant: qint64 is long long, while std::int64_t is
// plain long on some platforms, where the two are distinct types for overload resolution.
#define KG_REM_INT64(Name, Index)                                                                                      \
    qint64 Name() const { return Int64Field(Index); }                                                                  \
    void Set##Name(qint64 value) { SetValue(Index, Variant(std::int64_t(value))); }                                    \
    bool Name##_Specified() const { return IsSpecified(Index); }
#define KG_REM_TEXT(Name, Index)                                                                                       \
    QString Name() const { return VarToStr(Value(Index)); }                                                            \
    void Set##Name(const QString& value) { SetValue(Index, Variant(value)); }                                          \
    bool Name##_Specified() const { return IsSpecified(Index); }
// The setter goes through Variant::FromBytes instead of the plain Variant constructor that the
// text and number setters use, so the value is stored as bytes.
#define KG_REM_BYTES(Name, Index)                                                                                      \
    QByteArray Name() const { return BytesField(Index); }                                                              \
    void Set##Name(const QByteArray& value) { SetValue(Index, Variant::FromBytes(value)); }                            \
    bool Name##_Specified() const { return IsSpecified(Index); }
// static_pointer_cast checks nothing at run time, so the object stored at Index must really be a
// Type; a null pointer stays null. The getter shares ownership, so a change made through the
// returned pointer also changes the object held in the field.
#define KG_REM_OBJECT(Type, Name, Index)                                                                               \
    std::shared_ptr<Type> Name() const { return std::static_pointer_cast<Type>(Object(Index)); }                       \
    void Set##Name(std::shared_ptr<Type> value) { SetObject(Index, std::move(value)); }                                \
    bool Name##_Specified() const { return IsSpecified(Index); }

// Common base of the data classes below. It inherits the constructors of TRemotable and adds the
// typed readers that the getters of the number and byte macros call.
class TMtomRemotable : public TRemotable {
public:
    using TRemotable::TRemotable;

protected:
    int IntField(int index) const;
    qint64 Int64Field(int index) const;
    QByteArray BytesField(int index) const;
};

// Within each data class the indices start at 0, have no gaps and follow the alphabetical order of
// the element names, which is also the default member order of data contract serialization. A
// field inserted in the middle shifts every index after it.
class T_SALIDA : public TMtomRemotable {
public:
    T_SALIDA();
    KG_REM_INT(CODIGO_SALIDA, 0)
    KG_REM_TEXT(DESCRIPCION_SALIDA, 1)
};

class T_KEY_HEADER_ATACHMENT : public TMtomRemotable {
public:
    T_KEY_HEADER_ATACHMENT();
    KG_REM_INT(EMPRESA, 0)
    KG_REM_TEXT(GUID, 1)
};

class T_KEY_DETAIL_ATACHMENT : public TMtomRemotable {
public:
    T_KEY_DETAIL_ATACHMENT();
    KG_REM_INT(DETAIL, 0)
    KG_REM_INT(EMPRESA, 1)
    KG_REM_INT(HEADER, 2)
};

class T_KEY_FILE : public TMtomRemotable {
public:
    T_KEY_FILE();
    KG_REM_INT(CODIGO_EMPLEADO, 0)
    KG_REM_INT(CODIGO_EMPRESA, 1)
    KG_REM_TEXT(CODIGO_PROGRAMA, 2)
    KG_REM_INT(IDFLUJO, 3)
    KG_REM_INT(REGISTRO, 4)
};

// FILE is already a name of the C standard library, so the accessor carries an underscore while
// the element keeps the plain name.
class T_FILE_DATABASE : public TMtomRemotable {
public:
    T_FILE_DATABASE();
    KG_REM_INT(EMPRESA, 0)
    KG_REM_TEXT(FILE_, 1) // element "FILE"
    KG_REM_TEXT(GUID, 2)
    KG_REM_TEXT(LLAVE, 3)
    KG_REM_TEXT(PROGRAMA, 4)
    KG_REM_TEXT(TABLA, 5)
    KG_REM_INT(Tipo, 6)
};

// The two FECHA_ fields are plain text, so these accessors do not check or convert a date.
// IDENTIFICACION_EMPLEADO is the one 64-bit number here and can hold values above 2147483647,
// which IntField could not return.
class T_INFO_FILE : public TMtomRemotable {
public:
    T_INFO_FILE();
    KG_REM_INT(CODIGO_EMPRESA, 0)
    KG_REM_TEXT(CODIGO_MODULO, 1)
    KG_REM_TEXT(CODIGO_PROGRAMA, 2)
    KG_REM_TEXT(EXTENSION, 3)
    KG_REM_TEXT(FECHA_DIGITALIZACION, 4)
    KG_REM_TEXT(FECHA_PRODUCCION, 5)
    KG_REM_INT64(IDENTIFICACION_EMPLEADO, 6)
    KG_REM_TEXT(IP, 7)
    KG_REM_TEXT(MAQUINA, 8)
    KG_REM_TEXT(NOMBRE_ARCHIVO, 9)
    KG_REM_TEXT(NOMBRE_PRESENTACION, 10)
    KG_REM_INT(NUMERO_FOLIOS, 11)
    KG_REM_INT(REGISTRO, 12)
    KG_REM_INT(TIPO_DOCUMENTO, 13)
    KG_REM_TEXT(USUARIO, 14)
};

// The values follow from position, SaveAll being 0 and SaveToService 6, so an enumerator inserted
// in the middle renumbers those after it.
enum class T_OPTIONS {
    SaveAll,
    SaveToData,
    SaveToDataFile,
    SaveToDataService,
    SaveToFile,
    SaveToFileService,
    SaveToService
};
QString T_OPTIONSToText(T_OPTIONS value);
T_OPTIONS TextToT_OPTIONS(const QString& text); // raises EConvertError

class ObjectFileMTOM : public TMtomRemotable {
public:
    ObjectFileMTOM();
    KG_REM_OBJECT(T_FILE_DATABASE, InfoFile, 0)
    KG_REM_OBJECT(T_SALIDA, InfoMessage, 1)
    KG_REM_BYTES(ObjectFile, 2)
};

// Has the same first three field positions as ObjectFileMTOM, but its InfoFile is a T_INFO_FILE,
// so the two classes cannot stand in for each other. Field 3 holds an enumeration, which no macro
// covers, hence the hand-written accessors.
class ObjectFileSOAP : public TMtomRemotable {
public:
    ObjectFileSOAP();
    KG_REM_OBJECT(T_INFO_FILE, InfoFile, 0)
    KG_REM_OBJECT(T_SALIDA, InfoMessage, 1)
    KG_REM_BYTES(ObjectFile, 2)
    T_OPTIONS OptionsFile() const;
    void SetOptionsFile(T_OPTIONS value);
    bool OptionsFile_Specified() const { return IsSpecified(3); }
};

#undef KG_REM_INT
#undef KG_REM_INT64
#undef KG_REM_TEXT
#undef KG_REM_BYTES
#undef KG_REM_OBJECT

class IMTOMServiceManager {
public:
    // Virtual because the factory returns the proxy as a std::unique_ptr to this interface, which
    // deletes it through the base type.
    virtual ~IMTOMServiceManager() = default;

    // Header elements sent with the next call only.
    virtual void SendHeaders(const std::vector<SoapNode>& elements) = 0;

    // The parameter is a non-const reference, so the call may write to the caller's object, and
    // there is no return value to look at. LoadFileInServer has the same form.
    virtual void LoadFileOnNativeStorage(ObjectFileMTOM& parameters) = 0;
    virtual T_SALIDA LoadFileOnNativeStorageTervane(const TByteDynArray& P_ObjectFileSOAP) = 0;
    virtual T_SALIDA MigrateFileOnNativeStorage(const TByteDynArray& P_ObjectFileSOAP) = 0;
    virtual T_SALIDA ViewListOfAttachments() = 0;
    virtual TByteDynArray GetFileFromNativeStorage() = 0;
    virtual T_SALIDA DropFileOnNativeStorage() = 0;
    virtual T_SALIDA DropAllFilesOnNativeStorage() = 0;
    virtual T_SALIDA CreateItemsAppSettings() = 0;
    virtual T_SALIDA SetDBConnectionAppSettings(const QString& pCONN, const QString& pPROVIDER) = 0;
    virtual T_SALIDA SetImpersonationAppSettings(const QString& pUSER, const QString& pPASSWORD,
                                                 const QString& pDOMAIN) = 0;
    virtual T_SALIDA IsServiceOnline() = 0;
    virtual T_SALIDA VerifyConfigurationSettings() = 0;
    virtual void LoadFileInServer(ObjectFileSOAP& parameters) = 0;
    virtual TByteDynArray GetFileUploadFromDataBase() = 0;
    virtual T_SALIDA DeleteFileOnDataBase() = 0;
    virtual T_SALIDA DeleteAllFileOnDataBase() = 0;
    virtual T_SALIDA GetFileNameFromDataBase() = 0;
    // The key type differs between the W operations: this one and ViewListOfAttachmentsW take the
    // EMPRESA and GUID pair, the DataBaseW ones take T_KEY_FILE, and the NativeStorageW ones take
    // DETAIL, EMPRESA and HEADER.
    virtual T_SALIDA GetFileNameFromGuidW(const T_KEY_HEADER_ATACHMENT& P_KEY_FILE) = 0;
    virtual T_SALIDA GetFileNameFromDataBaseW(const T_KEY_FILE& P_KEY_FILE) = 0;
    virtual TByteDynArray GetFileUploadFromDataBaseW(const T_KEY_FILE& P_KEY_FILE) = 0;
    virtual T_SALIDA DeleteFileOnDataBaseW(const T_KEY_FILE& P_KEY_FILE) = 0;
    virtual T_SALIDA DropFileFromStorageGUID(const T_KEY_HEADER_ATACHMENT& P_KEY_FILE) = 0;
    virtual T_SALIDA DropFileOnNativeStorageW(const T_KEY_DETAIL_ATACHMENT& P_KEY_FILE) = 0;
    virtual T_SALIDA DropAllFilesOnNativeStorageW(const T_KEY_DETAIL_ATACHMENT& P_KEY_FILE) = 0;
    virtual TByteDynArray GetFileFromNativeStorageW(const T_KEY_DETAIL_ATACHMENT& P_KEY_FILE) = 0;
    virtual TByteDynArray GetFileFromStorageGUID(const T_KEY_HEADER_ATACHMENT& P_KEY_FILE) = 0;
    virtual T_SALIDA ViewListOfAttachmentsW(const T_KEY_HEADER_ATACHMENT& P_KEY_FILE) = 0;
};

// Endpoint used for an empty address: host and port come from the setting
// KG_MTOM_DEV_ENDPOINT ("host:port", default "localhost:8734").
QString DevelopmentEndpoint();

// The caller becomes the sole owner of the proxy. All arguments have defaults, so a bare call
// means no WSDL lookup, the development address and no client supplied by the caller.
std::unique_ptr<IMTOMServiceManager> GetIMTOMServiceManager(bool useWSDL = false, const QString& addr = QString(),
                                                            std::shared_ptr<SoapHttpClient> httpClient = nullptr);

// Registers the contract and its types with the SOAP runtime; harmless twice.
void RegisterTypes();

} // namespace Smtomservicemanager
