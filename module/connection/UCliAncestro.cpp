/*
 * Implements a component list, the call path to the server's Generic method and several helpers
 * for forms. The list frees its items only in its destructor; an item taken out or replaced
 * earlier becomes the caller's to free. The form's remote-call methods all end in
 * VtxExecRemoteFunction, which packs name and arguments into one array, invokes Generic by name
 * and splits the answer into error text and data. The control helpers are static and walk down the
 * tree of child controls where needed.
 */
#include "module/connection/UCliAncestro.h"

#include "platform/rtl/SysUtils.h"

// ---------------------------------------------------------------- TKListComponents

TKListComponents::~TKListComponents() {
    for (int i = Count() - 1; i >= 0; --i) {
        try {
            TComponent* item = m_items[std::size_t(i)];
            if (item) {
                // The slot is emptied before the delete, so code that looks into the list while
                // the item is being destroyed finds null instead of a dying object.
                m_items[std::size_t(i)] = nullptr;
                delete item;
            }
        } catch (...) {
            // One item that cannot be freed does not keep the others alive.
        }
    }
    m_items.clear();
}

void TKListComponents::checkIndex(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("Índice de lista fuera de límites (%1)").arg(index));
}

TComponent* TKListComponents::Items(int index) const {
    checkIndex(index);
    return m_items[std::size_t(index)];
}

void TKListComponents::SetItems(int index, TComponent* item) {
    checkIndex(index);
    // The item that was in this slot is not freed; fetch it first if nothing else holds it.
    m_items[std::size_t(index)] = item;
}

int TKListComponents::Add(TComponent* item) {
    // Null is accepted. The same pointer must not be added twice, because the destructor deletes
    // what it finds in each slot.
    m_items.push_back(item);
    return Count() - 1;
}

// With no owner, the new component depends on this list to be freed, or on the caller once it has
// been taken out.
int TKListComponents::Add() { return Add(new TComponent(nullptr)); }

void TKListComponents::Insert(int index, TComponent* item) {
    // Has its own check because index == Count() is valid here and appends. With three items, 3 is
    // accepted, while checkIndex would refuse it.
    if (index < 0 || index > Count())
        throw EListError(QStringLiteral("Índice de lista fuera de límites (%1)").arg(index));
    m_items.insert(m_items.begin() + index, item);
}

void TKListComponents::Delete(int index) {
    checkIndex(index);
    // Later items move down by one, so a loop that deletes while counting up would skip items.
    m_items.erase(m_items.begin() + index);
}

int TKListComponents::IndexOf(const TComponent* item) const {
    for (int i = 0; i < Count(); ++i)
        if (m_items[std::size_t(i)] == item) return i;
    return -1;
}

// Takes out the first match only and returns the index it had, or -1 when it was not in the list.
int TKListComponents::Remove(TComponent* item) {
    const int i = IndexOf(item);
    if (i >= 0) Delete(i);
    return i;
}

void TKListComponents::Clear() { m_items.clear(); }

TComponent* TKListComponents::ItemByName(const QString& aName) const {
    // " btnOk " finds an item named "BTNOK". A blank aName matches the first item whose name is
    // blank; null slots are passed over.
    const QString wanted = Trim(aName).toUpper();
    for (TComponent* item : m_items)
        if (item && Trim(item->Name()).toUpper() == wanted) return item;
    return nullptr;
}

bool TKListComponents::ItemIs(const QString& aName, const QString& aClass) const {
    // An unknown name gives false, whereas the overload by index raises EListError for an index
    // out of range.
    const TComponent* item = ItemByName(aName);
    return item && item->InheritsFrom(aClass);
}

bool TKListComponents::ItemIs(int aIndex, const QString& aClass) const {
    const TComponent* item = Items(aIndex);
    return item && item->InheritsFrom(aClass);
}

// ---------------------------------------------------------------- remote functions

int VtxExecRemoteFunction(TCustomRemoteServer* DCOMConn, const QString& FunctionName, const OleVariant& pDataIn,
                          OleVariant& pDataOut, QString& pStError) {
    // The output is cleared before the input is read, so pDataIn and pDataOut must not be the same
    // variable.
    pDataOut = Unassigned;
    pStError.clear();
    int status = 0;
    try {
        // Counts from a lower bound of 0. An input {a, b} has high bound 1, so n is 2 and the
        // request becomes {name, a, b} with bounds 0..2. An input that is not an array counts as
        // no arguments.
        const int n = VarIsArray(pDataIn) ? VarArrayHighBound(pDataIn, 1) + 1 : 0;
        Variant request = VarArrayCreate(0, n, varVariant);
        request[0] = Variant::FromOleStr(FunctionName);
        for (int i = 0; i < n; ++i) request[i + 1] = pDataIn[i];

        // Raised inside the try block, so the caller receives status 1 and a text, not an
        // exception.
        if (!DCOMConn) throw EOleError(QStringLiteral("No hay conexión con el servidor de aplicaciones."));
        IAppServer* server = DCOMConn->GetServer();
        // Generic is reached by name through IServerDispatch. A null server also gives a null
        // result from the cast and ends in the same error.
        auto* dispatch = dynamic_cast<IServerDispatch*>(server);
        if (!dispatch) throw EOleError(QStringLiteral("El servidor de aplicaciones no ofrece el método Generic."));
        Variant answer;
        const Variant result = dispatch->Invoke(QStringLiteral("Generic"), {&request, &answer});
        status = result.toInt();

        // Bounds 0..-1 make an empty array, which stays in place when the answer brings no data.
        pDataOut = VarArrayCreate(0, -1, varVariant);
        // An empty array has its high bound below its low bound; without this test, reading
        // element 0 would fail.
        if (VarIsArray(answer) && VarArrayHighBound(answer, 1) >= VarArrayLowBound(answer, 1)) {
            pStError = VarToStr(answer[0]);
            const int high = VarArrayHighBound(answer, 1);
            // Element 0 was the error text, so the data moves down by one: {text, x, y} has high
            // bound 2 and gives {x, y} with bounds 0..1.
            if (high > 0) {
                Variant out = VarArrayCreate(0, high - 1, varVariant);
                for (int i = 1; i <= high; ++i) out[i - 1] = answer[i];
                pDataOut = out;
            }
        }
    } catch (const Exception& e) {
        // A text already received from the server is kept; the local message only fills a blank
        // one.
        if (Trim(pStError).isEmpty())
            pStError = QStringLiteral("Error al llamar la función remota ") + QuotedStr(FunctionName) +
                       QStringLiteral("\r\nError: ") + e.Message;
        // The caller reads pDataOut as an array in every case.
        if (!VarIsArray(pDataOut)) pDataOut = VarArrayCreate(0, -1, varVariant);
        status = 1;
    }
    return status;
}

// ---------------------------------------------------------------- TFrmCliAncestro

TFrmCliAncestro::TFrmCliAncestro(TComponent* owner) : TForm(owner) {
    RegisterAppServerClasses();
    SetCaption(QStringLiteral("FrmCliAncestro"));
    Font().SetName(QStringLiteral("Tahoma"));
    Font().SetSize(8);
}

TFrmCliAncestro::~TFrmCliAncestro() = default;

int TFrmCliAncestro::ExecRemoteFunction(SDCOMConnection* DCOMConn, const QString& FunctionName,
                                        const OleVariant& pDataIn, OleVariant& pDataOut, QString& pStError) {
    return VtxExecRemoteFunction(DCOMConn, FunctionName, pDataIn, pDataOut, pStError);
}

int TFrmCliAncestro::ExecRemoteFunctionTS(SDCOMConnection* DCOMConn, const QString& FunctionName,
                                          const OleVariant& pDataIn, OleVariant& pDataOut, QString& pStError) {
    // Takes the same path as ExecRemoteFunction, with no difference in behaviour.
    return VtxExecRemoteFunction(DCOMConn, FunctionName, pDataIn, pDataOut, pStError);
}

int TFrmCliAncestro::ExecRemoteFunctionTS(TCustomRemoteServer* DCOMConn, const QString& FunctionName,
                                          const OleVariant& pDataIn, OleVariant& pDataOut, QString& pStError) {
    return VtxExecRemoteFunction(DCOMConn, FunctionName, pDataIn, pDataOut, pStError);
}

Variant TFrmCliAncestro::ValOfVarArray(const OleVariant& Value, int ValIndex, const Variant& DefaultValue) {
    Variant result = Null;
    // An Unassigned default becomes Null, so callers never get Unassigned back.
    if (!VarIsClear(DefaultValue)) result = DefaultValue;
    // Only the upper bound is tested, so ValIndex must not lie below the array's lower bound. For
    // bounds 0..1, index 2 yields the default.
    if (VarIsArray(Value) && VarArrayHighBound(Value, 1) >= ValIndex) {
        const Variant& element = Value[ValIndex];
        if (!VarIsClear(element)) result = element;
    }
    return result;
}

Variant TFrmCliAncestro::ValOfVarArray(const OleVariant& Value, int ValIndex) {
    return ValOfVarArray(Value, ValIndex, Null);
}

void TFrmCliAncestro::CenterControl(TControl* aControl, TControl* aParent, bool doVertical) {
    if (!aControl || !aParent) return;
    // Top and Left count from the control's own parent, so aParent should be that parent. A height
    // of 40 in 100 gives 50 - 20 = 30; a control larger than aParent gets a negative position.
    if (doVertical) aControl->SetTop(aParent->Height() / 2 - aControl->Height() / 2);
    aControl->SetLeft(aParent->Width() / 2 - aControl->Width() / 2);
}

void TFrmCliAncestro::PropagateEnable(TWinControl* pControl, bool Value, TColor aClEnabled, TColor aClDisabled) {
    if (!pControl) return;
    for (int i = 0; i < pControl->ControlCount(); ++i) {
        TControl* child = pControl->Controls(i);
        // Windowed children recurse and so take the colour too; other children are only enabled or
        // disabled.
        if (auto* win = dynamic_cast<TWinControl*>(child))
            PropagateEnable(win, Value, aClEnabled, aClDisabled);
        else if (child)
            child->SetEnabled(Value);
    }
    pControl->SetEnabled(Value);
    const TColor color = Value ? aClEnabled : aClDisabled;
    if (color != clNone) pControl->SetColor(color);
}

void TFrmCliAncestro::PropagateEnable(std::initializer_list<TWinControl*> pControls, bool Value, TColor aClEnabled,
                                      TColor aClDisabled) {
    for (TWinControl* c : pControls) PropagateEnable(c, Value, aClEnabled, aClDisabled);
}

void TFrmCliAncestro::PropagateEnable(const std::vector<TWinControl*>& pControls, bool Value, TColor aClEnabled,
                                      TColor aClDisabled) {
    for (TWinControl* c : pControls) PropagateEnable(c, Value, aClEnabled, aClDisabled);
}

namespace {

void setComposited(TWinControl* control) {
    control->SetComposited(true);
    // Child controls without a window are skipped, as only windowed ones have the setting.
    for (TControl* child : control->ControlList())
        if (auto* win = dynamic_cast<TWinControl*>(child)) setComposited(win);
}

} // namespace

void TFrmCliAncestro::SetPageControlTab(TPageControl* aPageControl, int aPageIndex, bool ActivePageTabVisible,
                                        bool HideTabs) {
    if (!aPageControl) return;
    setComposited(aPageControl);
    // Hiding the active page's tab must not move the active page.
    TTabSheet* previous = aPageControl->ActivePage();
    if (HideTabs)
        for (int i = 0; i < aPageControl->PageCount(); ++i)
            if (aPageControl->Pages(i)->TabVisible()) aPageControl->Pages(i)->SetTabVisible(false);
    // An index out of range, such as -1, means "keep the current page": the page remembered above
    // is restored if hiding the tabs moved it.
    if (aPageIndex >= 0 && aPageIndex < aPageControl->PageCount())
        aPageControl->SetActivePage(aPageControl->Pages(aPageIndex));
    else if (previous && aPageControl->ActivePage() != previous)
        aPageControl->SetActivePage(previous);
    // Comes last because the active page is settled only now. With HideTabs and
    // ActivePageTabVisible both true, the active page's tab is the only one left showing.
    if (TTabSheet* active = aPageControl->ActivePage()) active->SetTabVisible(ActivePageTabVisible);
}
