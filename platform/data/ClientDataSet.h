#pragma once
// TClientDataSet: rows in memory as encoded row bodies (straight from the data
// packet, no per-cell objects), a change log with delta packets, apply through a
// provider with reconcile errors, sorting by fields, and its own XML file format.
#include "platform/data/DataPacket.h"
#include "platform/data/DB.h"
#include "platform/data/Provider.h"

#include <deque>

class QIODevice;

class TCustomClientDataSet;

enum TReconcileAction { raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh };

class EReconcileError : public EDatabaseError {
public:
    EReconcileError(const QString& message, int errorCode = 0, const QString& context = QString())
        : EDatabaseError(message), ErrorCode(errorCode), Context(context) {}
    QString ClassName() const override { return QStringLiteral("EReconcileError"); }
    bool InheritsFrom(const QString& className) const override {
        return className.compare(QLatin1String("EReconcileError"), Qt::CaseInsensitive) == 0 ||
               EDatabaseError::InheritsFrom(className);
    }
    [[noreturn]] void Raise() const override { throw *this; }
    Exception* Clone() const override { return new EReconcileError(*this); }
    int ErrorCode;
    QString Context;
    int PreviousError = 0;
};

using TReconcileErrorEvent = std::function<void(TCustomClientDataSet* dataSet, EReconcileError& e,
                                                TUpdateKind updateKind, TReconcileAction& action)>;

enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };

class TCustomClientDataSet : public TDataSet {
    KG_DECLARE_CLASS(TCustomClientDataSet, TDataSet)
    explicit TCustomClientDataSet(TComponent* owner = nullptr);
    ~TCustomClientDataSet() override;

    // Provider.
    QString ProviderName() const { return m_providerName; }
    void SetProviderName(const QString& name);
    TCustomRemoteServer* RemoteServer() const { return m_remoteServer; }
    void SetRemoteServer(TCustomRemoteServer* server);
    // A provider used directly, without a remote server (not owned).
    void SetProvider(IAppServer* provider) { m_provider = provider; }
    IAppServer* AppServer(); // raises when there is none
    QString CommandText() const { return m_commandText; }
    virtual void SetCommandText(const QString& text);
    TParams& Params() { return m_params; }
    const TParams& Params() const { return m_params; }
    // Rows per packet: -1 every row at once, n rows per packet, 0 the fields only
    // (GetNextPacket then brings the rest). Read when the dataset opens.
    int PacketRecords = -1;
    // Whether moving past the last row fetched, Last, RecordCount, Locate, a
    // filter or a sort fetch further packets by themselves.
    bool FetchOnDemand = true;
    // Fetches the next PacketRecords rows (the rest when PacketRecords is not
    // positive; the provider may send them in several packets); returns the rows
    // it brought, 0 once the provider has sent every row.
    int GetNextPacket();
    // The provider has sent every row (its cursor is closed).
    bool ProviderEOF() const { return m_providerEOF; }
    // A request of further rows failed: the provider's cursor is gone, ProviderEOF
    // is set, and the rows at hand are not all there were.
    bool FetchFailed() const { return m_fetchFailed; }
    bool CanFetchMore() const override { return Active() && FetchOnDemand && !m_providerEOF; }
    int FetchMore() override { return GetNextPacket(); }
    // Before every request of rows, and after the rows of a request joined the
    // dataset (once for an open or a refresh, however many packets it took).
    TNotifyEvent BeforeGetRecords;
    TNotifyEvent AfterGetRecords;
    void Execute();     // AS_Execute with CommandText and Params
    void FetchParams(); // AS_GetParams into Params

    // Change log.
    int ChangeCount() const;
    Variant Delta() const; // delta packet (byte array); Null without changes
    void MergeChangeLog();
    void CancelUpdates();
    void RevertRecord();
    bool UndoLastChange(bool followChange);
    TUpdateStatus UpdateStatus() const;
    bool LogChanges() const { return m_logChanges; }
    void SetLogChanges(bool v) { m_logChanges = v; }
    // Sends the delta to the provider; returns the number of errors. Rows applied
    // leave the log; failed rows go through OnReconcileError.
    virtual int ApplyUpdates(int maxErrors);
    TReconcileErrorEvent OnReconcileError;

    // Data: the rows as a data packet.
    Variant Data() const;
    void SetData(const Variant& packet);
    void LoadFromPacket(const QByteArray& packet); // opens the dataset
    QByteArray DataPacket() const;
    void CreateDataSet();
    void EmptyDataSet();
    // Own XML format (UTF-8):
    //   <ClientDataSet version="1">
    //     <Fields><Field name type="ftString" size precision scale required readOnly
    //             hidden providerFlags><Attribute name value/>...</Field>...</Fields>
    //     <Rows><Row state="unmodified|modified|inserted|deleted" change="n">
    //             <Original><V>..</V>...</Original>   (modified and deleted rows)
    //             <Current><V null="1"/><V>text</V><V enc="base64">..</V>...</Current>
    //     </Row>...</Rows>
    //   </ClientDataSet>
    // Numbers as C-locale text, dates as day numbers, bytes (and texts with control
    // characters) in base64; `change` keeps the order of the change log.
    void SaveToFile(const QString& fileName) const;
    void LoadFromFile(const QString& fileName);
    // The same format on a device the caller opened.
    void SaveToStream(QIODevice& stream) const;
    void LoadFromStream(QIODevice& stream);

    // Sorting: "A;B".
    QString IndexFieldNames() const { return m_indexFieldNames; }
    void SetIndexFieldNames(const QString& names);

    // Bytes held by the loaded rows and their indexes.
    std::size_t MemoryUsage() const;
    // The row body of a record (0-based, current order), for bulk readers.
    TRowView RecordView(int recordIndex) const;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    int ViewCount() const override { return int(m_view.size()); }
    int ViewRow(int recordIndex) const override { return m_view[std::size_t(recordIndex)]; }
    int ViewIndexOfRow(int rowId) const override;
    Variant RowValue(int rowId, int column) const override;
    Variant RowOldValue(int rowId, int column) const override;
    bool RowExists(int rowId) const override;
    int InternalPostRow(int rowId, bool inserting, int insertBefore, const std::vector<Variant>& values,
                        const std::vector<bool>& changed) override;
    void InternalDeleteRow(int rowId) override;
    void RebuildView() override;
    void InternalRefresh() override;

public:
    void Loaded() override;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    struct Row {
        const std::uint8_t* body = nullptr;
        std::uint32_t len = 0;
        std::uint8_t status = usUnmodified;
        bool dead = false; // inserted and deleted again, or removed
        int original = -1; // index in m_originals, -1 when none
        int changeSeq = 0; // position in the change log, 0 when unchanged
    };
    struct Body {
        const std::uint8_t* body;
        std::uint32_t len;
    };
    TRowView view(const Body& b) const { return TRowView(&m_layout, b.body, b.len); }
    TRowView rowView(int rowId) const;
    Body storeBody(const QByteArray& body);
    void setupLayout();
    void loadReader(const DataPacketReader& reader);
    void saveXml(QIODevice& device) const;
    void loadXml(QIODevice& device, const QString& fileName);
    // Rows of a further packet after the ones at hand; with `toView` they join
    // the current order. Returns the rows taken.
    int appendReader(const DataPacketReader& reader, bool toView);
    // One request of the next rows; with `notify` the controls hear of them.
    int fetchPacket(bool notify);
    // The rest of the rows, without telling the controls (while opening).
    void fetchRest();
    // Takes the cursor handle of an answer (none unless `mayKeep`).
    void takeCursor(const Variant& ownerData, bool mayKeep);
    // Tells the provider to close the cursor; errors are dropped (the provider
    // closes it by itself after a while).
    void closeCursor() noexcept;
    void fieldDefsFromPacket(const std::vector<TPacketField>& fields);
    std::vector<TPacketField> packetFields() const;
    void sortView();
    void revertRow(int rowId);
    void reconcile(const Variant& result, int& errorCount);
    std::vector<int> changedRows() const; // row ids in change order

    QString m_providerName;
    TCustomRemoteServer* m_remoteServer = nullptr;
    IAppServer* m_provider = nullptr;
    QString m_commandText;
    TParams m_params;
    bool m_logChanges = true;
    QString m_indexFieldNames;

    TRowLayout m_layout;
    QByteArray m_packet;              // rows of the last loaded packet point into it
    std::deque<QByteArray> m_packets; // further packets of the same query
    std::deque<QByteArray> m_bodies;  // rows written since
    std::vector<Row> m_rows;
    std::vector<Body> m_originals;
    std::vector<int> m_view;
    int m_changeSeq = 0;
    int m_changeCount = 0; // rows in the change log
    void recountChanges();
    // A packet to open from instead of the provider.
    std::unique_ptr<DataPacketReader> m_pendingReader;
    bool m_createEmpty = false;
    // The provider's cursor on the rows not fetched yet.
    Variant m_cursor;
    bool m_providerEOF = true;
    bool m_fetchFailed = false;
    bool m_fetching = false;
};

class TClientDataSet : public TCustomClientDataSet {
    KG_DECLARE_CLASS(TClientDataSet, TCustomClientDataSet)
    explicit TClientDataSet(TComponent* owner = nullptr) : TCustomClientDataSet(owner) {}
};
