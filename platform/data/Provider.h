#pragma once
// The provider protocol: IAppServer (what a client dataset calls), the remote
// server component a dataset reaches it through, parameter packing, and a local
// provider over in-memory tables.
#include "platform/data/DataPacket.h"
#include "platform/data/DB.h"

#include <map>

class IAppServer {
public:
    virtual ~IAppServer() = default;
    // Applies a delta packet; returns an error packet (or Null without errors).
    virtual Variant AS_ApplyUpdates(const QString& ProviderName, const Variant& Delta, int MaxErrors, int& ErrorCount,
                                    Variant& OwnerData) = 0;
    // Returns a data packet; Params carries the command's parameters in and the
    // provider's values out (PackParams format).
    //
    // Count: -1 every row, n the first n rows, 0 the fields only. With Count >= 0
    // the provider keeps a cursor on the rest (one per provider and session) and
    // answers its handle in OwnerData while rows remain, 0 once none do. A call
    // without grReset that names that handle gets the next Count rows of the same
    // query (-1: the rest); grClose with the handle closes the cursor.
    virtual Variant AS_GetRecords(const QString& ProviderName, int Count, int& RecsOut, int Options,
                                  const QString& CommandText, Variant& Params, Variant& OwnerData) = 0;
    virtual Variant AS_DataRequest(const QString& ProviderName, const Variant& Data) = 0;
    virtual Variant AS_GetProviderNames() = 0;
    virtual Variant AS_GetParams(const QString& ProviderName, Variant& OwnerData) = 0;
    virtual Variant AS_RowRequest(const QString& ProviderName, const Variant& Row, int RequestType,
                                  Variant& OwnerData) = 0;
    virtual void AS_Execute(const QString& ProviderName, const QString& CommandText, Variant& Params,
                            Variant& OwnerData) = 0;
};

// Options of AS_GetRecords.
enum TGetRecordOption : int { grMetaData = 1, grReset = 2, grXML = 4, grXMLUTF8 = 8, grClose = 16 };

// The cursor handle an AS_GetRecords answer carries in OwnerData; 0 when there is none.
qint64 CursorHandle(const Variant& ownerData);

// A connection component that hands out the server's provider interface.
class TCustomRemoteServer : public TComponent {
    KG_DECLARE_CLASS(TCustomRemoteServer, TComponent)
    explicit TCustomRemoteServer(TComponent* owner = nullptr) : TComponent(owner) {}
    // The server; connects first when needed. Raises when it cannot connect.
    virtual IAppServer* GetServer() = 0;
    // The server's generic remote function: 0 when it ran, else its error code;
    // -1 when the connection has none.
    virtual int Generic(const Variant& pDataIN, Variant& pDataOUT) {
        (void)pDataIN;
        (void)pDataOUT;
        return -1;
    }
    bool Connected() const { return m_connected; }
    virtual void SetConnected(bool value) { m_connected = value; }
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

protected:
    bool m_connected = false;
};

// Params as they travel: a variant array of [name, value, data type, param type].
Variant PackParams(const TParams& params);
// Replaces the values of same-named params (creating missing ones) from `packed`.
void UnpackParams(const Variant& packed, TParams& params);

// A provider over tables kept in memory: serves tests and local datasets.
class TLocalAppServer : public IAppServer {
public:
    struct Table {
        QString Name; // provider name as added
        std::vector<TPacketField> Fields;
        QStringList KeyFields; // unique together; rows are found by them
        std::vector<std::vector<Variant>> Rows;
        // Optional: picks the rows for a command and its params.
        std::function<bool(const std::vector<Variant>& row, const QString& commandText, const TParams& params)>
            RowFilter;
    };

    // Adds or replaces a provider; fields with pfInKey become key fields too.
    Table& AddTable(const QString& providerName, const std::vector<TPacketField>& fields, const QStringList& keyFields);
    Table* FindTable(const QString& providerName);
    const Table* FindTable(const QString& providerName) const;

    Variant AS_ApplyUpdates(const QString& ProviderName, const Variant& Delta, int MaxErrors, int& ErrorCount,
                            Variant& OwnerData) override;
    Variant AS_GetRecords(const QString& ProviderName, int Count, int& RecsOut, int Options, const QString& CommandText,
                          Variant& Params, Variant& OwnerData) override;
    Variant AS_DataRequest(const QString& ProviderName, const Variant& Data) override;
    Variant AS_GetProviderNames() override;
    Variant AS_GetParams(const QString& ProviderName, Variant& OwnerData) override;
    Variant AS_RowRequest(const QString& ProviderName, const Variant& Row, int RequestType,
                          Variant& OwnerData) override;
    void AS_Execute(const QString& ProviderName, const QString& CommandText, Variant& Params,
                    Variant& OwnerData) override;

    // What the last calls received (for checks).
    QString LastCommandText;
    TParams LastParams;
    int ApplyCalls = 0;
    int PacketsSent = 0; // data packets answered by AS_GetRecords
    int OpenCursors() const { return int(m_cursors.size()); }
    // Runs for AS_GetRecords before the rows are picked; may change the params
    // that go back to the client.
    std::function<void(const QString& provider, const QString& commandText, TParams& params)> OnGetRecords;
    // Runs for AS_Execute when set.
    std::function<void(const QString& provider, const QString& commandText, TParams& params)> OnExecute;

private:
    // The rows a partly sent query still has to send, taken when it was opened.
    struct Cursor {
        qint64 handle = 0;
        std::vector<std::vector<Variant>> rows;
        std::size_t next = 0;
    };
    Table& table(const QString& providerName);
    std::map<QString, Table> m_tables;   // by upper-cased provider name
    std::map<QString, Cursor> m_cursors; // by upper-cased provider name
    qint64 m_lastHandle = 0;
};

// A remote server over a local provider object (not owned).
class TLocalConnection : public TCustomRemoteServer {
    KG_DECLARE_CLASS(TLocalConnection, TCustomRemoteServer)
    explicit TLocalConnection(TComponent* owner = nullptr, IAppServer* server = nullptr)
        : TCustomRemoteServer(owner), m_server(server) {}
    void SetServer(IAppServer* server) { m_server = server; }
    IAppServer* GetServer() override;

private:
    IAppServer* m_server;
};
