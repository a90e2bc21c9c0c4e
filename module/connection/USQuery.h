#pragma once
// Direct database query of the framework. The module reaches data only through
// the application server, so the query keeps its properties but opens nothing.
#include "platform/data/DB.h"
#include "platform/rtl/Classes.h"

class SQuery : public TDataSet {
    KG_DECLARE_CLASS(SQuery, TDataSet)
    explicit SQuery(TComponent* owner = nullptr) : TDataSet(owner) {}

    TStringList* SQL() { return &FSQL; }
    TParams& Params() { return FParams; }

    // Published properties, stored unchanged.
    QString SMainTable;
    int Company = 0;
    QString Criteria;
    QString SortCriteria;
    bool DebugMode = false;
    QString SProgramName;
    QString SUser;
    QString OriginalSQL;
    QString SIPcliente;
    QString SMaquinaCliente;
    bool SLogSQL = false;
    QString SFiltrarUsuarioLog;
    QString SFiltrarProgramaLog;
    QString STiempoLog;
    QString SHostNameLog;
    QString SDataBaseLog;
    QString SUserDataBaseLog;
    QString SPasswordDataBaseLog;

protected:
    // Raises EDatabaseError: there is no database connection in the module.
    void InternalOpen() override;
    void InternalClose() override {}
    int ViewCount() const override { return 0; }
    int ViewRow(int) const override { return -1; }
    int ViewIndexOfRow(int) const override { return -1; }
    Variant RowValue(int, int) const override { return Variant::Null(); }
    bool RowExists(int) const override { return false; }
    int InternalPostRow(int, bool, int, const std::vector<Variant>&, const std::vector<bool>&) override;
    void InternalDeleteRow(int) override {}
    void RebuildView() override {}

private:
    TStringList FSQL;
    TParams FParams;
};
