/*
 * Lets the user pick a date in a TVextorDate dialog, starting from the bound field's text or,
 * without a data source, from the last date kept in m_fecha. The result goes back to m_fecha and,
 * when the dataset allows it, to the field.
 */
#include "module/framework/components/KsFecha.h"

#include "module/framework/components/UDateInfo.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

void TKsFecha::Register() {
    RegisterComponentClass<TKsFecha>(QStringLiteral("TSpeedButton"));
    RegisterStringProperty<TKsFecha>(QStringLiteral("Fecha"), &TKsFecha::SetFecha);
    RegisterStringProperty<TKsFecha>(QStringLiteral("DatField"), &TKsFecha::SetDatField);
    RegisterRefProperty<TKsFecha, TDataSource>(QStringLiteral("DataSource"), &TKsFecha::SetDataSource);
}

namespace {
const bool kRegistered = (TKsFecha::Register(), true);
} // namespace

TKsFecha::TKsFecha(TComponent* owner) : TSpeedButton(owner) {
    m_link.Control = this;
    SetFlat(true);
    SetBounds(Left(), Top(), 28, 28);
    SetGlyphResource(QStringLiteral("Fecha"), 2);
}

TKsFecha::~TKsFecha() { m_link.SetDataSource(nullptr); }

void TKsFecha::Click() {
    if (FormatSettings().ShortDateFormat.trimmed().isEmpty())
        FormatSettings().ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    TField* field = m_link.Field();
    QString text = DataSource() ? (field ? field->DisplayText() : QString()) : m_fecha;
    // A cancelled dialog leaves "Unknown" in m_fecha, which is no date to start from, so today is
    // used.
    if (text.isEmpty() || text == QLatin1String("Unknown")) text = DateToStr(Date());
    {
        std::unique_ptr<TVextorDate> dlg(new TVextorDate(Owner()));
        m_fecha = dlg->GetDate(text);
    }
    if (DataSource() && field && m_fecha != QLatin1String("Unknown")) {
        TDataSet* ds = DataSource()->DataSet();
        if (ds) {
            // With AutoEdit the state is checked after Edit, as the dataset may not have entered
            // edit mode. Without it, only a record already being inserted takes the date.
            if (DataSource()->AutoEdit()) {
                DataSource()->Edit();
                if (ds->State() == dsEdit || ds->State() == dsInsert) field->SetText(m_fecha);
            } else if (ds->State() == dsInsert) {
                field->SetText(m_fecha);
            }
        }
    }
    TSpeedButton::Click();
}
